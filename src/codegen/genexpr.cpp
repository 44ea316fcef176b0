// Expression code: the operand stack machine evaluates right operands before left ones.
#include <vector>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "output/strpool.h"
#include "parser/tree.h"

namespace {

void genCall(FuncRec* func, Expr* e) {
    const Ident* id = e->func->ident;
    FuncRec* callee = findFunction(id->text);
    bool used = e->kind == EXPR_CALL;
    if (!callee) {  // defined further down, or nowhere
        emitCode(used ? CALL : VOIDCALL, forwardCall(id, e->argList != nullptr));
        return;
    }
    if (Expr* args = e->argList) {  // a call without arguments is never checked
        int32_t n = 0;
        for (Expr* c = args; c; c = c->next) n++;
        if (callee->params == VARIADIC_PARAMS) {
            genExpr(func, args);
            emitCode(ARGNUM, n);
        } else {
            if (n < callee->paramCount) semanticError(id->line, "too few arguments");
            if (n > callee->paramCount) semanticError(id->line, "too many arguments");
            // A by-reference argument must name a variable; as no construct declares one,
            // a plain identifier then fails as an unknown variable in genExpr.
            Expr* arg = args;
            for (Decl* p = callee->params; p; p = p->next, arg = arg->next)
                if (p->decl->kind == DECL_VARREF && arg->expr->kind != EXPR_IDENT)
                    semanticError(id->line, "illegal reference");
            genExpr(func, args);
        }
    }
    if (callee->funcKind == FUNC_SCRIPT) emitCode(used ? CALL : VOIDCALL, callee->number);
    else emitCode(used ? FUNC : VOIDFUNC, callee->number);
}

// A left-associative chain nests to the left as deep as it is long: its left spine is
// walked with a loop. The order is that of the recursive rule: right operand, left
// operand, operator.
void genBinaryChain(FuncRec* func, Expr* e) {
    std::vector<const Expr*> spine;
    for (Expr* x = e;; x = x->left) {
        if (x != e) emitCode(LINE, x->line);
        genExpr(func, x->right);
        spine.push_back(x);
        if (!(x->left->kind == EXPR_BIN && x->left->left)) {
            genExpr(func, x->left);
            break;
        }
    }
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) emitCode(ADD + (*it)->op, 0);
}

}  // namespace

void genExpr(FuncRec* func, Expr* e) {
    if (!e) return;
    if (e->kind != EXPR_LIST) emitCode(LINE, e->line);
    switch (e->kind) {
        case EXPR_IVAL:
            emitCode(INT, e->ival);
            break;
        case EXPR_STR:
            // The pool may still change ahead of this entry: the linker puts in its offset.
            emitCode(STR, int32_t(e->str->seq));
            break;
        case EXPR_IDENT:
        case EXPR_REF:
            // Nothing in the language declares a variable.
            semanticError(e->ident->line, quoteName(e->ident) + " variable not found");
        case EXPR_COND: {
            genExpr(func, e->expr1);
            int32_t l1 = newLabel();
            emitCode(JMPF, l1);
            genExpr(func, e->expr2);
            int32_t l2 = newLabel();
            emitCode(JMP, l2);
            emitCode(LABEL, l1);
            genExpr(func, e->expr3);
            emitCode(LABEL, l2);
            break;
        }
        case EXPR_BIN:
            if (e->left) {
                genBinaryChain(func, e);
            } else {
                genExpr(func, e->right);
                emitCode(ADD + e->op, 0);
            }
            break;
        case EXPR_CALL:
        case EXPR_CALL_VOID:
            genCall(func, e);
            break;
        case EXPR_LIST:
            for (Expr* c = e; c; c = c->next) genExpr(func, c->expr);
            break;
        default:
            break;
    }
}
