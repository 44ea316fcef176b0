// The order of the phases: parse (with the back end run on each function as soon as it is
// reduced), the parse-tree listing, the held-back errors, string offsets, linking, the
// code listing, the module.
#include "compilation/compilation.h"

#include "codegen/codegen.h"
#include "output/codelisting.h"
#include "output/link.h"
#include "output/module.h"
#include "parser/parse.h"
#include "parser/treelist.h"
#include "scanner/scanner.h"

Compilation::Compilation(const vorn::Request& request, const BuiltinTable& table)
    : options(request.options),
      builtins(table),
      allErrors(request.want.allErrors),
      writeModule(request.want.module),
      warnings(request.want.warnings),
      recordTokens(request.want.tokens),
      outputs(*request.outputs),
      stringTexts(request.string_texts),
      input(request.source, request.reader) {
    code.lineRecords = options.lineRecords;
    code.keepLines = options.lineRecords || options.codeListing;
}

Compilation::~Compilation() { scannerClose(*this); }

Extn* Compilation::functionParsed(Extn* func) {
    if (outline) outline->functions.push_back({func->ident->text, {func->ident->line, func->ident->column}, bodyOpen, bodyClose});
    if (warnings) warnFunction(*this, func);
    compileFunction(*this, func);
    if (options.treeListing) return func;
    releaseFunctionTree(*this);
    return nullptr;
}

void Compilation::programParsed(Extn* root) {
    if (options.treeListing) {
        writeTreeListing(root, outputs.beginTreeListing());
        outputs.endTreeListing();
    }
    errors = deferredErrors(*this);
    if (warnings) warnProgram(*this);
    if (outline) {
        for (vorn::Outline::Call& c : outline->calls)  // names defined further down
            if (!c.defined) c.defined = globals.find(c.callee) != nullptr;
    }
    const FuncRec* main = globals.find("main");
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
    if (strings) finishStringUnits(*this);
    pool.assignOffsets(options.pascalStrings);
    mainEntry = link(code, pool, main ? main->number : 0);
    if (options.codeListing) {
        writeCodeListing(code, options.lineRecords, outputs.beginCodeListing());
        outputs.endCodeListing();
    }
}

void runCompilation(Compilation& C) {
    scannerOpen(C);
    parseProgram(C);  // runs programParsed once the whole program is reduced
    if (!C.errors.empty() || !C.writeModule) return;
    vorn::ModuleSink& sink = C.outputs.beginModule();
    writePlainModule(C.code, C.pool, C.options, C.mainEntry, sink);
    C.outputs.endModule();
}
