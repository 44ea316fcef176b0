#include "parser/tree.h"

#include <cstring>

#include "compilation/compilation.h"

namespace {

template <typename T>
T* record(Compilation& C, int32_t kind) {
    T* r = static_cast<T*>(allocRecord(C, sizeof(T)));
    std::memset(static_cast<void*>(r), 0, sizeof(T));
    r->kind = kind;
    return r;
}

// Appending costs one step: the first cell's tail names the last cell.
template <typename T, typename E, typename Make>
T* appendCell(T* list, E* element, Make make) {
    T* cell = make(element);
    cell->next = nullptr;
    cell->tail = cell;
    if (!list) return cell;
    cell->tail = list->tail;
    list->tail->next = cell;
    list->tail = cell;
    return list;
}

}  // namespace

// Tree records of the function being parsed come from one arena, which is cut back once
// the function's code exists (unless the whole tree is listed at the end). What must
// outlive a function (names of functions) comes from a second arena that is never cut back.
void* allocRecord(Compilation& C, size_t size) { return C.treeArena.take(size); }

namespace {
char* copyInto(char* p, const char* text, size_t len) {
    std::memcpy(p, text, len);
    p[len] = '\0';
    return p;
}
}  // namespace

char* copyPermanentText(Compilation& C, const char* text, size_t len) {
    return copyInto(static_cast<char*>(C.permanentArena.take(len + 1)), text, len);
}

void markFunctionTrees(Compilation& C) { C.functionStart = C.treeArena.mark(); }
void releaseFunctionTree(Compilation& C) { C.treeArena.release(C.functionStart); }

const char* binOpSymbol(int32_t op) {
    static const char* const symbols[] = {"+",  "-",  "*", "/",  "%",  "<<", ">>",
                                          "&",  "|",  "^", "==", "!=", "<",  "<=",
                                          ">",  ">=", "&&", "||", "-", "~",  "!"};
    return op >= 0 && op <= OP_NOT ? symbols[op] : "?";
}

Ident* newIdent(Compilation& C, const char* text, size_t len, int32_t line, int32_t column) {
    Ident* id = static_cast<Ident*>(allocRecord(C, sizeof(Ident)));
    id->text = copyInto(static_cast<char*>(allocRecord(C, len + 1)), text, len);
    id->line = line;
    id->column = column;
    return id;
}

// Expressions and statements carry the position the scanner is on when they are built.
template <typename T>
T* lineRecord(Compilation& C, int32_t kind) {
    T* r = record<T>(C, kind);
    r->line = C.line;
    r->column = C.tokenColumn;
    return r;
}

Expr* newExpr(Compilation& C, int32_t kind) { return lineRecord<Expr>(C, kind); }

Expr* newExprIval(Compilation& C, int32_t value) {
    Expr* e = newExpr(C, EXPR_IVAL);
    e->ival = value;
    return e;
}

Expr* newExprStr(Compilation& C, StrEntry* str) {
    Expr* e = newExpr(C, EXPR_STR);
    e->str = str;
    // The parser has read past the run of literals, but not into another one.
    e->strAt.line = C.stringRunLine;
    e->strAt.column = C.stringRunColumn;
    return e;
}

Expr* newExprIdent(Compilation& C, Ident* ident) {
    Expr* e = newExpr(C, EXPR_IDENT);
    e->ident = ident;
    return e;
}

Expr* newExprCond(Compilation& C, Expr* cond, Expr* ifTrue, Expr* ifFalse) {
    Expr* e = newExpr(C, EXPR_COND);
    e->expr1 = cond;
    e->expr2 = ifTrue;
    e->expr3 = ifFalse;
    return e;
}

Expr* newExprBin(Compilation& C, int32_t op, Expr* left, Expr* right) {
    Expr* e = newExpr(C, EXPR_BIN);
    e->op = op;
    e->left = left;
    e->right = right;
    return e;
}

Expr* newExprCall(Compilation& C, Expr* func, Expr* argList) {
    Expr* e = newExpr(C, EXPR_CALL);
    e->func = func;
    e->argList = argList;
    return e;
}

Expr* appendExpr(Compilation& C, Expr* list, Expr* e) {
    return appendCell(list, e, [&C](Expr* x) {
        Expr* cell = newExpr(C, EXPR_LIST);
        cell->expr = x;
        return cell;
    });
}

Stmt* newStmt(Compilation& C, int32_t kind) { return lineRecord<Stmt>(C, kind); }

namespace {
// Most statements hold an expression, a statement, or both.
Stmt* newStmtOf(Compilation& C, int32_t kind, Expr* expr, Stmt* stmt) {
    Stmt* s = newStmt(C, kind);
    s->expr = expr;
    s->stmt = stmt;
    return s;
}
}  // namespace

Stmt* newStmtLabel(Compilation& C, Ident* label, Stmt* stmt) {
    Stmt* s = newStmtOf(C, STMT_LABEL, nullptr, stmt);
    s->label = label;
    return s;
}

Stmt* newStmtCase(Compilation& C, Expr* value, Stmt* stmt) { return newStmtOf(C, value ? STMT_CASE : STMT_DEFAULT, value, stmt); }
Stmt* newStmtCmpd(Compilation& C, Stmt* body) { return newStmtOf(C, STMT_CMPD, nullptr, body); }
Stmt* newStmtExpr(Compilation& C, Expr* e) { return newStmtOf(C, STMT_EXPR, e, nullptr); }
Stmt* newStmtSwitch(Compilation& C, Expr* value, Stmt* body) { return newStmtOf(C, STMT_SWITCH, value, body); }
Stmt* newStmtWhile(Compilation& C, Expr* cond, Stmt* body) { return newStmtOf(C, STMT_WHILE, cond, body); }
Stmt* newStmtDo(Compilation& C, Stmt* body, Expr* cond) { return newStmtOf(C, STMT_DO, cond, body); }
Stmt* newStmtReturn(Compilation& C, Expr* value) { return newStmtOf(C, STMT_RETURN, value, nullptr); }
Stmt* newStmtPrint(Compilation& C, int32_t kind, Expr* args) { return newStmtOf(C, kind, args, nullptr); }

Stmt* newStmtIf(Compilation& C, Expr* cond, Stmt* thenStmt, Stmt* elseStmt) {
    Stmt* s = newStmtOf(C, STMT_IF, cond, thenStmt);
    s->stmt_else = elseStmt;
    return s;
}

Stmt* newStmtJump(Compilation& C, int32_t kind, Ident* label) {
    Stmt* s = newStmt(C, kind);
    s->label = label;
    return s;
}

Stmt* appendStmt(Compilation& C, Stmt* list, Stmt* s) {
    return appendCell(list, s, [&C](Stmt* x) {
        Stmt* cell = record<Stmt>(C, STMT_LIST);  // list cells carry no line
        cell->stmt = x;
        return cell;
    });
}

Extn* newExtnFunc(Compilation& C, Ident* name, Stmt* body) {
    Extn* e = record<Extn>(C, EXTN_FUNC);
    e->ident = name;
    e->stmt = body;
    return e;
}

Extn* appendExtn(Compilation& C, Extn* list, Extn* e) {
    return appendCell(list, e, [&C](Extn* x) {
        Extn* cell = record<Extn>(C, EXTN_LIST);
        cell->extn = x;
        return cell;
    });
}
