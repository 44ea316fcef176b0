// Functions: entry label, frame, body, closing return; the entry-function rules.
#include <cstring>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "ground/error.h"
#include "output/code.h"
#include "parser/tree.h"

void genFunction(CodeGen& C, Extn* f, FuncRec* rec) {
    const Ident* id = f->ident;
    // The runtime passes event() one argument; script functions take none.
    if (std::strcmp(id->text, "event") == 0)
        secondPassError(C, makeSemanticError(id->line, id->column, DiagId::EventParameters, id->text));
    C.code.emit(LABEL, rec->number);
    genStmt(C, rec, f->stmt);
    // Control can reach the end of the body unless its last instruction returns.
    uint8_t last = C.code.last().op;
    if (last != RET && last != RET0) emitReturn(C, rec, 0);
}
