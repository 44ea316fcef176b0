/*
 * Builds syntax-tree records. Each record comes zero-filled from the tree arena through
 * allocRecord and gets its kind; expressions and statements also get the scanner's current line.
 * List cells are appended in constant time through the first cell's tail. markFunctionTrees notes
 * the arena position and releaseFunctionTree cuts the arena back to it, dropping every record and
 * copyText string taken since; only copyPermanentText uses the arena that is never cut back.
 */
#include "parser/tree.h"

#include "parser/arena.h"

#include <cstring>

#include "scanner/scanner.h"

namespace {

// Tree records of the function being parsed come from one arena, which is cut back once
// the function's code exists (unless the whole tree is listed at the end). What must
// outlive a function (string constants, names, built-in parameter lists) comes from a
// second arena that is never cut back.
Arena treeArena;
Arena permanentArena;

Arena::Mark functionStart;

template <typename T>
T* record(int32_t kind) {
    // Zero-filling leaves every union field null or 0, so constructors set only what their kind
    // uses, and fields such as a list cell's line stay 0.
    T* r = static_cast<T*>(allocRecord(sizeof(T)));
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
    // Only the first cell's tail is kept current; a later cell holds the previous last cell there.
    // Appending A, B, C leaves A.tail = C, B.tail = A, C.tail = B.
    cell->tail = list->tail;
    list->tail->next = cell;
    list->tail = cell;
    return list;
}

}  // namespace

// Every record, the string pool's StrEntry records included, comes from the arena that
// releaseFunctionTree cuts back.
void* allocRecord(size_t size) { return treeArena.take(size); }

namespace {
char* copyInto(char* p, const char* text, size_t len) {
    std::memcpy(p, text, len);
    p[len] = '\0';
    return p;
}
}  // namespace

char* copyText(const char* text, size_t len) {
    return copyInto(static_cast<char*>(allocRecord(len + 1)), text, len);
}

char* copyPermanentText(const char* text, size_t len) {
    return copyInto(static_cast<char*>(permanentArena.take(len + 1)), text, len);
}

void markFunctionTrees() { functionStart = treeArena.mark(); }
// Records taken before the mark survive; the arena re-enters the marked block at its marked fill,
// and blocks after it stay for reuse.
void releaseFunctionTree() { treeArena.release(functionStart); }

const char* binOpSymbol(int32_t op) {
    static const char* const symbols[] = {"+",  "-",  "*", "/",  "%",  "<<", ">>",
                                          "&",  "|",  "^", "==", "!=", "<",  "<=",
                                          ">",  ">=", "&&", "||", "-", "~",  "!"};
    // Valid codes run from OP_ADD (0) to OP_NOT (20), one text each; OP_MINUS prints "-" like
    // OP_SUB, and any other code prints "?".
    return op >= 0 && op <= OP_NOT ? symbols[op] : "?";
}

Ident* newIdent(const char* text, size_t len, int32_t line) {
    Ident* id = static_cast<Ident*>(allocRecord(sizeof(Ident)));
    // The text lives in the tree arena, so an identifier made after the mark goes away with
    // releaseFunctionTree.
    id->text = copyText(text, len);
    id->line = line;
    return id;
}

// Expressions and statements carry the line the scanner is on when they are built.
template <typename T>
T* lineRecord(int32_t kind) {
    T* r = record<T>(kind);
    // LineNumber is read when the record is built, not taken from any operand.
    r->line = LineNumber;
    return r;
}

Expr* newExpr(int32_t kind) { return lineRecord<Expr>(kind); }

Expr* newExprIval(int32_t value) {
    Expr* e = newExpr(EXPR_IVAL);
    e->ival = value;
    return e;
}

Expr* newExprStr(StrEntry* str) {
    Expr* e = newExpr(EXPR_STR);
    e->str = str;
    return e;
}

Expr* newExprIdent(Ident* ident) {
    Expr* e = newExpr(EXPR_IDENT);
    e->ident = ident;
    return e;
}

