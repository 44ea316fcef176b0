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

// The scripts PATH arguments name: a file as it is given, a folder as every "*.src" file
// below it (sorted by path, hidden folders skipped). A PATH that is neither, and a folder
// below that cannot be listed, is an error naming it: "PATH: cannot read: No such file or
// directory", "PATH/sub: cannot read: Permission denied".
std::vector<std::string> collectScripts(const std::vector<std::string>& paths, std::vector<std::string>* errors);

// The bltin.def a script compiles with: `explicitPath` when it is given, else the bltin.def
// in the script's folder or the nearest folder above it (anything of that name but a
// folder), else "bltin.def" in the current folder (which may not exist: loading it then
// says so).
std::string builtinsPathFor(const std::string& script, const std::string& explicitPath);

// How scripts are found and read.
struct ScriptSettings {
    std::string builtins;  // one bltin.def for every script (--bltin), or "" for the nearest above each
    size_t largest = 0x7FFFFFFF;  // bytes: a script's positions are 32-bit, as are the compiler's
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

// A script read, with the built-in table it compiles with, or what makes it unusable.
struct LoadedScript {
    enum class Failure { None, Script, Builtins };
    std::string path;
    std::string source;
    std::string builtinsPath;
    BuiltinsCache::Entry builtins;
    Failure failed = Failure::None;
    // A line naming the file that failed: "PATH: cannot read: ...", or the table's error
    // ("FILE: cannot read: ...", "FILE:3:5: illegal parameter type").
    std::string failure;
};

// Reads the script (of at most settings.largest bytes), then finds its bltin.def and loads
// it through the cache; stops at the first failure.
LoadedScript loadScript(const std::string& path, const ScriptSettings& settings, BuiltinsCache& cache);
