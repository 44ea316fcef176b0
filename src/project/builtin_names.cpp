/*
 * Builds a list of built-in names indexed by number from the compiler's own parse of the text,
 * throwing the compiler's message when it refuses the text; numbers that no function takes stay as
 * empty names.
 */
#include "project/builtin_names.h"

#include "vorn/compiler.h"

std::vector<std::string> builtinNames(const std::string& defText) {
    auto table = vorn::Builtins::fromText(defText);
    if (!table->ok()) throw BuiltinsError(table->error()->message);
    std::vector<std::string> names;
    for (const vorn::Builtins::Function& f : table->functions()) {
        if (size_t(f.number) >= names.size()) names.resize(size_t(f.number) + 1);
        names[size_t(f.number)] = f.name;
    }
    return names;
}
