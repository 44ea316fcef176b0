/*
 * Turns scripts into translatable string units with IDs that survive unrelated edits.
 * collectStrings finds the scripts, then loads and compiles each with only its strings wanted, and
 * adds any failure to the run's error text instead of stopping. textUnitsOf gives each compiled
 * unit its UTF-8 text and a base ID from baseId. resolveCollisions then numbers units that share a
 * base ID, once per script and again over every script collected; because it strips any earlier
 * suffix first, the second pass renumbers across scripts.
 */
#include "strings/units.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "reports/findings.h"
#include "reports/report.h"
#include "project/scripts.h"
#include "text/encoding.h"
#include "text/string_text.h"

namespace {

// The slug takes at most 3 words and 24 characters, limits that slugOf checks before it starts
// each word.
constexpr size_t kSlugWords = 3;
constexpr size_t kSlugLength = 24;

// FNV-1a, 32 bits: IDs must be the same on every machine and in every version.
uint32_t fnv1a(std::string_view bytes, uint32_t h = 2166136261u) {
    for (char c : bytes) {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

// A few lower-case words of the Latin letters and digits of the text, tags left out.
std::string slugOf(std::string_view text) {
    std::string slug;
    size_t words = 0;
    bool inWord = false, inTag = false;
    for (size_t i = 0; i < text.size() && words <= kSlugWords; i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {  // an escaped character or byte separates words
            // After a backslash, "x" skips the x and its two hex digits, and anything else skips
            // the one escaped character; the loop's own i++ then steps past the last of them.
            i += text[i + 1] == 'x' ? 3 : 1;
            inWord = false;
            continue;
        }
        if (c == '{') inTag = true;
        if (inTag) {
            if (c == '}') inTag = false;
            inWord = false;
            continue;
        }
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            // For "Climb the stairs now" the fourth word breaks here, giving "climb_the_stairs"; a
            // slug already 24 long stops before another word.
            if (++words > kSlugWords || slug.size() >= kSlugLength) break;
            if (!slug.empty()) slug += '_';
            inWord = true;
        }
        // A word is cut off once the slug holds 24 characters, so an underscore added at length 23
        // can leave the slug ending in '_', which the loop after trims.
        if (slug.size() < kSlugLength) slug += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    return slug;
}

void resolveCollisions(std::vector<TextUnit*>& units);

}  // namespace

std::string baseId(const std::string& function, std::string_view bytes, std::string_view text, int occurrence) {
    // Hashes the module bytes, a NUL separator, then the occurrence in decimal, so the same text
    // used twice in a function gets two hashes.
    uint32_t h = fnv1a(std::to_string(occurrence), fnv1a(std::string_view("\0", 1), fnv1a(bytes)));
    static const char kDigits[] = "0123456789abcdefghjkmnpqrstvwxyz";
    std::string hash;
    // Four characters of 5 bits each, lowest bits first, from a 32-symbol alphabet: 20 of the
    // hash's 32 bits reach the ID.
    for (int i = 0; i < 4; i++, h >>= 5) hash += kDigits[h & 31];
    std::string slug = slugOf(text);
    // An empty slug, from text with no Latin letters or digits, drops its dot too: "menu.k3f9".
    return function + "." + (slug.empty() ? "" : slug + ".") + hash;
}

std::string baseOf(const std::string& id) {
    // Everything after the last '~' is the collision number; an ID without one is its own base.
    size_t tilde = id.rfind('~');
    return tilde == std::string::npos ? id : id.substr(0, tilde);
}

StringsRun collectStrings(const std::vector<std::string>& paths, const StringsOptions& options) {
    StringsRun run;
    std::vector<std::string> failures;
    std::vector<std::string> scripts = collectScripts(paths, &failures);
    for (const std::string& line : failures) run.errors += line + "\n";
    run.failed = run.unusable = !failures.empty();
    ProjectCache cache;
    SjisToUtf8 conv;
    for (const std::string& path : scripts) {
        ScriptSettings settings{options.builtins};
        settings.encoding = options.encoding;
        LoadedScript script = loadScript(path, settings, cache);
        if (script.failed != LoadedScript::Failure::None) {
            run.errors += script.failure + "\n";
            run.failed = run.unusable = true;
            continue;
        }
        if (!script.problems.empty()) {  // "?" would stand in the exported text
            FileReport report;
            report.path = path;
            for (const SourceProblem& p : script.problems) report.findings.push_back(findingOf(p, *script.text));
            run.errors += renderGcc(report, false);
            run.failed = true;
            continue;
        }
        ScriptStrings s;
        s.path = path;
        s.builtins = script.builtins.table;
        s.source = std::move(script.source);
        vorn::Request req;
        req.source = s.source;
        req.name = path;
        req.builtins = s.builtins;
        req.options = options.full ? vorn::Options() : vorn::Options::restricted();
        // Only string units are wanted, not a module, and every error is asked for so all get
        // reported.
        req.want.allErrors = true;
        req.want.module = false;
        req.want.strings = true;
        vorn::Result res = vorn::compile(req);
        if (!res.ok) {
            run.errors += renderGcc(errorReport(path, s.source, res.diagnostics, conv, script.text.get()), false);
            run.failed = true;
            continue;
        }
        s.units = textUnitsOf(path, std::move(res.strings));
        run.scripts.push_back(std::move(s));
    }
    // Pointers are gathered only once run.scripts stops growing, so none dangles. A unit can gain
    // "~2" here when a script earlier by path has the same base ID.
    std::vector<TextUnit*> all;
    for (ScriptStrings& s : run.scripts)
        for (TextUnit& t : s.units) all.push_back(&t);
    resolveCollisions(all);
    return run;
}

std::vector<TextUnit> textUnitsOf(const std::string& path, std::vector<vorn::StringUnit>&& units) {
    SjisToUtf8 conv;
    std::vector<TextUnit> out;
    // Counts by function number and module bytes, so identical texts in one function get
    // occurrences 0, 1, 2 in order.
    std::map<std::pair<int32_t, std::string>, int> seen;  // (function, text) -> units so far
    for (vorn::StringUnit& u : units) {
        TextUnit t;
        t.script = path;
        t.text = sourceForm(u.text, Quotes::Plain, conv);
        int occurrence = seen[{u.function, u.text}]++;
        t.id = baseId(u.function_name, u.text, t.text, occurrence);
        t.unit = std::move(u);
        out.push_back(std::move(t));
    }
    std::vector<TextUnit*> all;
    for (TextUnit& t : out) all.push_back(&t);
    resolveCollisions(all);
    return out;
}

namespace {

// Colliding IDs: the first by script path and position keeps the ID.
void resolveCollisions(std::vector<TextUnit*>& units) {
    std::map<std::string, std::vector<TextUnit*>> byId;
    for (TextUnit* t : units) byId[baseOf(t->id)].push_back(t);
    for (auto& [id, users] : byId) {
        std::stable_sort(users.begin(), users.end(), [](const TextUnit* a, const TextUnit* b) {
            return std::tie(a->script, a->unit.at.line, a->unit.at.column) <
                   std::tie(b->script, b->unit.at.line, b->unit.at.column);
        });
        // The sorted users of one base ID become ID, ID~2, ID~3 by script path, line and column;
        // the stable sort keeps input order for equal positions.
        for (size_t i = 0; i < users.size(); i++) users[i]->id = i ? id + "~" + std::to_string(i + 1) : id;
    }
}

}  // namespace
