// Builders run by the grammar's actions: they check their operands, fold operations on
// constants, join adjacent literals and mark values that are not used. Errors go through
// semanticError with the scanner's current line.
#pragma once
#include <cstdint>

#include "parser/tree.h"

Stmt* buildExprStmt(Expr* e);             // e may be null: the empty statement
Expr* buildCommaList(Expr* list, Expr* e);
Stmt* buildReturn(Expr* value);
Stmt* buildCase(Expr* value, Stmt* stmt);  // default label when value is null
Expr* buildCall(Expr* callee, Expr* args);
Expr* buildString(StrEntry* str);
StrEntry* joinLiterals(StrEntry* first, StrEntry* second);
Expr* buildBinary(int32_t op, Expr* left, Expr* right);  // unary when left is null

// 32-bit two's complement folding of L op R; fails on a zero divisor.
int32_t foldIntegers(int32_t op, int32_t l, int32_t r);
