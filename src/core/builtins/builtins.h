// The runtime's built-in functions, from the text of bltin.def.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// A name or a parameter word and where it stands (0 where it stands nowhere).
struct BuiltinSpelling {
    std::string text;
    int32_t line = 0, column = 0;
};

// Adds functions in number order with the checks of bltin.def; an error is thrown as an
// LExcept. A name "-" uses up a number. Both the file reader and vorn::Builtins::Builder
// build tables this way.
class BuiltinTableBuilder {
public:
    void checkName(const BuiltinSpelling& name) const;  // a reserved name (add checks the rest)
    void add(const BuiltinSpelling& name, const BuiltinSpelling* word);  // word: null when none
    BuiltinTable finish() &&;

private:
    BuiltinTable table_;
    std::unordered_set<std::string> names_;
    int32_t next_ = 0;
};

// Reads the table from the file's bytes exactly as the compiler has always read bltin.def:
// through lines of at most 1023 characters (CR LF read as LF), pairs of tokens separated
// by blanks and tabs that run on across line ends, a line without tokens where a name is
// expected ending the list. Fails with "illegal parameter type", "\"x\" is reserved name"
// or "duplicate builtin func name\"x\"".
BuiltinTable loadBuiltinTable(std::string_view text);
