/*
 * Reads vorn.toml text with toml++ into ProjectSettings, accepting only a `[scripts]` table
 * holding an `encoding` key; anything else stops the read at the first offending key with its
 * position. `failed` turns any SettingsError into the one-line `error` and keeps the default
 * settings with the path set. `SettingsCache::load` reads each path at most once under its mutex
 * and keeps failures as well as successes, so a broken file is not reread until `clear`.
 */
#include "project/settings.h"

#include <toml++/toml.h>

#include <cctype>

#include "project/files.h"
#include "project/scripts.h"

namespace {

// 1 MB cap handed to readRegularFile; a larger file surfaces as a FileError and so as a failed
// read.
constexpr size_t kLargestSettings = size_t(1) << 20;

struct EncodingName {
    const char* name;
    SourceEncoding encoding;
};
// Matched exactly against the lowercased name, so "UTF-8" and "Sjis" match but " utf-8" does not.
constexpr EncodingName kEncodingNames[] = {
    {"utf-8", SourceEncoding::Utf8},         {"utf8", SourceEncoding::Utf8},
    {"shift_jis", SourceEncoding::ShiftJis}, {"shift-jis", SourceEncoding::ShiftJis},
    {"shiftjis", SourceEncoding::ShiftJis},  {"sjis", SourceEncoding::ShiftJis},
    {"cp932", SourceEncoding::ShiftJis},
};

SettingsError errorAt(const toml::source_region& where, std::string key, std::string message) {
    SettingsError e{std::move(message), std::move(key)};
    e.line = int(where.begin.line);
    e.column = int(where.begin.column);
    e.endLine = int(where.end.line);
    e.endColumn = int(where.end.column);
    return e;
}

// Every table and key the file may hold, each with what reads it. Anything else is a
// mistake worth one line: a misspelt key would otherwise be ignored without a word.
std::optional<SettingsError> readScripts(const toml::table& scripts, ProjectSettings& s) {
    for (const auto& [key, value] : scripts) {
        std::string name = "scripts." + std::string(key.str());
        // Only the first unknown key is reported; keys after it are never looked at.
        if (key.str() != "encoding") return errorAt(key.source(), name, "unknown setting");
        // A value that is not a string (encoding = 1) yields no text and gets the same message as
        // an unknown name.
        auto text = value.value<std::string>();
        auto encoding = text ? sourceEncodingNamed(*text) : std::nullopt;
        if (!encoding) return errorAt(value.source(), name, "must be \"utf-8\" or \"shift_jis\"");
        s.encoding = *encoding;
    }
    return std::nullopt;
}

SettingsRead failed(const std::string& path, SettingsError e) {
    SettingsRead r;
    r.settings.path = path;
    r.error = path;
    if (e.line > 0) r.error += ":" + std::to_string(e.line) + ":" + std::to_string(e.column);
    r.error += ": " + (e.key.empty() ? "" : e.key + ": ") + e.message;
    r.problem = std::move(e);
    return r;
}

}  // namespace

std::optional<SourceEncoding> sourceEncodingNamed(std::string_view name) {
    std::string lower;
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const EncodingName& e : kEncodingNames)
        if (lower == e.name) return e.encoding;
    return std::nullopt;
}

SettingsRead parseSettings(std::string_view text, const std::string& path) {
    toml::table doc;
    try {
        doc = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        // A parse error has no key, so its line reads "PATH:LINE:COLUMN: description".
        return failed(path, errorAt(e.source(), "", std::string(e.description())));
    }
    SettingsRead r;
    r.settings.path = path;
    for (const auto& [key, value] : doc) {
        const toml::table* table = value.as_table();
        std::optional<SettingsError> e;
        if (key.str() == "scripts" && table)
            e = readScripts(*table, r.settings);
        else
            e = errorAt(key.source(), std::string(key.str()),
                        key.str() == "scripts" ? "must be a table ([scripts])" : "unknown setting");
        if (e) return failed(path, std::move(*e));
    }
    return r;
}

std::string settingsPathFor(const std::string& script) { return nearestFileFor(script, "vorn.toml"); }

SettingsRead SettingsCache::load(const std::string& path) {
    // No vorn.toml found: default settings with an empty path, not stored in the cache.
    if (path.empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    SettingsRead r;
    try {
        r = parseSettings(readRegularFile(path, kLargestSettings), path);
    } catch (const FileError& e) {
        r = failed(path, {e.what()});
    }
    return entries_.emplace(path, std::move(r)).first->second;
}

void SettingsCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}
