// Builders run by the grammar's actions: they check their operands, fold operations on
// constants, join adjacent literals and mark values that are not used. Errors go through
// semanticError with the scanner's current line.
#pragma once
#include <cstdint>

#include "parser/tree.h"

Stmt* buildExprStmt(TreeBuilder& C, Expr* e);  // e may be null: the empty statement
Expr* buildCommaList(TreeBuilder& C, Expr* list, Expr* e);
Stmt* buildReturn(TreeBuilder& C, Expr* value);
Stmt* buildCase(TreeBuilder& C, Expr* value, Stmt* stmt);  // default label when value is null
Expr* buildCall(TreeBuilder& C, Expr* callee, Expr* args);
Expr* buildString(TreeBuilder& C, StrEntry* str);
StrEntry* joinLiterals(TreeBuilder& C, StrEntry* first, StrEntry* second);
Expr* buildBinary(TreeBuilder& C, int32_t op, Expr* left, Expr* right);  // unary when left is null

// 32-bit two's complement folding of L op R; a zero divisor is "divide by zero" at `line`.
int32_t foldIntegers(int32_t op, int32_t l, int32_t r, int32_t line = 0, int32_t column = 0);
