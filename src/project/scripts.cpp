#include "project/scripts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "project/files.h"
#include "text/string_text.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLargestBuiltinList = size_t(64) << 20;

// The "*.src" files below `dir` into `found`; every folder that cannot be listed is an error
// naming it, and the rest are still searched. Hidden folders and links to folders are left
// out.
void collectFolder(const fs::path& dir, std::vector<std::string>* found, std::vector<std::string>* errors) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory) {
            if (p.filename().string()[0] != '.') folders.push_back(p);
        } else if (p.extension() == ".src" && it->is_regular_file(kind)) {
            found->push_back(p.string());
        }
    }
    if (ec) errors->push_back(dir.string() + ": cannot read: " + ec.message());
    for (const fs::path& sub : folders) collectFolder(sub, found, errors);
}

}  // namespace

std::vector<std::string> collectScripts(const std::vector<std::string>& paths, std::vector<std::string>* errors) {
    std::vector<std::string> scripts;
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            errors->push_back(path + ": cannot read: " + std::strerror(errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            scripts.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        collectFolder(path, &found, errors);
        std::sort(found.begin(), found.end());
        scripts.insert(scripts.end(), found.begin(), found.end());
    }
    return scripts;
}

std::string nearestFileFor(const std::string& script, const char* name) {
    std::error_code ec;
    fs::path dir = fs::absolute(fs::path(script), ec).parent_path();
    for (fs::path d = dir; !ec; d = d.parent_path()) {
        fs::path candidate = d / name;
        // Whatever is there but a folder is the one: a FIFO, a device or a link to nothing is
        // then refused for what it is rather than passed over.
        std::error_code kind;
        fs::file_type type = fs::symlink_status(candidate, kind).type();
        if (!kind && type != fs::file_type::not_found && type != fs::file_type::directory) {
            // Named as the user would: relative to the script's folder when it is that one.
            return d == dir ? (fs::path(script).parent_path() / name).string() : candidate.string();
        }
        if (d == d.root_path()) break;
    }
    return "";
}

std::string builtinsPathFor(const std::string& script, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::string nearest = nearestFileFor(script, "bltin.def");
    return nearest.empty() ? "bltin.def" : nearest;
}

std::string readBuiltinsFile(const std::string& path) { return readRegularFile(path, kLargestBuiltinList); }

BuiltinsCache::Entry BuiltinsCache::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    Entry e;
    try {
        auto table = vorn::Builtins::fromText(readBuiltinsFile(path));
        if (table->ok()) {
            e.table = table;
        } else {
            const vorn::Diagnostic& d = *table->error();
            e.refusal = d;
            e.error = path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
        }
    } catch (const FileError& err) {
        e.error = path + ": " + err.what();
    }
    return entries_.emplace(path, std::move(e)).first->second;
}

void BuiltinsCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

namespace {

std::string codePointName(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
    return buf;
}

// Text that reads as UTF-8 with a character of two bytes or more: Shift_JIS text almost
// never does, since its lead bytes from 0x81 to 0x9F cannot start one.
bool looksUtf8(std::string_view s) {
    bool multiByte = false;
    for (size_t i = 0; i < s.size();) {
        size_t n;
        uint32_t cp = text::decodeUtf8(s, i, &n);
        if ((cp == 0xFFFD && n == 1) || (n > 1 && cp < (n == 2 ? 0x80u : n == 3 ? 0x800u : 0x10000u))) return false;
        multiByte = multiByte || n > 1;
        i += n;
    }
    return multiByte;
}

// The bytes the compiler reads for a UTF-8 file, and where they fall short.
void convertUtf8(LoadedScript& s) {
    std::string utf8 = std::move(s.source);
    if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
    text::Encoding cp932("CP932");
    s.text = text::SourceText::fromUtf8(std::move(utf8), cp932);
    s.source = s.text->bytes();
    for (const BadSequence& b : s.text->unencodable()) {
        text::Pos p = s.text->positionOf(b.offset);
        SourceProblem problem;
        problem.line = p.line + 1;
        problem.column = int32_t(b.offset - s.text->lineStart(size_t(p.line))) + 1;
        problem.endColumn = problem.column + int32_t(b.length);
        size_t n;
        uint32_t cp = text::decodeUtf8(s.text->utf8(), b.offset, &n);
        if (cp == 0xFFFD && n == 1)
            problem.message = hexEscaped(s.text->utf8().substr(b.offset, 1)) + " is not UTF-8";
        else
            problem.message = "\"" + s.text->utf8().substr(b.offset, b.length) + "\" (" + codePointName(cp) +
                              ") has no form in Shift_JIS";
        s.problems.push_back(std::move(problem));
    }
}

}  // namespace

