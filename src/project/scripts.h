// Scripts named on a command line and the bltin.def each one compiles with, as every
// subcommand that compiles scripts finds them.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorn/compiler.h"
#include "project/settings.h"
#include "text/source_text.h"

// The scripts PATH arguments name: a file as it is given, a folder as every "*.src" file
// below it (sorted by path, hidden folders skipped). A PATH that is neither, and a folder
// below that cannot be listed, is an error naming it: "PATH: cannot read: No such file or
// directory", "PATH/sub: cannot read: Permission denied".
std::vector<std::string> collectScripts(const std::vector<std::string>& paths, std::vector<std::string>* errors);

// The file called `name` in the script's folder or the nearest folder above it (anything of
// that name but a folder), named relative to the script's folder when it is there; "" when
// there is none.
std::string nearestFileFor(const std::string& script, const char* name);

// The bltin.def a script compiles with: `explicitPath` when it is given, else the bltin.def
// in the script's folder or the nearest folder above it (anything of that name but a
// folder), else "bltin.def" in the current folder (which may not exist: loading it then
// says so).
std::string builtinsPathFor(const std::string& script, const std::string& explicitPath);

// How scripts are found and read.
struct ScriptSettings {
    std::string builtins;  // one bltin.def for every script (--bltin), or "" for the nearest above each
    size_t largest = 0x7FFFFFFF;  // bytes: a script's positions are 32-bit, as are the compiler's
    std::optional<SourceEncoding> encoding;  // --source-encoding: over every vorn.toml
};

// The text of a bltin.def: a regular file of at most 64 MB, else FileError.
std::string readBuiltinsFile(const std::string& path);

// Built-in tables read once per file and shared (thread-safe). A file that cannot be read,
// or that the compiler would refuse, is an error naming it: "FILE: cannot read: ..." or
// "FILE:3:5: illegal parameter type".
class BuiltinsCache {
public:
    struct Entry {
        std::shared_ptr<const vorn::Builtins> table;  // null when the file is unusable
        std::string error;
        std::optional<vorn::Diagnostic> refusal;  // where the compiler refuses the file's text
    };
    Entry load(const std::string& path);
    // Forgets every table read, for files that changed since.
    void clear();

private:
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

// What every script of a run shares: the bltin.def and vorn.toml files read.
struct ProjectCache {
    BuiltinsCache builtins;
    SettingsCache settings;
};

// A place in a script's file that the compiler never sees as it is: a character Shift_JIS
// has no form for, or bytes that are not UTF-8, in a UTF-8 script. Line and columns are
// the file's own (1-based, bytes of its line; end exclusive).
struct SourceProblem {
    int32_t line = 0, column = 0, endColumn = 0;
    std::string message;  // "\"🌊\" (U+1F30A) has no form in Shift_JIS"
};

// A script read, with the built-in table it compiles with, or what makes it unusable.
struct LoadedScript {
    enum class Failure { None, Script, Builtins, Settings };
    std::string path;
    std::string source;  // the bytes the compiler reads: Shift_JIS, converted from UTF-8 if need be
    std::string builtinsPath;
    BuiltinsCache::Entry builtins;
    SourceEncoding encoding = SourceEncoding::ShiftJis;  // the file's, as read
    // A UTF-8 script's own text: the compiler's positions (lines are the same, columns in
    // Shift_JIS bytes) map to the file's columns through it. Null for a Shift_JIS script.
    std::shared_ptr<const text::SourceText> text;
    bool byteOrderMark = false;  // a UTF-8 file's, which `text` leaves out
    std::vector<SourceProblem> problems;  // each stands as "?" in `source`
    Failure failed = Failure::None;
    // A line naming the file that failed: "PATH: cannot read: ...", the table's error
    // ("FILE: cannot read: ...", "FILE:3:5: illegal parameter type"), or the settings'
    // ("vorn.toml:2:12: scripts.encoding: ...").
    std::string failure;
};

// Reads the script (of at most settings.largest bytes) and the vorn.toml that applies,
// converts a UTF-8 script (a byte order mark dropped), then finds its bltin.def and loads
// it through the cache; stops at the first failure.
LoadedScript loadScript(const std::string& path, const ScriptSettings& settings, ProjectCache& cache);
// The same for `bytes` standing as the file's content (a file as it would be once changed).
LoadedScript loadScriptText(const std::string& path, std::string bytes, const ScriptSettings& settings,
                            ProjectCache& cache);

// The bytes of the script's file as they were read.
std::string fileBytes(const LoadedScript& script);

// The script's file with `edits` made: each in the compiler's lines and byte columns of
// `script.source` with its replacement in those bytes (as the compiler gives its fixes). A
// UTF-8 script's edits are placed in its own text and their replacements converted to
// UTF-8. The encoding, a byte order mark and every line end stay as they are. An edit
// outside the text, one with a line end in it, and one that overlaps an edit before it
// are left out.
std::string withEdits(const LoadedScript& script, std::vector<vorn::Fix> edits);

// A script's text saved in the other of the two encodings (a UTF-8 byte order mark
// dropped, line ends kept), or why it cannot be: the first character with no form in
// `to` or byte that is not in the other encoding, where it stands, or text that is
// already in `to` (line 0).
struct Converted {
    std::string bytes;
    std::string error;  // "" when converted
    int32_t line = 0, column = 0;  // of the error, 1-based, in bytes of the file's line
};
Converted convertScript(std::string_view bytes, SourceEncoding to);

// A script file's bytes, saved in `from`, as UTF-8 text (a UTF-8 byte order mark dropped),
// or the first byte that is not in `from`; for Shift_JIS, text that reads as UTF-8 is
// refused at its first character beyond ASCII. A character Shift_JIS has no form for is
// kept: compiling the text finds it.
Converted decodeScript(std::string_view bytes, SourceEncoding from);

// The line a program prints for a problem: "PATH:LINE:COLUMN: MESSAGE".
std::string problemLine(const std::string& path, const SourceProblem& p);

// A Shift_JIS script whose string literals hold UTF-8 text was most likely saved as UTF-8:
// the warning (code "encoding", with the fix) at the first such literal, found with the
// compiler's tokens of `source`, or, when the compiler stopped before one, at the first
// character beyond ASCII of a script that is all well-formed UTF-8; none otherwise.
std::optional<vorn::Diagnostic> utf8TextWarning(std::string_view source, const vorn::Outline& outline);
