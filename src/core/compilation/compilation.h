// One compilation: the phases' states side by side and the order they run in. The scanner,
// the tree builder and the back end each own their state; the compilation owns them, hears
// from the parser as its ParseListener, and hands each phase only what it uses (a phase's
// functions name the state they work in C). Nothing else holds state, so compilations on
// different threads never meet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "codegen/codegen.h"
#include "ground/arena.h"
#include "ground/error.h"
#include "ground/outline_recorder.h"
#include "parser/parse.h"
#include "parser/recovery.h"
#include "parser/tree.h"
#include "scanner/scanner.h"
#include "vorn/compiler.h"

class Compilation final : public ParseListener {
public:
    // `outline` and `strings` are filled when given.
    Compilation(const vorn::Request& request, const BuiltinTable& builtins, vorn::Outline* outline = nullptr,
                std::vector<vorn::StringUnit>* strings = nullptr);
    Compilation(const Compilation&) = delete;
    Compilation& operator=(const Compilation&) = delete;

    // What was asked.
    const vorn::Options options;
    const bool writeModule;
    const bool warnings;
    const bool allErrors;
    vorn::Outputs& outputs;

    // The phases, in the order they are made: each one only refers to those before it.
    OutlineRecorder outline;
    Arena treeArena;  // records of the function being parsed (all, under -t), identifiers among them
    CodeGen codeGen;
    ScannerState scanner;
    TreeBuilder tree;

    // Collecting every error: what the parser met and lost, and where recovering cut into
    // each function (by function, line 0 where it did not).
    ParseRecovery recovery;
    std::vector<TreePlace> damage;

    // Results.
    int32_t mainEntry = -1;
    std::vector<LExcept> errors;  // the errors found, when collecting them, in source order

    // Runs the back end over every function definition the parser has reduced and returns
    // what the parser keeps of it (nothing unless the whole tree is listed at the end).
    Extn* functionParsed(Extn* func) override;
    // Once the whole program has been reduced: the tree listing, the held-back errors,
    // string units, offsets, linking and the code listing. Collecting every error, only
    // the tree listing (of a program reduced before any error); parseEnded does the rest.
    void programParsed(Extn* root) override;
    void parseEnded() override;

private:
    bool treeListed_ = false;
    bool cleanProgram_ = false;  // collecting: the program was reduced before any error
    bool lost(const std::string& name) const { return recovery.lostNames.count(name) != 0; }
    bool madeUp(const LExcept& e, TreePlace damage) const;
    void link(const FuncRec* main);
};

// The whole compilation of a request on the calling thread: parse, back end, link,
// listings and module through `outputs`. Throws the first error (LExcept), or, collecting
// errors, leaves every one in `errors`.
void runCompilation(Compilation& C);
