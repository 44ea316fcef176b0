// The string units of many scripts, as translators and counts see them: each with the
// text in UTF-8 (tags as tags) and an ID that stays the same while the rest of the script
// changes.
#pragma once
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/compiler.h"
#include "project/settings.h"

struct TextUnit {
    std::string script;      // the script's path, as collected
    vorn::StringUnit unit;   // as the compiler gives it (text in module bytes)
    std::string text;        // as translators see it
    std::string id;
};

struct ScriptStrings {
    std::string path;
    std::string source;
    std::shared_ptr<const vorn::Builtins> builtins;
    std::vector<TextUnit> units;
};

struct StringsOptions {
    std::string builtins;  // --bltin, or empty for the nearest bltin.def
    bool full = false;     // compile as vorn_d (else as vorn): only the string limit differs
    std::optional<SourceEncoding> encoding;  // --source-encoding, over vorn.toml
};

// Every script PATHs name, compiled, with its units and their IDs (unique across them
// all). A script that cannot be used is left out and reported in `errors` as check
// reports it (for standard error); `failed` says whether any was, `unusable` whether a
// file (a script, a folder, a bltin.def) was what failed rather than what a script says.
struct StringsRun {
    std::vector<ScriptStrings> scripts;
    std::string errors;
    bool failed = false;
    bool unusable = false;
};
StringsRun collectStrings(const std::vector<std::string>& paths, const StringsOptions& options);

// The units of one compiled script with their IDs, unique within it.
std::vector<TextUnit> textUnitsOf(const std::string& path, std::vector<vorn::StringUnit>&& units);

// The ID of a unit before collisions are resolved: the function's name, a few words of the
// text, and a short hash of the text and of how many units before it in the function have
// the same text ("menu.climb_the_stairs.k3f9"). IDs that collide get "~2", "~3", ... in
// the order of script path and position.
std::string baseId(const std::string& function, std::string_view bytes, std::string_view text, int occurrence);

// The base ID of an ID ("menu.hello.k3f9~2" -> "menu.hello.k3f9").
std::string baseOf(const std::string& id);
