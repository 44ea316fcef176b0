// Parses the whole source; each function goes to the back end as soon as it is reduced.
#pragma once
#include <cstddef>

struct Compilation;

// The parser's stack blocks while it has grown them: an error thrown out of a rule action
// or the scanner leaves the parse without the parser freeing them.
struct ParseStacks {
    void* live[2] = {nullptr, nullptr};  // the parser holds at most the old and the new block
    ~ParseStacks();
    void* take(size_t size);
    void give(void* p);
};

void parseProgram(Compilation& C);