LoadedScript loadScript(const std::string& path, const ScriptSettings& settings, ProjectCache& cache) {
    LoadedScript s;
    s.path = path;
    try {
        s.source = readWholeFile(path, settings.largest);
    } catch (const FileError& e) {
        s.failed = LoadedScript::Failure::Script;
        s.failure = path + ": " + e.what();
        return s;
    }
    SettingsRead project = cache.settings.forScript(path);
    if (!project.error.empty()) {
        s.failed = LoadedScript::Failure::Settings;
        s.failure = project.error;
        return s;
    }
    s.project = project.settings;
    s.encoding = settings.encoding.value_or(s.project.encoding);
    if (s.encoding == SourceEncoding::Utf8) convertUtf8(s);
    s.builtinsPath = builtinsPathFor(path, settings.builtins);
    s.builtins = cache.builtins.load(s.builtinsPath);
    if (!s.builtins.table) {
        s.failed = LoadedScript::Failure::Builtins;
        s.failure = s.builtins.error;
    }
    return s;
}

vorn::Position utf8InStrings(std::string_view source, const vorn::Outline& outline) {
    text::Lines lines(source);
    for (const vorn::Outline::Token& t : outline.tokens) {
        if (t.kind != vorn::Outline::TokenKind::String || t.at.line < 1 || size_t(t.at.line) > lines.count()) continue;
        std::string_view literal = lines[size_t(t.at.line - 1)].substr(size_t(t.at.column - 1), size_t(t.length));
        if (looksUtf8(literal)) return t.at;
    }
    // The tokens stop at the compiler's first error, which UTF-8 read as Shift_JIS soon
    // makes (a character's last byte taking the closing quote with it): a whole file of
    // well-formed UTF-8 is then warned about at its first character beyond ASCII.
    if (!looksUtf8(source)) return {};
    size_t first = size_t(std::find_if(source.begin(), source.end(), [](char c) { return uint8_t(c) >= 0x80; }) -
                          source.begin());
    size_t line = lines.lineOf(first);
    return {int32_t(line + 1), int32_t(first - lines.start(line) + 1)};
}

int32_t fileColumn(const LoadedScript& script, int32_t line, int32_t column) {
    if (!script.text || line < 1 || column < 1) return column;
    return script.text->atByte(size_t(line - 1), column - 1).utf8 + 1;
}


Converted convertScript(std::string_view bytes, SourceEncoding to) {
    Converted c;
    text::Encoding cp932("CP932");
    if (to == SourceEncoding::ShiftJis) {
        LoadedScript s;
        s.source = std::string(bytes);
        convertUtf8(s);
        if (!s.problems.empty()) {
            const SourceProblem& p = s.problems.front();
            c.line = p.line;
            c.column = p.column;
            c.error = p.message;
        } else {
            c.bytes = std::move(s.source);
        }
        return c;
    }
    if (looksUtf8(bytes)) {
        c.error = "already UTF-8";
        return c;
    }
    BadSequence bad;
    auto t = text::SourceText::fromBytes(std::string(bytes), cp932, OnBad::Fail, &bad);
    if (!t) {
        size_t lineStart = bytes.rfind('\n', bad.offset == 0 ? 0 : bad.offset - 1);
        lineStart = lineStart == std::string_view::npos || bad.offset == 0 ? 0 : lineStart + 1;
        size_t line = size_t(std::count(bytes.begin(), bytes.begin() + long(lineStart), '\n')) + 1;
        c.line = int32_t(line);
        c.column = int32_t(bad.offset - lineStart + 1);
        c.error = hexEscaped(bytes.substr(bad.offset, 1)) + " is not Shift_JIS";
        return c;
    }
    c.bytes = t->utf8();
    return c;
}
