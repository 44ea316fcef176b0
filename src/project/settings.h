// The project settings file, vorn.toml: found as bltin.def is (the script's folder, then
// each folder above), read once per file and shared.
#pragma once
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

// What is wrong with a vorn.toml, and where: the key or value (or, in text that is not
// TOML, the place the reading stopped) from `line`:`column` to `endLine`:`endColumn`. Lines
// and columns are 1-based, columns in characters of the line; all 0 when the file cannot
// be read at all.
struct SettingsError {
    std::string message;  // "must be \"utf-8\" or \"shift_jis\"", "cannot read: ..."
    std::string key;      // "scripts.encoding"; "" when the text is not TOML or not read
    int line = 0, column = 0, endLine = 0, endColumn = 0;
};

// The settings in `text`, read from the file `path`, or what is wrong, with the one line
// that names the file, the line and column and the key:
// `vorn.toml:3:12: scripts.encoding: ...`.
struct SettingsRead {
    ProjectSettings settings;
    std::optional<SettingsError> problem;  // none when read
    std::string error;                     // the problem's line; "" when read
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
