// The syntax tree: Extn (top-level items), Stmt and Expr records. Every record
// starts with its kind; the fields that follow mean what the kind says. Sequences are
// chains of list cells whose first cell also points at the last one (`tail`).
#pragma once
#include <cstddef>
#include <cstdint>

#include "ground/arena.h"

struct StrEntry;
class StringPool;

struct Ident {
    const char* text;
    int32_t line;    // line counter when the identifier was scanned
    int32_t column;  // where it starts in that line
};

// EXPR_ERROR stands for an expression that a check refused while every error is collected:
// the passes take it as they find it and say nothing more about it.
enum ExprKind : int32_t {
    EXPR_IVAL, EXPR_STR, EXPR_IDENT, EXPR_COND, EXPR_BIN, EXPR_CALL, EXPR_CALL_VOID, EXPR_LIST, EXPR_ERROR,
};

// In the order of the operator instructions: opcode = ADD + operator code.
enum BinOp : int32_t {
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_LSHFT, OP_RSHFT, OP_AND, OP_OR, OP_XOR,
    OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE, OP_ANDAND, OP_OROR, OP_MINUS, OP_CMPL, OP_NOT,
};

// The text the parse-tree listing prints for an operator.
const char* binOpSymbol(int32_t op);

// Expressions and statements carry the position of the token the scanner is on when they
// are built (the parser's lookahead, or the last token of the construct).
struct Expr {
    int32_t kind;
    int32_t line;
    int32_t column;
    union {
        int32_t ival;   // EXPR_IVAL
        StrEntry* str;  // EXPR_STR
        Ident* ident;   // EXPR_IDENT
        Expr* expr1;    // EXPR_COND: condition
        int32_t op;     // EXPR_BIN
        Expr* func;     // EXPR_CALL(_VOID): the callee, an EXPR_IDENT
        Expr* expr;     // EXPR_LIST: the element
    };
    union {
        Expr* expr2;    // EXPR_COND: value if true
        Expr* left;     // EXPR_BIN: null for a unary operator
        Expr* argList;  // EXPR_CALL(_VOID): EXPR_LIST or null
        Expr* next;     // EXPR_LIST
        struct {
            int32_t line, column;
        } strAt;        // EXPR_STR: the opening quote of its first literal
    };
    union {
        Expr* expr3;    // EXPR_COND: value if false
        Expr* right;    // EXPR_BIN
        Expr* tail;     // EXPR_LIST: the last cell (first cell only)
    };
};

enum StmtKind : int32_t {
    STMT_LABEL, STMT_CASE, STMT_DEFAULT, STMT_CMPD, STMT_EXPR, STMT_IF, STMT_SWITCH, STMT_WHILE,
    STMT_DO, STMT_GOTO, STMT_CONTINUE, STMT_BREAK, STMT_RETURN, STMT_PRINT, STMT_PRINTLN,
    STMT_LIST,
};

struct Stmt {
    int32_t kind;
    int32_t line;    // not valid in STMT_LIST cells
    int32_t column;
    // Where a statement that begins with a keyword or a brace begins (0: not recorded);
    // other statements begin where their label or expression does.
    int32_t startLine;
    int32_t startColumn;
    Stmt* parent;    // innermost enclosing statement other than braces and lists
    Expr* expr;      // condition, switch value, case value, expression, return value, print arguments
    union {
        Ident* label;  // STMT_LABEL, STMT_GOTO, STMT_CONTINUE, STMT_BREAK (null: no label)
        Stmt* tail;    // STMT_LIST: the last cell (first cell only)
    };
    union {
        Stmt* stmt;     // labelled statement, case body, braces' list, loop or switch body, list element
        Stmt* stmt_if;  // STMT_IF
    };
    union {
        Stmt* stmt_else;  // STMT_IF
        Stmt* caseList;   // STMT_SWITCH: its case and default labels, in source order
        Stmt* next;       // STMT_LIST
    };
    union {
        int32_t codeLabel;  // STMT_CASE, STMT_DEFAULT
        int32_t labelBase;  // STMT_WHILE, STMT_DO: the first of their consecutive labels
        int32_t endLabel;   // STMT_SWITCH
    };
    int32_t hasDefault;  // STMT_SWITCH
    int32_t tempSlot;    // STMT_SWITCH: frame slot of the switch value
};

