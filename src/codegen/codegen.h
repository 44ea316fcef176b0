// The back end's passes over the tree: declaration (with the case-and-label pass) and
// code generation into the code list.
#pragma once
#include <cstdint>

struct Extn;
struct Stmt;
struct Expr;
struct FuncRec;
struct Ident;

// The back end runs one function at a time, as soon as the parser has reduced it, so
// that the function's tree can be dropped once its code exists. Errors are held back
// until the whole program is parsed and then reported as if each pass had run over the
// whole program in turn: a parse error wins over all of them, every declaration error
// over every code generation error, and within a pass the first one met.
void compileFunction(Extn* func);
void reportDeferredErrors();  // throws the error the passes would have stopped at

// Declares a script function: its entry label, its statement and case labels, the
// annotations of its body and its frame size.
FuncRec* declareFunction(Extn* func);
void collectStmt(FuncRec* func, Stmt* s, Stmt* enclosing);

// The code of a declared function, appended to the code list.
void genFunction(Extn* func);

// A call of a name that no function has yet: its entry label, handed out now and taken
// by the function when it is defined further down. Fails (held back) when the call has
// arguments, since no script function takes any.
int32_t forwardCall(const Ident* callee, bool hasArguments);
// The entry label for a function being declared: the one its earlier calls use, if any.
int32_t takeForwardLabel(const char* name);
void genStmt(FuncRec* func, Stmt* s);
void genExpr(FuncRec* func, Expr* e);
void emitReturn(FuncRec* func, int32_t valueFlag);

// The code label a break or continue jumps to, or 0 when there is none.
int32_t breakTarget(const Stmt* s);
int32_t continueTarget(const Stmt* s);

// Block scopes of a function body; both passes open and close them alike.
void openBlock(FuncRec* func);
void closeBlock(FuncRec* func);
