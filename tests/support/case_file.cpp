/*
 * Parses .vcase case tables into CaseSpec values. loadCaseFile reads a file line by line, starting
 * a case at each "=== " line and a section at each "--- " line, and collects the lines that follow
 * into the open section until the next header. finish then turns those lines into the section's
 * content: it drops trailing blank and "#" lines, then applies noeol, rep and esc in that order.
 * loadCaseDir loads every .vcase file in a folder in sorted name order and joins their cases, and
 * caseTestName makes a gtest identifier from a case.
 */
#include "support/case_file.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Splits on whitespace. A blank string gives an empty vector.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    std::string x;
    while (in >> x) w.push_back(x);
    return w;
}

// A backslash that is the last character is kept as is. Any unknown escape throws, with where
// naming the section.
std::string unescape(const std::string& s, const std::string& where) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                if (i + 2 >= s.size() + 0 && i + 2 > s.size()) throw std::runtime_error(where + ": bad \\x");
                // The two characters after x are read as a hex pair; a pair that is not hex makes
                // std::stoi throw.
                out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            }
            default: throw std::runtime_error(where + ": unknown escape \\" + std::string(1, c));
        }
    }
    return out;
}

// "{{N*text}}" stands for text repeated N times (text holds no "}}").
std::string expandRepeats(const std::string& s, const std::string& where) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t open = s.find("{{", i);
        if (open == std::string::npos) break;
        size_t star = s.find('*', open);
        size_t close = s.find("}}", open);
        if (star == std::string::npos || close == std::string::npos || star > close)
            throw std::runtime_error(where + ": bad {{N*text}}");
        out += s.substr(i, open - i);
        long n = std::stol(s.substr(open + 2, star - open - 2));
        std::string text = s.substr(star + 1, close - star - 1);
        for (long k = 0; k < n; k++) out += text;
        i = close + 2;
    }
    // Any text after the last "}}", or the whole string if there is none, is appended unchanged.
    return out + s.substr(i);
}

// lines is taken by value because the trailing separators are popped from it.
void finish(CaseSection& sec, std::vector<std::string> lines, const std::set<std::string>& flags,
            const std::string& where) {
    // Blank lines and comments between sections and cases belong to no section.
    while (!lines.empty() && (lines.back().empty() || lines.back()[0] == '#')) lines.pop_back();
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    // Only the newline added after the last kept line is removed.
    if (flags.count("noeol") && !text.empty()) text.pop_back();
    // rep runs before esc, so escapes inside repeated text are expanded once for each copy.
    if (flags.count("rep")) text = expandRepeats(text, where);
    sec.content = flags.count("esc") ? unescape(text, where) : text;
}

}  // namespace

std::vector<CaseSpec> loadCaseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Without a '/', rfind gives npos, and npos+1 is 0, so the whole path becomes the base.
    std::string base = path.substr(path.rfind('/') + 1);
    std::vector<CaseSpec> cases;
    // open points into the last case's sections. close() clears it before any push_back to cases
    // or sections, so it never outlives a reallocation.
    CaseSection* open = nullptr;
    std::set<std::string> flags;
    std::vector<std::string> lines;
    std::string line;
    int n = 0;
    auto close = [&] {
        // Errors from finish name the line of the section header, not the current line.
        if (open) finish(*open, lines, flags, base + ":" + std::to_string(open->line));
        open = nullptr;
        lines.clear();
        flags.clear();
    };
    while (std::getline(in, line)) {
        n++;
        std::string where = base + ":" + std::to_string(n);
        if (line.rfind("=== ", 0) == 0) {
            close();
            CaseSpec c;
            c.name = line.substr(4);
            c.source = where;
            cases.push_back(c);
            continue;
        }
        // Before the first case only blank and "#" lines are allowed.
        if (cases.empty()) {
            if (!line.empty() && line[0] != '#') throw std::runtime_error(where + ": text before the first case");
            continue;
        }
        CaseSpec& c = cases.back();
        if (line.rfind("--- ", 0) == 0) {
            close();
            std::vector<std::string> w = words(line.substr(4));
            CaseSection sec;
            // at(0) throws std::out_of_range for a "--- " line with no words after it.
            sec.kind = w.at(0);
            sec.line = n;
            size_t k = 1;
            static const std::set<std::string> named = {"file", "nofile", "out", "module", "hex", "absent", "status", "dir"};
            // Named kinds take the second word as the name, and later words become flags. For
            // example, "--- file prog.src esc noeol" gives the name prog.src and the flags esc and
            // noeol.
            if (named.count(sec.kind)) {
                if (w.size() < 2) throw std::runtime_error(where + ": section needs a name");
                sec.name = w[1];
                k = 2;
            }
            for (; k < w.size(); k++) flags.insert(w[k]);
            c.sections.push_back(sec);
            static const std::set<std::string> bodyless = {"nofile", "absent", "status", "dir"};
            // Bodyless sections stay closed, so the lines after them go to the checks below.
            // There, any line other than a blank, a comment, args: or argv0: throws.
            if (!bodyless.count(sec.kind)) open = &c.sections.back();
            continue;
        }
        // Inside an open section every line is kept, blank and "#" lines too. finish trims only
        // the trailing ones.
        if (open) {
            lines.push_back(line);
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("args:", 0) == 0) {
            c.args = words(line.substr(5));
        } else if (line.rfind("argv0:", 0) == 0) {
            std::vector<std::string> w = words(line.substr(6));
            // An argv0: line with no word sets an empty name.
            c.argv0 = w.empty() ? "" : w[0];
        } else {
            throw std::runtime_error(where + ": unexpected line: " + line);
        }
    }
    // Closes the section left open at end of file.
    close();
    return cases;
}

std::vector<CaseSpec> loadCaseDir(const std::string& dir) {
    std::vector<std::string> files;
    // A folder that cannot be opened yields no files and an empty result.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // size > 6 leaves out a name that is only ".vcase".
            if (n.size() > 6 && n.substr(n.size() - 6) == ".vcase") files.push_back(n);
        }
        closedir(d);
    }
    // The sort makes the case order independent of the order readdir returns.
    std::sort(files.begin(), files.end());
    std::vector<CaseSpec> all;
    for (const std::string& f : files) {
        std::vector<CaseSpec> cs = loadCaseFile(dir + "/" + f);
        all.insert(all.end(), cs.begin(), cs.end());
    }
    return all;
}

std::string caseTestName(const CaseSpec& c) {
    // source is "file:line", and cutting at the first '.' keeps the file stem. For example,
    // "basic.vcase:12" with the name "two files" gives "basic_two_files".
    std::string file = c.source.substr(0, c.source.find('.'));
    std::string s = file + "_";
    // The cast keeps bytes above 127 inside the range isalnum accepts. Every other
    // non-alphanumeric byte becomes '_'.
    for (char ch : c.name) s += std::isalnum(uint8_t(ch)) ? ch : '_';
    return s;
}

void PrintTo(const CaseSpec& c, std::ostream* os) { *os << c.source << " (" << c.name << ")"; }
