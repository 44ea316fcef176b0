// Parses the whole source; each function goes to the listener as soon as it is reduced.
#pragma once
#include <cstddef>

#include "parser/tree.h"

struct ScannerState;

// What the parser reports to whoever runs it.
class ParseListener {
public:
    // A function definition just reduced: returns what the parser keeps of it (null when
    // its tree is dropped).
    virtual Extn* functionParsed(Extn* func) = 0;
    // The whole program reduced: the functions kept, in source order.
    virtual void programParsed(Extn* root) = 0;

protected:
    ~ParseListener() = default;
};

// The parser's stack blocks while it has grown them: an error thrown out of a rule action
// or the scanner leaves the parse without the parser freeing them.
struct ParseStacks {
    ParseStacks() = default;
    ParseStacks(const ParseStacks&) = delete;
    ParseStacks& operator=(const ParseStacks&) = delete;
    void* live[2] = {nullptr, nullptr};  // the parser holds at most the old and the new block
    ~ParseStacks();
    void* take(size_t size);
    void give(void* p);
};

// One parse: where the tokens come from, what the actions build with, who hears of it.
struct Parser {
    ScannerState& scanner;
    TreeBuilder& tree;
    ParseListener& listener;
    ParseStacks stacks;
};

void parseProgram(Parser& P);
