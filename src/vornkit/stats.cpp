// vornkit stats: how much text many scripts hold, for estimating translation and voice
// work: string units, characters shown, words, key waits and new pages, and duplicates.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "text/string_text.h"
#include "strings/units.h"
#include "vornkit/subcommand.h"

namespace {

using Json = nlohmann::ordered_json;

struct Counts {
    size_t units = 0, characters = 0, words = 0, keyWaits = 0, newPages = 0, duplicates = 0;

    // Adds field by field; `duplicates` is filled in by `Tally`, never by `countText`.
    void add(const Counts& c) {
        units += c.units;
        characters += c.characters;
        words += c.words;
        keyWaits += c.keyWaits;
        newPages += c.newPages;
        duplicates += c.duplicates;
    }
};

bool isWordByte(uint8_t b) {
    // Only ASCII letters, digits and the apostrophe count, so bytes of 0x80 and above never form
    // words.
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '\'';
}

// One unit's counts, read off its bytes: a double-byte character is one character, tags
// and control bytes are none; a word is a run of Latin letters, digits and apostrophes.
Counts countText(const std::string& bytes) {
    Counts c;
    // Each call describes one string unit.
    c.units = 1;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    bool inWord = false;
    for (size_t i = 0; i < bytes.size();) {
        vorn::TextPiece piece = vorn::textPieceAt(p + i, bytes.size() - i);
        bool word = false;
        if (piece.tag) {
            std::string name = piece.tag->name;
            // The comparisons add 0 or 1 each; "kp" counts both as a key wait and as a new page.
            c.keyWaits += name == "k" || name == "kl" || name == "kp";
            c.newPages += name == "np" || name == "kp";
        } else if (piece.doubleByte || p[i] >= 0x20) {
            if (p[i] != 0x7F) c.characters++;
            word = !piece.doubleByte && isWordByte(p[i]);
        }
        // A word is counted where a run of word bytes starts, so "don't stop" gives 2. A tag, a
        // double-byte character or any other byte ends the run.
        if (word && !inWord) c.words++;
        inWord = word;
        i += piece.length;
    }
    return c;
}

// Counts of units, with a unit counted as a duplicate when its text came before in the
// same group.
struct Tally {
    Counts counts;
    std::set<std::string> seen;
    void add(const std::string& text, const Counts& c) {
        counts.add(c);
        // The same bytes seen before in this tally make a duplicate; the first one is not, so
        // three equal units give 2 duplicates.
        if (!seen.insert(text).second) counts.duplicates++;
    }
};

Json toJson(const Counts& c) {
    return {{"units", c.units},       {"characters", c.characters}, {"words", c.words},
            {"key_waits", c.keyWaits}, {"new_pages", c.newPages},    {"duplicates", c.duplicates},
            {"duplicate_share", c.units ? double(c.duplicates) / double(c.units) : 0.0}};
}

std::string row(const std::string& name, const Counts& c) {
    char buf[512];
    // A percentage: 3 duplicates in 12 units prints as 25.0%.
    double share = c.units ? 100.0 * double(c.duplicates) / double(c.units) : 0.0;
    std::snprintf(buf, sizeof buf, "%-32s %7zu %9zu %8zu %6zu %6zu %6.1f%%\n", name.c_str(), c.units, c.characters,
                  c.words, c.keyWaits, c.newPages, share);
    return buf;
}

// The last column is `%7s` because a row's `%6.1f%%` takes seven characters.
const char* const kHeader = "%-32s %7s %9s %8s %6s %6s %7s\n";

struct Options {
    std::vector<std::string> paths;
    StringsOptions strings;
    bool json = false;
    std::vector<std::string> by;
};

int run(const Options& o) {
    std::string byBuiltin;
    // One value is the built-in's name. With two values, the last is the name and the first must
    // be "builtin" or "built-in", so both "--by speaker" and "--by builtin speaker" group by
    // "speaker".
    if (!o.by.empty()) {
        byBuiltin = o.by.back();
        if (o.by.size() > 1 && o.by.front() != "builtin" && o.by.front() != "built-in") {
            std::fprintf(stderr, "vornkit stats: --by takes a built-in's name (see vornkit stats --help)\n");
            return EXIT_USAGE;
        }
    }
    StringsRun run = collectStrings(o.paths, o.strings);
    // Errors from scripts that did not compile go to stderr before any counts.
    std::fwrite(run.errors.data(), 1, run.errors.size(), stderr);
    Tally total;
    std::map<std::string, Tally> groups;  // by the key built-in's argument
    std::vector<std::string> groupOrder;
    Json scripts = Json::array();
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, kHeader, "script / function", "units", "chars", "words", "waits", "pages", "dup");
    text += line;
    for (const ScriptStrings& s : run.scripts) {
        Tally script;
        std::vector<std::pair<std::string, Tally>> functions;
        std::string key;
        vorn::Position keyCall{-1, -1};
        // Starting at -1 makes the first unit open a function entry. A new entry opens whenever
        // the function differs from the previous unit's, so a function whose units are not
        // consecutive gets more than one row.
        int32_t function = -1;
        for (const TextUnit& t : s.units) {
            const vorn::StringUnit& u = t.unit;
            if (u.use == vorn::StringUnit::Use::Case) continue;  // compared, never shown
            if (u.function != function) {
                function = u.function;
                functions.emplace_back(u.function_name, Tally());
                // Each function starts with no key, so a group never carries over into the next
                // function.
                key = "";
            }
            Counts c = countText(u.text);
            functions.back().second.add(u.text, c);
            script.add(u.text, c);
            total.add(u.text, c);
            if (!byBuiltin.empty() && u.use == vorn::StringUnit::Use::Argument && u.builtin && u.taker == byBuiltin &&
                !(u.taker_at.line == keyCall.line && u.taker_at.column == keyCall.column)) {
                key = t.text;  // the call's first string names the group of what follows
                keyCall = u.taker_at;
                continue;
            }
            if (!byBuiltin.empty()) {
                // `groupOrder` keeps the order in which groups first appear. Units before any key
                // call go under the empty key, printed as "(none)" and given as null in JSON.
                if (!groups.count(key)) groupOrder.push_back(key);
                groups[key].add(u.text, c);
            }
        }
        Json fs = Json::array();
        text += row(s.path, script.counts);
        for (const auto& [name, tally] : functions) {
            text += row("  " + name, tally.counts);
            Json f = toJson(tally.counts);
            f["function"] = name;
            fs.push_back(f);
        }
        scripts.push_back({{"path", s.path}, {"counts", toJson(script.counts)}, {"functions", fs}});
    }
    text += row("total", total.counts);
    Json doc = {{"scripts", scripts}, {"total", toJson(total.counts)}};
    if (!byBuiltin.empty()) {
        std::snprintf(line, sizeof line, kHeader, ("by " + byBuiltin).c_str(), "units", "chars", "words", "waits",
                      "pages", "dup");
        text += std::string("\n") + line;
        Json gs = Json::array();
        for (const std::string& key : groupOrder) {
            text += row(key.empty() ? "(none)" : key, groups[key].counts);
            Json g = toJson(groups[key].counts);
            g["key"] = key.empty() ? Json(nullptr) : Json(key);
            gs.push_back(g);
        }
        doc["by"] = {{"builtin", byBuiltin}, {"groups", gs}};
    }
    // JSON replaces the table completely; bytes that are not valid UTF-8 are replaced rather than
    // throwing.
    if (o.json) text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    printOut(text);
    // An unusable input takes precedence over a failed compile when choosing the exit status.
    return finishOutput("vornkit stats", run.unusable ? EXIT_USAGE : run.failed ? EXIT_BAD_INPUT : EXIT_OK);
}

}  // namespace

