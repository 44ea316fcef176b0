// One compilation: every piece of state a run of the compiler has, from the scanner's
// position to the code list, in one object passed to every phase. Nothing else holds
// state, so compilations on different threads never meet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "codegen/warnings.h"
#include "ground/arena.h"
#include "output/code.h"
#include "output/strpool.h"
#include "parser/parse.h"
#include "parser/tree.h"
#include "scanner/scanner.h"
#include "vorn/compiler.h"

struct Compilation {
    Compilation(const vorn::Request& request, const BuiltinTable& builtins);
    ~Compilation();
    Compilation(const Compilation&) = delete;
    Compilation& operator=(const Compilation&) = delete;

    // What was asked.
    const vorn::Options options;
    const BuiltinTable& builtins;
    const bool allErrors;
    const bool writeModule;
    const bool warnings;
    const bool recordTokens;
    vorn::Outputs& outputs;
    vorn::Outline* outline = nullptr;  // filled when asked for
    std::vector<vorn::StringUnit>* strings = nullptr;  // filled when asked for
    const std::vector<std::optional<std::string>>& stringTexts;

    // The scanner: its Flex state, the source, the position of the token matched last.
    void* scanner = nullptr;
    SourceInput input;
    int32_t line = 1;         // the current source line, counted from 1
    int32_t column = 1;       // where the next token starts in it
    int32_t tokenColumn = 0;  // where the token matched last starts
    int32_t literalColumn = 0;  // where the string literal being read starts
    int previousToken = 0;      // the token handed to the parser last
    int32_t stringRunLine = 0, stringRunColumn = 0;  // the first literal of the latest run
    std::string literal;    // bytes of the string literal being collected
    std::string tagBytes;   // bytes of the tag being read; kept only if it closes correctly
    int tagState = 0;
    int tagRemaining = 0;   // parameters the tag still expects
    // With an outline: the braces open so far, and the last pair closed (a function's
    // body when its definition is reduced, which happens right after its closing brace).
    std::vector<vorn::Position> openBraces;
    vorn::Position bodyOpen, bodyClose;
    int32_t tagColumn = 0;   // where the tag being read starts
    std::string tagName;

    // The parser and the tree.
    ParseStacks parseStacks;
    Arena treeArena;       // records of the function being parsed (all, under -t)
    Arena permanentArena;  // names of functions
    Arena::Mark functionStart{};

    // The back end.
    StringPool pool;
    GlobalScope globals;
    ScopeStack scopes;
    BackEndState backEnd;
    CodeList code;
    WarningState warningState;

    // Results.
    int32_t mainEntry = -1;
    std::vector<LExcept> errors;  // the errors found, when collecting them

    // Called by the parser for every function definition it has reduced: runs the back
    // end over it and returns what the parser keeps of it (nothing unless the whole tree
    // is listed at the end).
    Extn* functionParsed(Extn* func);
    // Called by the parser once the whole program has been reduced.
    void programParsed(Extn* root);
};

// The whole compilation of a request on the calling thread: parse, back end, link,
// listings and module through `outputs`. Throws the first error (LExcept), or, collecting
// errors, leaves them in `errors` after a parse that succeeded.
void runCompilation(Compilation& C);
