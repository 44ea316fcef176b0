// Statement code: control flow through code labels, the switch dispatch, returns.
#include <cstring>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "parser/tree.h"

namespace {

// A loop's labels are taken one after another from labelBase; its break label is the one placed
// after the loop: the second for a while loop, the third for a do loop.
int32_t breakLabelOf(const Stmt* s) {
    switch (s->kind) {
        case STMT_SWITCH: return s->endLabel;
        case STMT_WHILE: return s->labelBase + 1;
        case STMT_DO: return s->labelBase + 2;
        default: return 0;
    }
}

// Continue goes to the loop's first label: before the condition of a while loop, at the top of a
// do loop's body.
int32_t continueLabelOf(const Stmt* s) {
    return s->kind == STMT_WHILE || s->kind == STMT_DO ? s->labelBase : 0;
}

// Walks the enclosing statements outward. Without a label the first statement that has
// a target wins; with one, only statements labelled with that name count, and the
// target is that of the statement they label.
int32_t jumpTarget(const Stmt* s, int32_t (*labelOf)(const Stmt*)) {
    // For "outer: while (c) switch (x) { case 1: break outer; }" the walk passes the case and the
    // switch, reaches the label and takes the while loop's break label; unlabelled, the switch's
    // end would win.
    for (const Stmt* p = s->parent; p; p = p->parent) {
        int32_t t = 0;
        if (!s->label) t = labelOf(p);
        else if (p->kind == STMT_LABEL && std::strcmp(p->label->text, s->label->text) == 0) t = labelOf(p->stmt);
        if (t) return t;
    }
    return 0;
}

bool endsInReturn() {
    uint8_t op = lastInstr().op;
    return op == RET || op == RET0;
}

// 1 when the returned expression leaves a value: its last element, unless conditional.
int32_t returnValueFlag(const Expr* e) {
    // For a list whose last element is a call, the flag is 1; a void call or a conditional gives
    // 0.
    if (!e) return 0;
    while (e->kind == EXPR_LIST) e = e->tail->expr;
    switch (e->kind) {
        case EXPR_IVAL:
        case EXPR_STR:
        case EXPR_BIN:
        case EXPR_CALL: return 1;
        default: return 0;
    }
}

void genIf(FuncRec* func, Stmt* s) {
    genExpr(func, s->expr);
    int32_t l1 = newLabel();
    emitCode(JMPF, l1);
    genStmt(func, s->stmt_if);
    if (!s->stmt_else) {
        emitCode(LABEL, l1);
        return;
    }
    // Control never falls out of a branch that ends in a return, so the else follows l1 with no
    // jump after the then-branch.
    if (endsInReturn()) {  // nothing to jump over
        emitCode(LABEL, l1);
        genStmt(func, s->stmt_else);
        return;
    }
    int32_t l2 = newLabel();
    emitCode(JMP, l2);
    emitCode(LABEL, l1);
    genStmt(func, s->stmt_else);
    emitCode(LABEL, l2);
}

// Every case value is tested in source order before control goes to the default label.
void genSwitch(FuncRec* func, Stmt* s) {
    genExpr(func, s->expr);
    // The value is kept in the slot the declaration pass gave this switch, then pushed again for
    // each case test.
    emitCode(LOAD, s->tempSlot);
    // Set before the body is generated, so breaks inside it resolve to it through breakTarget.
    s->endLabel = newLabel();
    int32_t dflt = 0;
    for (Stmt* c = s->caseList; c; c = c->next) {
        if (c->stmt->kind == STMT_DEFAULT) {
            dflt = c->stmt->codeLabel;
            continue;
        }
        emitCode(VAR, s->tempSlot);
        genExpr(func, c->stmt->expr);
        emitCode(NE, 0);
        // Equal values make NE false, so JMPF enters that case: "case 1" gives VAR slot, INT 1,
        // NE, JMPF to its label.
        emitCode(JMPF, c->stmt->codeLabel);
    }
    // A default anywhere in the body is tried only after every case.
    emitCode(JMP, dflt ? dflt : s->endLabel);
    genStmt(func, s->stmt);
    // A final jump to the end label would jump to the next instruction: it becomes a
    // label that nothing uses and takes no bytes.
    Instr last = lastInstr();
    if (last.op == JMP && last.operand == s->endLabel) replaceLastInstr(LABEL, 0, 0);
    emitCode(LABEL, s->endLabel);
}

void genJump(FuncRec* func, Stmt* s) {
    if (s->kind == STMT_GOTO) {
        // The table was filled by the declaration pass, so a goto may jump forward to a label
        // further down.
        auto it = func->labels->find(s->label->text);
        if (it == func->labels->end()) semanticError(s->label->line, quoteName(s->label) + " label not defined");
        emitCode(JMP, it->second);
        return;
    }
    bool isBreak = s->kind == STMT_BREAK;
    int32_t target = isBreak ? breakTarget(s) : continueTarget(s);
    if (!target) {
        // A labelled break or continue whose label is missing or marks no loop or switch reports
        // the label, not the placement.
        if (s->label) semanticError(s->line, quoteName(s->label) + " label not defined");
        semanticError(s->line, isBreak ? "break statement not within loop or switch"
                                       : "continue statement not within loop");
    }
    emitCode(JMP, target);
}

}  // namespace

