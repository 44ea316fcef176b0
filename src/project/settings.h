// The project settings file, vorn.toml: found as bltin.def is (the script's folder, then
// each folder above), read once per file and shared.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// How script files are saved. The compiler reads Shift_JIS (CP932); a UTF-8 script is
// converted before it is compiled.
enum class SourceEncoding { ShiftJis, Utf8 };

// "utf-8" or "shift_jis", and the other spellings users write ("utf8", "sjis", "cp932",
// any case); nullopt for anything else.
std::optional<SourceEncoding> sourceEncodingNamed(std::string_view name);

struct ProjectSettings {
    std::string path;  // the vorn.toml these come from; "" when there is none (the defaults)
    SourceEncoding encoding = SourceEncoding::ShiftJis;  // [scripts] encoding
};

// The settings in `text`, read from the file `path`, or one line naming the file, the
// line and column and the key that is wrong: `vorn.toml:3:12: scripts.encoding: ...`.
struct SettingsRead {
    ProjectSettings settings;
    std::string error;  // "" when read
    std::string message;  // the error without its place: "scripts.encoding: must be ..."
    int32_t line = 0, column = 0;  // where the error stands in the file, 1-based; 0 when
                                   // the file could not be read at all
};
SettingsRead parseSettings(std::string_view text, const std::string& path);

// The vorn.toml that applies to `script`: in its folder or the nearest above; "" for none.
std::string settingsPathFor(const std::string& script);

// Settings read once per file (thread-safe). A file that cannot be read or parsed gives
// its error; no file at all gives the defaults.
class SettingsCache {
public:
    SettingsRead load(const std::string& path);
    SettingsRead forScript(const std::string& script) { return load(settingsPathFor(script)); }
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, SettingsRead> entries_;
};
