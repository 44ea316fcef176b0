// Warnings: what is legal but probably a mistake. Asked for by tools, never by the command
// line; they read the tree and change nothing the compiler makes.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "ground/error.h"

struct Extn;

struct Warning {
    DiagId id;
    int32_t line, column;
    std::string arg;  // what the message quotes or names, if anything
};

struct WarningState {
    std::vector<Warning> found;
    struct Defined {
        std::string name;
        int32_t line, column;
    };
    std::vector<Defined> functions;         // in source order
    std::unordered_set<std::string> called;  // every name a call names
};

// The warnings of one function, read off its tree before the tree is dropped.
void warnFunction(WarningState& w, const Extn* f);
// Those of the whole script, once it is parsed.
void warnProgram(WarningState& w);
// Every warning found in source order (by line and column).
void sortWarnings(WarningState& w);
