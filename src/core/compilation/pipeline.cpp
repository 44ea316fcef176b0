// The order of the phases: parse (with the back end run on each function as soon as it is
// reduced), the parse-tree listing, the held-back errors, string offsets, linking, the
// code listing, the module.
#include "compilation/compilation.h"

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
      outputs(*request.outputs),
      outline(outlineOut, request.want.tokens),
      codeGen(builtins, options, request.want.allErrors, treeArena, outline, strings, request.string_texts),
      scanner(request.source, request.reader, codeGen.pool, treeArena, outline),
      tree{treeArena, codeGen.pool, scanner, options.pascalStrings} {}

Extn* Compilation::functionParsed(Extn* func) {
    outline.function(func->ident->text, {func->ident->line, func->ident->column});
    if (warnings) warnFunction(codeGen.warningState, func);
    compileFunction(codeGen, func);
    if (options.treeListing) return func;
    releaseFunctionTree(tree);
    return nullptr;
}

void Compilation::programParsed(Extn* root) {
    if (options.treeListing) {
        writeTreeListing(root, outputs.beginTreeListing());
        outputs.endTreeListing();
    }
    errors = deferredErrors(codeGen);
    if (warnings) warnProgram(codeGen.warningState);
    outline.resolveCalls([this](const std::string& name) { return codeGen.globals.find(name) != nullptr; });
    const FuncRec* main = codeGen.globals.find("main");
    if (!errors.empty()) {
        // Collecting: a script without main fails as a whole too, though it cannot be linked.
        if (!main) {
            try {
                throwError(DiagId::MainNotFound);
            } catch (const LExcept& e) {
                errors.push_back(e);
            }
        }
        return;
    }
    if (codeGen.strings) finishStringUnits(codeGen);
    codeGen.pool.assignOffsets(options.pascalStrings);
    mainEntry = link(codeGen.code, codeGen.pool, main ? main->number : 0);
    if (options.codeListing) {
        writeCodeListing(codeGen.code, options.lineRecords, outputs.beginCodeListing());
        outputs.endCodeListing();
    }
}

void runCompilation(Compilation& C) {
    scannerOpen(C.scanner);
    Parser parser{C.scanner, C.tree, C, {}};
    parseProgram(parser);  // runs programParsed once the whole program is reduced
    if (!C.errors.empty() || !C.writeModule) return;
    vorn::ModuleSink& sink = C.outputs.beginModule();
    writePlainModule(C.codeGen.code, C.codeGen.pool, C.options, C.mainEntry, sink);
    C.outputs.endModule();
}
