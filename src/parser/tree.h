// The syntax tree: Extn (top-level items), Stmt, Expr and Decl records. Every record
// starts with its kind; the fields that follow mean what the kind says. Sequences are
// chains of list cells whose first cell also points at the last one (`tail`).
#pragma once
#include <cstddef>
#include <cstdint>

struct StrEntry;

struct Ident {
    const char* text;
    int32_t line;  // line counter when the identifier was scanned
};

enum ExprKind : int32_t {
    EXPR_IVAL, EXPR_FVAL, EXPR_STR, EXPR_IDENT, EXPR_REF, EXPR_COND, EXPR_BIN, EXPR_ASGN,
    EXPR_ASGN_VOID, EXPR_POST, EXPR_POST_VOID, EXPR_CALL, EXPR_CALL_VOID, EXPR_NEWARRAY,
    EXPR_ARRAY, EXPR_LIST,
};

// In the order of the operator instructions: opcode = ADD + operator code.
enum BinOp : int32_t {
    OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_LSHFT, OP_RSHFT, OP_AND, OP_OR, OP_XOR,
    OP_EQ, OP_NE, OP_LT, OP_LE, OP_GT, OP_GE, OP_ANDAND, OP_OROR, OP_MINUS, OP_CMPL, OP_NOT,
};

// The text the parse-tree listing prints for an operator.
const char* binOpSymbol(int32_t op);

struct Expr {
    int32_t kind;
    int32_t line;
    union {
        int32_t ival;   // EXPR_IVAL
        float fval;     // EXPR_FVAL
        StrEntry* str;  // EXPR_STR
        Ident* ident;   // EXPR_IDENT, EXPR_REF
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
    };
    union {
        Expr* expr3;    // EXPR_COND: value if false
        Expr* right;    // EXPR_BIN
        Expr* tail;     // EXPR_LIST: the last cell (first cell only)
    };
};

enum StmtKind : int32_t {
    STMT_LABEL, STMT_CASE, STMT_DEFAULT, STMT_CMPD, STMT_EXPR, STMT_IF, STMT_SWITCH, STMT_WHILE,
    STMT_DO, STMT_FOR, STMT_GOTO, STMT_CONTINUE, STMT_BREAK, STMT_RETURN, STMT_KIND_14,
    STMT_KIND_15, STMT_PRINT, STMT_PRINTLN, STMT_LIST,
};

struct Stmt {
    int32_t kind;
    int32_t line;    // not valid in STMT_LIST cells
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

struct Decl;

enum ExtnKind : int32_t { EXTN_DECLVARINIT, EXTN_FUNC, EXTN_LIST };

struct Extn {
    int32_t kind;
    union {
        Ident* ident;  // EXTN_FUNC: the function name
        Extn* extn;    // EXTN_LIST: the element
    };
    union {
        Decl* prmList;  // EXTN_FUNC: always null for a script function
        Extn* next;     // EXTN_LIST
    };
    union {
        Stmt* stmt;  // EXTN_FUNC: the body, a STMT_CMPD
        Extn* tail;  // EXTN_LIST
    };
};

enum DeclKind : int32_t { DECL_VARVAL, DECL_VARREF, DECL_LIST };

struct Decl {
    int32_t kind;
    union {
        Ident* ident;  // DECL_VARVAL, DECL_VARREF (null for built-in parameters)
        Decl* decl;    // DECL_LIST: the element
    };
    Decl* next;  // DECL_LIST
    Decl* tail;  // DECL_LIST
};

// A parameter list that takes any number of arguments.
Decl* const VARIADIC_PARAMS = reinterpret_cast<Decl*>(intptr_t(-1));

// Tree records come from an arena; those of a function's body can be dropped at once
// after its code is generated. Permanent copies serve what must last the whole run.
void* allocRecord(size_t size);
char* copyText(const char* text, size_t len);  // NUL-terminated copy
char* copyPermanentText(const char* text, size_t len);
void markFunctionTrees();    // records allocated from here on belong to functions
void releaseFunctionTree();  // drops every record allocated since the mark

Ident* newIdent(const char* text, size_t len, int32_t line);

// Constructors fill kind and line (the scanner's current line) and leave the rest empty.
Expr* newExpr(int32_t kind);
Expr* newExprIval(int32_t value);
Expr* newExprStr(StrEntry* str);
Expr* newExprIdent(Ident* ident);
Expr* newExprCond(Expr* cond, Expr* ifTrue, Expr* ifFalse);
Expr* newExprBin(int32_t op, Expr* left, Expr* right);
Expr* newExprCall(Expr* func, Expr* argList);
Expr* appendExpr(Expr* list, Expr* e);

Stmt* newStmt(int32_t kind);
Stmt* newStmtLabel(Ident* label, Stmt* stmt);
Stmt* newStmtCase(Expr* value, Stmt* stmt);  // STMT_DEFAULT when value is null
Stmt* newStmtCmpd(Stmt* body);
Stmt* newStmtExpr(Expr* e);
Stmt* newStmtIf(Expr* cond, Stmt* thenStmt, Stmt* elseStmt);
Stmt* newStmtSwitch(Expr* value, Stmt* body);
Stmt* newStmtWhile(Expr* cond, Stmt* body);
Stmt* newStmtDo(Stmt* body, Expr* cond);
Stmt* newStmtJump(int32_t kind, Ident* label);  // goto, continue, break
Stmt* newStmtReturn(Expr* value);
Stmt* newStmtPrint(int32_t kind, Expr* args);   // print, println
Stmt* appendStmt(Stmt* list, Stmt* s);

Extn* newExtnFunc(Ident* name, Stmt* body);
Extn* appendExtn(Extn* list, Extn* e);

Decl* newDecl(int32_t kind);
Decl* appendDecl(Decl* list, Decl* d);