// Where an expression begins, as near as the tree knows: its leftmost name, or the position
// of its leftmost constant or operator. A statement begins at its keyword or brace, its
// label, or its expression.
struct TreePlace {
    int32_t line, column;
};
TreePlace exprStart(const Expr* e);
TreePlace stmtStart(const Stmt* s);

enum ExtnKind : int32_t { EXTN_FUNC, EXTN_LIST };

struct Extn {
    int32_t kind;
    union {
        Ident* ident;  // EXTN_FUNC: the function name
        Extn* extn;    // EXTN_LIST: the element
    };
    union {
        Stmt* stmt;  // EXTN_FUNC: the body, a STMT_CMPD
        Extn* next;  // EXTN_LIST
    };
    Extn* tail;      // EXTN_LIST
};

// Where the scanner is, as it reports it: the line and the column of the token matched
// last, and where the latest run of adjacent string literals starts.
struct ScanPosition {
    int32_t line = 1;  // counted from 1
    int32_t tokenColumn = 0;
    int32_t stringRunLine = 0, stringRunColumn = 0;
};

// What the grammar's actions build with. Tree records come from one arena, shared with the
// scanner's identifiers; those of a function can be dropped at once after its code is
// generated. Expressions and statements are stamped with where the scanner is.
struct TreeBuilder {
    Arena& records;
    StringPool& pool;         // literals are joined and folded in it
    const ScanPosition& at;
    const bool pascalStrings;  // every string constant then has a length limit
    Arena::Mark functionStart{};
};

void markFunctionTrees(TreeBuilder& C);    // records allocated from here on belong to functions
void releaseFunctionTree(TreeBuilder& C);  // drops every record allocated since the mark

// Records without a position need only the arena.
Ident* newIdent(Arena& records, const char* text, size_t len, int32_t line, int32_t column);

// Constructors fill kind and position (the scanner's current token) and leave the rest empty.
Expr* newExpr(TreeBuilder& C, int32_t kind);
Expr* newExprIval(TreeBuilder& C, int32_t value);
Expr* newExprStr(TreeBuilder& C, StrEntry* str);
Expr* newExprIdent(TreeBuilder& C, Ident* ident);
Expr* newExprCond(TreeBuilder& C, Expr* cond, Expr* ifTrue, Expr* ifFalse);
Expr* newExprBin(TreeBuilder& C, int32_t op, Expr* left, Expr* right);
Expr* newExprCall(TreeBuilder& C, Expr* func, Expr* argList);
Expr* appendExpr(TreeBuilder& C, Expr* list, Expr* e);

Stmt* newStmt(TreeBuilder& C, int32_t kind);
Stmt* newStmtLabel(TreeBuilder& C, Ident* label, Stmt* stmt);
Stmt* newStmtCase(TreeBuilder& C, Expr* value, Stmt* stmt);  // STMT_DEFAULT when value is null
Stmt* newStmtCmpd(TreeBuilder& C, Stmt* body);
Stmt* newStmtExpr(TreeBuilder& C, Expr* e);
Stmt* newStmtIf(TreeBuilder& C, Expr* cond, Stmt* thenStmt, Stmt* elseStmt);
Stmt* newStmtSwitch(TreeBuilder& C, Expr* value, Stmt* body);
Stmt* newStmtWhile(TreeBuilder& C, Expr* cond, Stmt* body);
Stmt* newStmtDo(TreeBuilder& C, Stmt* body, Expr* cond);
Stmt* newStmtJump(TreeBuilder& C, int32_t kind, Ident* label);  // goto, continue, break
Stmt* newStmtReturn(TreeBuilder& C, Expr* value);
Stmt* newStmtPrint(TreeBuilder& C, int32_t kind, Expr* args);   // print, println
Stmt* appendStmt(Arena& records, Stmt* list, Stmt* s);
Extn* newExtnFunc(Arena& records, Ident* name, Stmt* body);
Extn* appendExtn(Arena& records, Extn* list, Extn* e);
