// Functions: entry label, frame, body, closing return; the entry-function rules.
#include <cstring>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "parser/tree.h"

void genFunction(Extn* f) {
    const Ident* id = f->ident;
    FuncRec* rec = findFunction(id->text);
    // The runtime passes event() one argument; script functions take none.
    if (std::strcmp(id->text, "event") == 0 && rec->paramCount != 1)
        semanticError(id->line, "event() has only one parameter");
    emitCode(LABEL, rec->number);
    genStmt(rec, f->stmt);
    // Control can reach the end of the body unless its last instruction returns.
    uint8_t last = lastInstr().op;
    if (last != RET && last != RET0) emitReturn(rec, 0);
}

