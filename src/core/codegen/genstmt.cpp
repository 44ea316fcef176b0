// Statement code: control flow through code labels, the switch dispatch, returns.
#include <cstring>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "ground/error.h"
#include "output/code.h"
#include "parser/tree.h"

namespace {

int32_t breakLabelOf(const Stmt* s) {
    switch (s->kind) {
        case STMT_SWITCH: return s->endLabel;
        case STMT_WHILE: return s->labelBase + 1;
        case STMT_DO: return s->labelBase + 2;
        default: return 0;
    }
}

int32_t continueLabelOf(const Stmt* s) {
    return s->kind == STMT_WHILE || s->kind == STMT_DO ? s->labelBase : 0;
}

// Walks the enclosing statements outward. Without a label the first statement that has
// a target wins; with one, only statements labelled with that name count, and the
// target is that of the statement they label.
int32_t jumpTarget(const Stmt* s, int32_t (*labelOf)(const Stmt*)) {
    for (const Stmt* p = s->parent; p; p = p->parent) {
        int32_t t = 0;
        if (!s->label) t = labelOf(p);
        else if (p->kind == STMT_LABEL && std::strcmp(p->label->text, s->label->text) == 0) t = labelOf(p->stmt);
        if (t) return t;
    }
    return 0;
}

bool endsInReturn(const CodeList& code) {
    uint8_t op = code.last().op;
    return op == RET || op == RET0;
}

// 1 when the returned expression leaves a value: its last element, unless conditional.
int32_t returnValueFlag(const Expr* e) {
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

void genIf(CodeGen& C, FuncRec* func, Stmt* s) {
    CodeList& code = C.code;
    genExpr(C, func, s->expr);
    int32_t l1 = code.newLabel();
    code.emit(JMPF, l1);
    genStmt(C, func, s->stmt_if);
    if (!s->stmt_else) {
        code.emit(LABEL, l1);
        return;
    }
    if (endsInReturn(code)) {  // nothing to jump over
        code.emit(LABEL, l1);
        genStmt(C, func, s->stmt_else);
        return;
    }
    int32_t l2 = code.newLabel();
    code.emit(JMP, l2);
    code.emit(LABEL, l1);
    genStmt(C, func, s->stmt_else);
    code.emit(LABEL, l2);
}

// Every case value is tested in source order before control goes to the default label.
void genSwitch(CodeGen& C, FuncRec* func, Stmt* s) {
    CodeList& code = C.code;
    genExpr(C, func, s->expr);
    code.emit(LOAD, s->tempSlot);
    s->endLabel = code.newLabel();
    int32_t dflt = 0;
    for (Stmt* c = s->caseList; c; c = c->next) {
        if (c->stmt->kind == STMT_DEFAULT) {
            dflt = c->stmt->codeLabel;
            continue;
        }
        code.emit(VAR, s->tempSlot);
        StringTakerScope taker(C, vorn::StringUnit::Use::Case);
        genExpr(C, func, c->stmt->expr);
        code.emit(NE, 0);
        code.emit(JMPF, c->stmt->codeLabel);
    }
    code.emit(JMP, dflt ? dflt : s->endLabel);
    genStmt(C, func, s->stmt);
    // A final jump to the end label would jump to the next instruction: it becomes a
    // label that nothing uses and takes no bytes.
    Instr last = code.last();
    if (last.op == JMP && last.operand == s->endLabel) code.replaceLast(LABEL, 0, 0);
    code.emit(LABEL, s->endLabel);
}

void genJump(CodeGen& C, FuncRec* func, Stmt* s) {
    if (s->kind == STMT_GOTO) {
        const Ident* l = s->label;
        auto it = func->labels.find(l->text);
        if (it == func->labels.end()) semanticError(l->line, l->column, DiagId::LabelNotDefined, l->text);
        C.code.emit(JMP, it->second.codeLabel);
        return;
    }
    bool isBreak = s->kind == STMT_BREAK;
    int32_t target = isBreak ? breakTarget(s) : continueTarget(s);
    if (!target) {
        // Found where the statement ends; shown at the label it names, or at its keyword.
        if (const Ident* l = s->label)
            throw makeSemanticError(s->line, s->column, DiagId::LabelNotDefined, l->text)
                .shownAt(l->line, l->column, int32_t(std::strlen(l->text)));
        throw makeSemanticError(s->line, s->column, isBreak ? DiagId::BreakOutsideLoop : DiagId::ContinueOutsideLoop)
            .shownAt(s->startLine, s->startColumn, isBreak ? 5 : 8);
    }
    C.code.emit(JMP, target);
}

}  // namespace

int32_t breakTarget(const Stmt* s) { return jumpTarget(s, breakLabelOf); }
int32_t continueTarget(const Stmt* s) { return jumpTarget(s, continueLabelOf); }

void emitReturn(CodeGen& C, FuncRec* func, int32_t valueFlag) { C.code.emit(RET, func->frameSize + valueFlag); }

namespace {

// One statement's code; its nested statements and expressions each go through genStmt
// and genExpr, which keep their own errors when every error is collected.
void genStatement(CodeGen& C, FuncRec* func, Stmt* s) {
    CodeList& code = C.code;
    switch (s->kind) {
        case STMT_LABEL:
            code.emit(LABEL, func->labels.at(s->label->text).codeLabel);
            genStmt(C, func, s->stmt);
            break;
        case STMT_CASE:
        case STMT_DEFAULT:
            code.emit(LABEL, s->codeLabel);
            genStmt(C, func, s->stmt);
            break;
        case STMT_CMPD:
            openBlock(C, func);
            // The function's outermost block reserves the frame.
            if (func->scope->depth == 0 && func->frameSize > 0) code.emit(SP, func->frameSize);
            genStmt(C, func, s->stmt);
            closeBlock(C, func);
            break;
        case STMT_EXPR:
            genExpr(C, func, s->expr);
            break;
        case STMT_IF:
            genIf(C, func, s);
            break;
        case STMT_SWITCH:
            genSwitch(C, func, s);
            break;
        case STMT_WHILE: {
            int32_t l1 = code.newLabel(), l2 = code.newLabel();
            s->labelBase = l1;
            code.emit(LABEL, l1);
            genExpr(C, func, s->expr);
            code.emit(JMPF, l2);
            genStmt(C, func, s->stmt);
            code.emit(JMP, l1);
            code.emit(LABEL, l2);
            break;
        }
        case STMT_DO: {
            int32_t l1 = code.newLabel(), l2 = code.newLabel(), l3 = code.newLabel();
            s->labelBase = l1;
            code.emit(LABEL, l1);
            genStmt(C, func, s->stmt);
            genExpr(C, func, s->expr);
            code.emit(JMPF, l2);
            code.emit(JMP, l1);
            code.emit(LABEL, l2);
            code.emit(LABEL, l3);
            break;
        }
        case STMT_GOTO:
        case STMT_CONTINUE:
        case STMT_BREAK:
            genJump(C, func, s);
            break;
        case STMT_RETURN: {
            StringTakerScope taker(C, vorn::StringUnit::Use::Return);
            genExpr(C, func, s->expr);
            emitReturn(C, func, returnValueFlag(s->expr));
            break;
        }
        case STMT_PRINT:
        case STMT_PRINTLN: {
            StringTakerScope taker(C, vorn::StringUnit::Use::Print, s->kind == STMT_PRINT ? "print" : "println",
                                   false, s->startLine, s->startColumn);
            int32_t i = 0;
            for (Expr* c = s->expr; c; c = c->next) {
                taker.argument(i++);
                genExpr(C, func, c->expr);
                code.emit(PRINT, 0);
            }
            if (s->kind == STMT_PRINTLN) code.replaceLast(PRINTLN, 0, 1);
            break;
        }
        case STMT_LIST:
            for (Stmt* c = s; c; c = c->next) genStmt(C, func, c->stmt);
            break;
        default:
            break;
    }
}

}  // namespace

void genStmt(CodeGen& C, FuncRec* func, Stmt* s) {
    if (s) keepingErrors(C, [&] { genStatement(C, func, s); });
}
