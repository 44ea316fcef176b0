// Parses the whole source; each function goes to the listener as soon as it is reduced.
#pragma once
#include <cstddef>

#include "parser/tree.h"

struct ScannerState;
struct ParseRecovery;

// What the parser reports to whoever runs it.
class ParseListener {
public:
    // A function definition just reduced: returns what the parser keeps of it (null when
    // its tree is dropped).
    virtual Extn* functionParsed(Extn* func) = 0;
    // The whole program reduced: the functions kept, in source order. Checking every
    // error, the program may be reduced again after recovering from an error past it.
    virtual void programParsed(Extn* root) = 0;
    // Checking every error: the parse has ended, whatever errors it went on past (they are
    // in the Parser's recovery), or where an error it cannot go on past stopped it.
    virtual void parseEnded() = 0;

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
    // Checking every error (vorn::Want::allErrors): where the parser records errors and what
    // it loses recovering from them. Null on the command line, which stops at the first.
    ParseRecovery* recovery = nullptr;
    // Where the text's last token begins and ends, and where the one before it ends: a
    // syntax error that a missing token explains is shown right after the token before.
    TreePlace lastStart{0, 0}, lastEnd{0, 0}, endBefore{0, 0};
};

void parseProgram(Parser& P);
