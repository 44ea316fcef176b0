// The runtime's built-in functions, from the text of bltin.def.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct BuiltinFunc {
    std::string name;
    int32_t number = 0;
    bool variadic = false;  // "...": any number of arguments, counted by ARGNUM
    std::string params;     // one 'v' (by value) or 'r' (by reference) per parameter
    std::string word;       // the parameter word as written, "" when there is none
    int32_t line = 0;       // where the name stands
    int32_t column = 0;
};

struct BuiltinTable {
    BuiltinTable() = default;
    BuiltinTable(BuiltinTable&&) = default;
    BuiltinTable& operator=(BuiltinTable&&) = default;
    BuiltinTable(const BuiltinTable&) = delete;  // the index points into funcs

    std::vector<BuiltinFunc> funcs;
    std::unordered_map<std::string_view, const BuiltinFunc*> byName;

    const BuiltinFunc* find(std::string_view name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
};

// Reads the table from the file's bytes exactly as the compiler has always read bltin.def:
// through lines of at most 1023 characters (CR LF read as LF), pairs of tokens separated
// by blanks and tabs that run on across line ends, a line without tokens where a name is
// expected ending the list. Fails with "illegal parameter type", "\"x\" is reserved name"
// or "duplicate builtin func name\"x\"".
BuiltinTable loadBuiltinTable(std::string_view text);
