// The back end's passes over the tree: declaration (with the case-and-label pass) and
// code generation into the code list.
#pragma once
#include <cstdint>

struct Extn;
struct Stmt;
struct Expr;
struct FuncRec;

// Declares every script function, numbers entry, statement and case labels, annotates
// the bodies and fixes frame sizes.
void declareFunctions(Extn* root);
void collectStmt(FuncRec* func, Stmt* s, Stmt* enclosing);

// Appends the code of every function, in source order.
void genProgram(Extn* root);
void genFunction(Extn* func);
void genStmt(FuncRec* func, Stmt* s);
void genExpr(FuncRec* func, Expr* e);
void emitReturn(FuncRec* func, int32_t valueFlag);

// The code label a break or continue jumps to, or 0 when there is none.
int32_t breakTarget(const Stmt* s);
int32_t continueTarget(const Stmt* s);

// Block scopes of a function body; both passes open and close them alike.
void openBlock(FuncRec* func);
void closeBlock(FuncRec* func);
