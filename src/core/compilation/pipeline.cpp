// The order of the phases: parse (with the back end run on each function as soon as it is
// reduced), the parse-tree listing, the held-back errors, string offsets, linking, the
// code listing, the module.
#include "compilation/compilation.h"

#include <algorithm>
#include <climits>

#include "codegen/codegen.h"
#include "codegen/warnings.h"
#include "output/codelisting.h"
#include "output/link.h"
#include "output/module.h"
#include "parser/parse.h"
#include "parser/treelist.h"
#include "scanner/scanner.h"

Compilation::Compilation(const vorn::Request& request, const BuiltinTable& builtins, vorn::Outline* outlineOut,
                         std::vector<vorn::StringUnit>* strings)
    : options(request.options),
      writeModule(request.want.module),
      warnings(request.want.warnings),
      allErrors(request.want.allErrors),
      outputs(*request.outputs),
      outline(outlineOut, request.want.tokens),
      codeGen(builtins, options, request.want.allErrors, treeArena, outline, strings, request.string_texts),
      scanner(request.source, request.reader, codeGen.pool, treeArena, outline),
      tree{treeArena, codeGen.pool, scanner, options.pascalStrings} {}

namespace {

bool before(TreePlace a, TreePlace b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }

// Where tools show an error: a line 0 (a message without one) after every other.
TreePlace shownPlace(const LExcept& e) {
    if (e.shownLine > 0) return {e.shownLine, e.shownColumn};
    return {e.line > 0 ? e.line : INT32_MAX, e.column};
}

}  // namespace

Extn* Compilation::functionParsed(Extn* func) {
    outline.function(func->ident->text, {func->ident->line, func->ident->column});
    std::vector<Warning>& found = codeGen.warningState.found;
    size_t warningsBefore = found.size();
    if (warnings) warnFunction(codeGen.warningState, func);
    if (allErrors) {
        // Past where recovering cut into the function, its tree is not the script's: what
        // it would warn about there may be made up.
        TreePlace cut = recovery.damage;
        damage.push_back(cut);
        if (cut.line)
            found.erase(std::remove_if(found.begin() + long(warningsBefore), found.end(),
                                       [&](const Warning& w) { return !before({w.line, w.column}, cut); }),
                        found.end());
    }
    compileFunction(codeGen, func);
    if (options.treeListing) return func;
    releaseFunctionTree(tree);
    return nullptr;
}

void Compilation::programParsed(Extn* root) {
    if (allErrors) {
        // Listed only as the command line lists it: reduced before any error.
        if (treeListed_) return;
        treeListed_ = true;
        cleanProgram_ = recovery.errors.empty();
        if (options.treeListing && cleanProgram_) {
            writeTreeListing(root, outputs.beginTreeListing());
            outputs.endTreeListing();
        }
        return;
    }
    if (options.treeListing) {
        writeTreeListing(root, outputs.beginTreeListing());
        outputs.endTreeListing();
    }
    throwDeferredError(codeGen);
    if (warnings) warnProgram(codeGen.warningState);
    outline.resolveCalls([this](const std::string& name) { return codeGen.globals.find(name) != nullptr; });
    link(codeGen.globals.find("main"));
}

// An error of the passes that recovering from a syntax error may have made up: a call of,
// or a jump to, a name it threw away (or a call at all, when the rest of the script is
// unknown), a second definition where one is a skipped header's, and, past where it cut
// into the function, a check of the function's structure.
bool Compilation::madeUp(const LExcept& e, TreePlace cut) const {
    auto recoveredHeader = [&](int32_t line, int32_t column) {
        for (TreePlace h : recovery.recoveredHeaders)
            if (h.line == line && h.column == column) return true;
        return false;
    };
    switch (e.id) {
        case DiagId::FunctionNotDefined:
            return recovery.cutShort || lost(e.args[0]);
        case DiagId::DuplicateDeclaration:  // one of the two may be a body the recovery put a name on
            return recoveredHeader(e.line, e.column) || recoveredHeader(e.earlierLine, e.earlierColumn);
        case DiagId::LabelNotDefined:
            if (lost(e.args[0])) return true;
            [[fallthrough]];
        case DiagId::DuplicateLabel:
        case DiagId::CaseOutsideSwitch:
        case DiagId::DefaultOutsideSwitch:
        case DiagId::MultipleDefaults:
        case DiagId::DuplicateCaseValue:
        case DiagId::CaseTypeMismatch:
        case DiagId::BreakOutsideLoop:
        case DiagId::ContinueOutsideLoop:
        case DiagId::TooFewArguments:
            return cut.line && !before(shownPlace(e), cut);
        default:
            return false;
    }
}

void Compilation::parseEnded() {
    errors = recovery.errors;
    for (BackEndState::FunctionError& fe : everyError(codeGen))
        if (!madeUp(fe.error, damage[size_t(fe.function)])) errors.push_back(std::move(fe.error));
    if (warnings) {
        warnProgram(codeGen.warningState);
        // A label or function used only in what recovering threw away is not unused.
        std::vector<Warning>& found = codeGen.warningState.found;
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const Warning& w) {
                                       if (w.id == DiagId::UnusedFunction) return recovery.cutShort || lost(w.arg);
                                       return w.id == DiagId::UnusedLabel && lost(w.arg);
                                   }),
                    found.end());
    }
    outline.resolveCalls([this](const std::string& name) { return codeGen.globals.find(name) != nullptr; });
    // A script without main fails as a whole too, unless main's header may be among what
    // recovering threw away (as the command line says, when every function came first).
    const FuncRec* main = codeGen.globals.find("main");
    if (!main && !recovery.cutShort && (cleanProgram_ || !lost("main"))) {
        LExcept e;
        e.id = DiagId::MainNotFound;
        errors.push_back(e);
    }
    std::stable_sort(errors.begin(), errors.end(),
                     [](const LExcept& a, const LExcept& b) { return before(shownPlace(a), shownPlace(b)); });
    if (errors.empty()) link(main);
}

void Compilation::link(const FuncRec* main) {
    if (codeGen.strings) finishStringUnits(codeGen);
    codeGen.pool.assignOffsets(options.pascalStrings);
    mainEntry = ::link(codeGen.code, codeGen.pool, main ? main->number : 0);
    if (options.codeListing) {
        writeCodeListing(codeGen.code, options.lineRecords, outputs.beginCodeListing());
        outputs.endCodeListing();
    }
}

void runCompilation(Compilation& C) {
    scannerOpen(C.scanner);
    Parser parser{C.scanner, C.tree, C, {}, C.allErrors ? &C.recovery : nullptr};
    parseProgram(parser);  // runs programParsed once the whole program is reduced
    if (!C.errors.empty() || !C.writeModule) return;
    vorn::ModuleSink& sink = C.outputs.beginModule();
    writePlainModule(C.codeGen.code, C.codeGen.pool, C.options, C.mainEntry, sink);
    C.outputs.endModule();
}