SubcommandRun setupStats(CLI::App* app) {
    // The options sit in a shared pointer so they outlive this setup and are read when the
    // returned function runs after parsing.
    auto o = std::make_shared<Options>();
    app->add_option("PATH", o->paths, "Script, or folder whose *.src files are counted")->required()->type_name("");
    app->add_option("--bltin", o->strings.builtins, "bltin.def for every script (default: the nearest one above it)")
        ->type_name("FILE");
    app->add_flag("--json", o->json, "Print the counts as JSON");
    app->add_option("--by", o->by,
                    "Group the counts by the text a built-in is called with (a speaker's name): each call's "
                    "first string starts a group for the strings after it in the function")
        ->expected(1, 2)
        ->type_name("NAME");
    app->add_flag("--full", o->strings.full, "Compile as vorn_d does (default: as vorn does)");
    addSourceEncodingOption(app, o->strings.encoding);
    app->footer(
        "Per script, per function and in total: string units (case labels left out), characters\n"
        "shown (a double-byte character is one; tags and control bytes are none), words of Latin\n"
        "text, key waits ({k}, {kl}, {kp}), new pages ({np}, {kp}) and the share of units whose\n"
        "text came before.\n"
        "Exit status: 0 done; 1 a script does not compile (reported, left out); 2 a usage\n"
        "error, or a file that cannot be used (a script, folder or bltin.def that cannot be\n"
        "read, a bltin.def the compiler refuses, standard output that cannot be written).");
    return [o] { return run(*o); };
}
