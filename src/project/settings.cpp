#include "project/settings.h"

#include <toml++/toml.h>

#include <cctype>

#include "project/files.h"
#include "project/scripts.h"

namespace {

constexpr size_t kLargestSettings = size_t(1) << 20;

struct EncodingName {
    const char* name;
    SourceEncoding encoding;
};
constexpr EncodingName kEncodingNames[] = {
    {"utf-8", SourceEncoding::Utf8},         {"utf8", SourceEncoding::Utf8},
    {"shift_jis", SourceEncoding::ShiftJis}, {"shift-jis", SourceEncoding::ShiftJis},
    {"shiftjis", SourceEncoding::ShiftJis},  {"sjis", SourceEncoding::ShiftJis},
    {"cp932", SourceEncoding::ShiftJis},
};

// The error `message`, at `where` in the file.
void fail(SettingsRead& r, const toml::source_region& where, const std::string& message) {
    r.line = int32_t(where.begin.line);
    r.column = int32_t(where.begin.column);
    r.message = message;
    r.error = r.settings.path + ":" + std::to_string(r.line) + ":" + std::to_string(r.column) + ": " + message;
}

// Every table and key the file may hold, each with what reads it. Anything else is a
// mistake worth one line: a misspelt key would otherwise be ignored without a word.
void readScripts(const toml::table& scripts, SettingsRead& r) {
    for (const auto& [key, value] : scripts) {
        std::string name = "scripts." + std::string(key.str());
        if (key.str() != "encoding") return fail(r, key.source(), name + ": unknown setting");
        auto text = value.value<std::string>();
        auto encoding = text ? sourceEncodingNamed(*text) : std::nullopt;
        if (!encoding) return fail(r, value.source(), name + ": must be \"utf-8\" or \"shift_jis\"");
        r.settings.encoding = *encoding;
    }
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
    SettingsRead r;
    r.settings.path = path;
    toml::table doc;
    try {
        doc = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        fail(r, e.source(), std::string(e.description()));
        return r;
    }
    for (const auto& [key, value] : doc) {
        const toml::table* table = value.as_table();
        if (key.str() == "scripts" && table)
            readScripts(*table, r);
        else
            fail(r, key.source(), std::string(key.str()) +
                                      (key.str() == "scripts" ? ": must be a table ([scripts])" : ": unknown setting"));
        if (!r.error.empty()) return r;
    }
    return r;
}

std::string settingsPathFor(const std::string& script) { return nearestFileFor(script, "vorn.toml"); }

SettingsRead SettingsCache::load(const std::string& path) {
    if (path.empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    SettingsRead r;
    try {
        r = parseSettings(readRegularFile(path, kLargestSettings), path);
    } catch (const FileError& e) {
        r.settings.path = path;
        r.error = path + ": " + e.what();
    }
    return entries_.emplace(path, std::move(r)).first->second;
}

void SettingsCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}
