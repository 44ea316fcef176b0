// Expression code: the operand stack machine evaluates right operands before left ones.
#include <vector>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "ground/error.h"
#include "ground/outline_recorder.h"
#include "output/code.h"
#include "output/strpool.h"
#include "parser/tree.h"

namespace {

// Each argument in turn, as genExpr would generate the list, noting which one it is.
void genArguments(CodeGen& C, FuncRec* func, Expr* args, StringTakerScope& taker) {
    int32_t i = 0;
    for (Expr* c = args; c; c = c->next) {
        taker.argument(i++);
        genExpr(C, func, c->expr);
    }
}

void genCall(CodeGen& C, FuncRec* func, Expr* e) {
    const Ident* id = e->func->ident;
    const FuncRec* script = C.globals.find(id->text);
    const BuiltinFunc* builtin = script ? nullptr : C.builtins.find(id->text);
    bool used = e->kind == EXPR_CALL;
    int32_t n = 0;
    for (Expr* c = e->argList; c; c = c->next) n++;
    C.outline.call(id->text, {id->line, id->column}, C.backEnd.functionIndex, builtin != nullptr, script || builtin, n);
    if (!script && !builtin) {  // defined further down, or nowhere
        C.code.emit(used ? CALL : VOIDCALL, forwardCall(C, id, e->argList != nullptr));
        return;
    }
    if (Expr* args = e->argList) {  // a call without arguments is never checked
        if (script) semanticError(id->line, id->column, DiagId::TooManyArguments);  // they take none
        StringTakerScope taker(C, vorn::StringUnit::Use::Argument, id->text, builtin != nullptr, id->line, id->column);
        if (builtin->variadic) {
            genArguments(C, func, args, taker);
            C.code.emit(ARGNUM, n);
        } else {
            int32_t want = int32_t(builtin->params.size());
            if (n < want) semanticError(id->line, id->column, DiagId::TooFewArguments);
            if (n > want) semanticError(id->line, id->column, DiagId::TooManyArguments);
            // A by-reference argument must name a variable; as no construct declares one,
            // a plain identifier then fails as an unknown variable in genExpr.
            Expr* arg = args;
            for (char p : builtin->params) {
                if (p == 'r' && arg->expr->kind != EXPR_IDENT) {
                    TreePlace at = exprStart(arg->expr);  // shown at the argument
                    throw makeSemanticError(id->line, id->column, DiagId::IllegalReference).shownAt(at.line, at.column);
                }
                arg = arg->next;
            }
            genArguments(C, func, args, taker);
        }
    }
    if (script) C.code.emit(used ? CALL : VOIDCALL, script->number);
    else C.code.emit(used ? FUNC : VOIDFUNC, builtin->number);
}

// A left-associative chain nests to the left as deep as it is long: its left spine is
// walked with a loop. The order is that of the recursive rule: right operand, left
// operand, operator.
void genBinaryChain(CodeGen& C, FuncRec* func, Expr* e) {
    std::vector<const Expr*> spine;
    for (Expr* x = e;; x = x->left) {
        if (x != e) C.code.emit(LINE, x->line);
        genExpr(C, func, x->right);
        spine.push_back(x);
        if (!(x->left->kind == EXPR_BIN && x->left->left)) {
            genExpr(C, func, x->left);
            break;
        }
    }
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) C.code.emit(ADD + (*it)->op, 0);
}

}  // namespace

namespace {

void genExpression(CodeGen& C, FuncRec* func, Expr* e) {
    CodeList& code = C.code;
    if (e->kind != EXPR_LIST) code.emit(LINE, e->line);
    switch (e->kind) {
        case EXPR_IVAL:
            code.emit(INT, e->ival);
            break;
        case EXPR_STR:
            // The pool may still change ahead of this entry: the linker puts in its offset.
            code.emit(STR, int32_t(e->str->seq));
            if (C.strings) noteStringUnit(C, e);
            break;
        case EXPR_IDENT: {
            // Nothing in the language declares a variable.
            const Ident* id = e->ident;
            semanticError(id->line, id->column, DiagId::VariableNotFound, id->text);
        }
        case EXPR_COND: {
            genExpr(C, func, e->expr1);
            int32_t l1 = code.newLabel();
            code.emit(JMPF, l1);
            genExpr(C, func, e->expr2);
            int32_t l2 = code.newLabel();
            code.emit(JMP, l2);
            code.emit(LABEL, l1);
            genExpr(C, func, e->expr3);
            code.emit(LABEL, l2);
            break;
        }
        case EXPR_BIN:
            if (e->left) {
                genBinaryChain(C, func, e);
            } else {
                genExpr(C, func, e->right);
                code.emit(ADD + e->op, 0);
            }
            break;
        case EXPR_CALL:
        case EXPR_CALL_VOID:
            genCall(C, func, e);
            break;
        case EXPR_LIST:
            for (Expr* c = e; c; c = c->next) genExpr(C, func, c->expr);
            break;
    }
}

}  // namespace

void genExpr(CodeGen& C, FuncRec* func, Expr* e) {
    if (e) keepingErrors(C, [&] { genExpression(C, func, e); });
}