Expr* newExprCond(Expr* cond, Expr* ifTrue, Expr* ifFalse) {
    Expr* e = newExpr(EXPR_COND);
    e->expr1 = cond;
    e->expr2 = ifTrue;
    e->expr3 = ifFalse;
    return e;
}

Expr* newExprBin(int32_t op, Expr* left, Expr* right) {
    Expr* e = newExpr(EXPR_BIN);
    e->op = op;
    e->left = left;
    e->right = right;
    return e;
}

Expr* newExprCall(Expr* func, Expr* argList) {
    Expr* e = newExpr(EXPR_CALL);
    e->func = func;
    e->argList = argList;
    return e;
}

Expr* appendExpr(Expr* list, Expr* e) {
    return appendCell(list, e, [](Expr* x) {
        Expr* cell = newExpr(EXPR_LIST);
        cell->expr = x;
        return cell;
    });
}

Stmt* newStmt(int32_t kind) { return lineRecord<Stmt>(kind); }

namespace {
// Most statements hold an expression, a statement, or both.
Stmt* newStmtOf(int32_t kind, Expr* expr, Stmt* stmt) {
    Stmt* s = newStmt(kind);
    s->expr = expr;
    s->stmt = stmt;
    return s;
}
}  // namespace

Stmt* newStmtLabel(Ident* label, Stmt* stmt) {
    Stmt* s = newStmtOf(STMT_LABEL, nullptr, stmt);
    s->label = label;
    return s;
}

// A null value makes a default label with no expression.
Stmt* newStmtCase(Expr* value, Stmt* stmt) { return newStmtOf(value ? STMT_CASE : STMT_DEFAULT, value, stmt); }
Stmt* newStmtCmpd(Stmt* body) { return newStmtOf(STMT_CMPD, nullptr, body); }
Stmt* newStmtExpr(Expr* e) { return newStmtOf(STMT_EXPR, e, nullptr); }
Stmt* newStmtSwitch(Expr* value, Stmt* body) { return newStmtOf(STMT_SWITCH, value, body); }
Stmt* newStmtWhile(Expr* cond, Stmt* body) { return newStmtOf(STMT_WHILE, cond, body); }
// The body comes first among the arguments but goes to stmt, and the condition goes to expr, as
// for while.
Stmt* newStmtDo(Stmt* body, Expr* cond) { return newStmtOf(STMT_DO, cond, body); }
Stmt* newStmtReturn(Expr* value) { return newStmtOf(STMT_RETURN, value, nullptr); }
Stmt* newStmtPrint(int32_t kind, Expr* args) { return newStmtOf(kind, args, nullptr); }

Stmt* newStmtIf(Expr* cond, Stmt* thenStmt, Stmt* elseStmt) {
    Stmt* s = newStmtOf(STMT_IF, cond, thenStmt);
    s->stmt_else = elseStmt;
    return s;
}

Stmt* newStmtJump(int32_t kind, Ident* label) {
    Stmt* s = newStmt(kind);
    s->label = label;
    return s;
}

Stmt* appendStmt(Stmt* list, Stmt* s) {
    return appendCell(list, s, [](Stmt* x) {
        Stmt* cell = record<Stmt>(STMT_LIST);  // list cells carry no line
        cell->stmt = x;
        return cell;
    });
}

Extn* newExtnFunc(Ident* name, Stmt* body) {
    Extn* e = record<Extn>(EXTN_FUNC);
    e->ident = name;
    e->prmList = nullptr;
    e->stmt = body;
    return e;
}

Extn* appendExtn(Extn* list, Extn* e) {
    return appendCell(list, e, [](Extn* x) {
        Extn* cell = record<Extn>(EXTN_LIST);
        cell->extn = x;
        return cell;
    });
}

// Declarations have no line field, so only the kind is set.
Decl* newDecl(int32_t kind) { return record<Decl>(kind); }

Decl* appendDecl(Decl* list, Decl* d) {
    return appendCell(list, d, [](Decl* x) {
        Decl* cell = record<Decl>(DECL_LIST);
        cell->decl = x;
        return cell;
    });
}
