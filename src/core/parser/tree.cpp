/*
 * Builds the syntax tree's records out of one arena: each Expr, Stmt and Extn comes back
 * zero-filled with its kind set, and Expr and Stmt records made through a TreeBuilder also carry
 * the scanner's current line and token column. Sequences are chains of list cells that appendCell
 * extends in one step through the first cell's tail. exprStart and stmtStart walk back to where a
 * construct begins, for placing errors. releaseFunctionTree cuts the arena back to the mark
 * markFunctionTrees last took, so the mark must be taken before a function's records are.
 */
#include "parser/tree.h"

#include <cstring>


namespace {

template <typename T>
T* record(Arena& records, int32_t kind) {
    T* r = static_cast<T*>(records.take(sizeof(T)));
    // Zero-filling leaves every pointer null and every field 0, so each constructor sets only what
    // its kind uses; stmtStart reads a startLine of 0 as no recorded start.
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
    // The first append returns the new cell itself as the list, its tail naming itself.
    if (!list) return cell;
    // Only the first cell's tail is kept current. Appending c to a list of a then b sets b's next
    // and the first cell's tail to c; c's own tail keeps the old last cell and is never read.
    cell->tail = list->tail;
    list->tail->next = cell;
    list->tail = cell;
    return list;
}

}  // namespace

// Tree records of the function being parsed come from one arena, which is cut back once
// the function's code exists (unless the whole tree is listed at the end).
void markFunctionTrees(TreeBuilder& C) { C.functionStart = C.records.mark(); }
void releaseFunctionTree(TreeBuilder& C) { C.records.release(C.functionStart); }

TreePlace exprStart(const Expr* e) {
    // Follows leftmost operands: for a - b * c it goes from the '-' node to a. A unary operator
    // has no left operand, so its own stamped position is the start.
    for (;;) {
        switch (e->kind) {
            case EXPR_LIST: e = e->expr; continue;
            case EXPR_COND: e = e->expr1; continue;
            case EXPR_BIN:
                if (!e->left) return {e->line, e->column};
                e = e->left;
                continue;
            case EXPR_CALL:
            // A call starts at its callee's name, taken from the identifier record, not at the
            // call's stamped position, which is that of a later token.
            case EXPR_CALL_VOID: return {e->func->ident->line, e->func->ident->column};
            case EXPR_IDENT: return {e->ident->line, e->ident->column};
            default: return {e->line, e->column};
        }
    }
}

TreePlace stmtStart(const Stmt* s) {
    // Statements that set startLine begin there; the others fall back to their label, their
    // expression, or their stamped position.
    if (s->startLine) return {s->startLine, s->startColumn};
    if (s->kind == STMT_LABEL) return {s->label->line, s->label->column};
    if (s->kind == STMT_EXPR && s->expr) return exprStart(s->expr);
    return {s->line, s->column};
}

const char* binOpSymbol(int32_t op) {
    static const char* const symbols[] = {"+",  "-",  "*", "/",  "%",  "<<", ">>",
                                          "&",  "|",  "^", "==", "!=", "<",  "<=",
                                          ">",  ">=", "&&", "||", "-", "~",  "!"};
    // The table is indexed by BinOp, so its 21 entries follow the enum's order; codes outside 0 to
    // OP_NOT print "?".
    return op >= 0 && op <= OP_NOT ? symbols[op] : "?";
}

Ident* newIdent(Arena& records, const char* text, size_t len, int32_t line, int32_t column) {
    Ident* id = static_cast<Ident*>(records.take(sizeof(Ident)));
    // The text is copied into the arena with a trailing NUL, so the identifier lives as long as
    // the arena keeps it, whatever becomes of the scanner's buffer.
    char* copy = static_cast<char*>(records.take(len + 1));
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    id->text = copy;
    id->line = line;
    id->column = column;
    return id;
}

// Expressions and statements carry the position the scanner is on when they are built.
template <typename T>
T* lineRecord(TreeBuilder& C, int32_t kind) {
    T* r = record<T>(C.records, kind);
    r->line = C.at.line;
    r->column = C.at.tokenColumn;
    return r;
}

Expr* newExpr(TreeBuilder& C, int32_t kind) { return lineRecord<Expr>(C, kind); }

Expr* newExprIval(TreeBuilder& C, int32_t value) {
    Expr* e = newExpr(C, EXPR_IVAL);
    e->ival = value;
    return e;
}

Expr* newExprStr(TreeBuilder& C, StrEntry* str) {
    Expr* e = newExpr(C, EXPR_STR);
    e->str = str;
    // The parser has read past the run of literals, but not into another one.
    e->strAt.line = C.at.stringRunLine;
    e->strAt.column = C.at.stringRunColumn;
    return e;
}