int32_t breakTarget(const Stmt* s) { return jumpTarget(s, breakLabelOf); }
int32_t continueTarget(const Stmt* s) { return jumpTarget(s, continueLabelOf); }

// The operand is the frame size plus 1 when a value is returned: a frame of 2 returning a value
// gives RET 3.
void emitReturn(FuncRec* func, int32_t valueFlag) { emitCode(RET, func->frameSize + valueFlag); }

void genStmt(FuncRec* func, Stmt* s) {
    if (!s) return;
    switch (s->kind) {
        case STMT_LABEL:
            // collectStmt entered each label of this function before code generation ran.
            emitCode(LABEL, func->labels->at(s->label->text));
            genStmt(func, s->stmt);
            break;
        case STMT_CASE:
        case STMT_DEFAULT:
            emitCode(LABEL, s->codeLabel);
            genStmt(func, s->stmt);
            break;
        case STMT_CMPD:
            openBlock(func);
            // The function's outermost block reserves the frame.
            if (func->scope->depth == 0 && func->frameSize > 0) emitCode(SP, func->frameSize);
            genStmt(func, s->stmt);
            closeBlock(func);
            break;
        case STMT_EXPR:
            genExpr(func, s->expr);
            break;
        case STMT_IF:
            genIf(func, s);
            break;
        case STMT_SWITCH:
            genSwitch(func, s);
            break;
        case STMT_WHILE: {
            int32_t l1 = newLabel(), l2 = newLabel();
            // labelBase is set before the body so that break and continue inside it find the
            // loop's labels.
            s->labelBase = l1;
            emitCode(LABEL, l1);
            genExpr(func, s->expr);
            emitCode(JMPF, l2);
            genStmt(func, s->stmt);
            emitCode(JMP, l1);
            emitCode(LABEL, l2);
            break;
        }
        case STMT_DO: {
            int32_t l1 = newLabel(), l2 = newLabel(), l3 = newLabel();
            s->labelBase = l1;
            emitCode(LABEL, l1);
            genStmt(func, s->stmt);
            genExpr(func, s->expr);
            emitCode(JMPF, l2);
            emitCode(JMP, l1);
            emitCode(LABEL, l2);
            emitCode(LABEL, l3);
            break;
        }
        case STMT_GOTO:
        case STMT_CONTINUE:
        case STMT_BREAK:
            genJump(func, s);
            break;
        case STMT_RETURN:
            genExpr(func, s->expr);
            emitReturn(func, returnValueFlag(s->expr));
            break;
        case STMT_PRINT:
        case STMT_PRINTLN:
            for (Expr* c = s->expr; c; c = c->next) {
                genExpr(func, c->expr);
                emitCode(PRINT, 0);
            }
            // The final item's PRINT becomes PRINTLN, ending the line after it.
            if (s->kind == STMT_PRINTLN) replaceLastInstr(PRINTLN, 0, 1);
            break;
        case STMT_LIST:
            for (Stmt* c = s; c; c = c->next) genStmt(func, c->stmt);
            break;
        default:
            break;
    }
}
