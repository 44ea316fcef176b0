// A program to play, from a module's bytes or from a script compiled in memory.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/compiler.h"
#include "player/machine.h"

namespace play {

struct ScriptFunction {
    std::string name;  // "at 12" for a module's function, by code position
    int32_t firstLine = 0, lastLine = 0;  // 0 when unknown
    int32_t position = -1;                // the entry, when known
};

struct Loaded {
    Program program;
    std::vector<ScriptFunction> functions;  // scripts: every function; modules: the known entries
};

// False with the reader's error (one line, without the file's name) when the bytes are no
// module. `builtins` may be null.
bool loadModule(std::string_view bytes, const vorn::Builtins* builtins, Loaded* out, std::string* error);

// Compiles the script with line records. On failure returns false with the compiler's
// diagnostics (as it prints them) in `errors`.
bool compileScript(std::string_view source, const std::string& name, std::shared_ptr<const vorn::Builtins> builtins,
                   Loaded* out, std::vector<std::string>* errors);

}  // namespace play