Expr* newExprIdent(TreeBuilder& C, Ident* ident) {
    Expr* e = newExpr(C, EXPR_IDENT);
    e->ident = ident;
    return e;
}

Expr* newExprCond(TreeBuilder& C, Expr* cond, Expr* ifTrue, Expr* ifFalse) {
    Expr* e = newExpr(C, EXPR_COND);
    e->expr1 = cond;
    e->expr2 = ifTrue;
    e->expr3 = ifFalse;
    return e;
}

Expr* newExprBin(TreeBuilder& C, int32_t op, Expr* left, Expr* right) {
    Expr* e = newExpr(C, EXPR_BIN);
    e->op = op;
    e->left = left;
    e->right = right;
    return e;
}

Expr* newExprCall(TreeBuilder& C, Expr* func, Expr* argList) {
    Expr* e = newExpr(C, EXPR_CALL);
    e->func = func;
    e->argList = argList;
    return e;
}

Expr* appendExpr(TreeBuilder& C, Expr* list, Expr* e) {
    // Each list cell is stamped with the scanner's position when it is appended.
    return appendCell(list, e, [&C](Expr* x) {
        Expr* cell = newExpr(C, EXPR_LIST);
        cell->expr = x;
        return cell;
    });
}

Stmt* newStmt(TreeBuilder& C, int32_t kind) { return lineRecord<Stmt>(C, kind); }

namespace {
// Most statements hold an expression, a statement, or both.
Stmt* newStmtOf(TreeBuilder& C, int32_t kind, Expr* expr, Stmt* stmt) {
    Stmt* s = newStmt(C, kind);
    s->expr = expr;
    s->stmt = stmt;
    return s;
}
}  // namespace

Stmt* newStmtLabel(TreeBuilder& C, Ident* label, Stmt* stmt) {
    Stmt* s = newStmtOf(C, STMT_LABEL, nullptr, stmt);
    s->label = label;
    return s;
}

Stmt* newStmtCase(TreeBuilder& C, Expr* value, Stmt* stmt) { return newStmtOf(C, value ? STMT_CASE : STMT_DEFAULT, value, stmt); }
Stmt* newStmtCmpd(TreeBuilder& C, Stmt* body) { return newStmtOf(C, STMT_CMPD, nullptr, body); }
Stmt* newStmtExpr(TreeBuilder& C, Expr* e) { return newStmtOf(C, STMT_EXPR, e, nullptr); }
Stmt* newStmtSwitch(TreeBuilder& C, Expr* value, Stmt* body) { return newStmtOf(C, STMT_SWITCH, value, body); }
Stmt* newStmtWhile(TreeBuilder& C, Expr* cond, Stmt* body) { return newStmtOf(C, STMT_WHILE, cond, body); }
// The argument order differs from the record's: the condition goes to expr and the body to stmt,
// as for while.
Stmt* newStmtDo(TreeBuilder& C, Stmt* body, Expr* cond) { return newStmtOf(C, STMT_DO, cond, body); }
Stmt* newStmtReturn(TreeBuilder& C, Expr* value) { return newStmtOf(C, STMT_RETURN, value, nullptr); }
Stmt* newStmtPrint(TreeBuilder& C, int32_t kind, Expr* args) { return newStmtOf(C, kind, args, nullptr); }

Stmt* newStmtIf(TreeBuilder& C, Expr* cond, Stmt* thenStmt, Stmt* elseStmt) {
    Stmt* s = newStmtOf(C, STMT_IF, cond, thenStmt);
    // The else branch is null when there is none, left so by the zero-fill.
    s->stmt_else = elseStmt;
    return s;
}

Stmt* newStmtJump(TreeBuilder& C, int32_t kind, Ident* label) {
    Stmt* s = newStmt(C, kind);
    s->label = label;
    return s;
}

Stmt* appendStmt(Arena& records, Stmt* list, Stmt* s) {
    return appendCell(list, s, [&records](Stmt* x) {
        Stmt* cell = record<Stmt>(records, STMT_LIST);  // list cells carry no line
        cell->stmt = x;
        return cell;
    });
}

Extn* newExtnFunc(Arena& records, Ident* name, Stmt* body) {
    Extn* e = record<Extn>(records, EXTN_FUNC);
    e->ident = name;
    e->stmt = body;
    return e;
}

Extn* appendExtn(Arena& records, Extn* list, Extn* e) {
    return appendCell(list, e, [&records](Extn* x) {
        // Top-level list cells, like statement list cells, take no position and need only the
        // arena.
        Extn* cell = record<Extn>(records, EXTN_LIST);
        cell->extn = x;
        return cell;
    });
}
