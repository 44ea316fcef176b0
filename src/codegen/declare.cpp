// The declaration pass and the case-and-label pass it runs over every function body.
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "output/strpool.h"
#include "parser/tree.h"

namespace {

// The case values a switch has filed so far. Every value in it has the same kind, since
// each one was checked against all the earlier ones.
struct CaseValues {
    // -1 until then, so the first case value sets the kind.
    int32_t kind = -1;  // EXPR_IVAL or EXPR_STR once the first case is filed
    std::unordered_set<int32_t> ints;
    // Strings are compared by their bytes, viewing the case strings' own text rather than copies.
    std::unordered_set<std::string_view> texts;
};

// Keyed by switch; each entry is erased once its switch's body is walked, so nested switches keep
// separate sets.
std::unordered_map<const Stmt*, CaseValues> switchCases;

// In "case 1: case "x":" the second label fails on its kind; in "case 1: case 1:" the second is a
// duplicate.
void fileCase(Stmt* sw, Stmt* c) {
    Expr* v = c->expr;
    CaseValues& seen = switchCases[sw];
    if (seen.kind >= 0 && seen.kind != v->kind) semanticError(c->line, "type of case value not unified");
    bool fresh = v->kind == EXPR_IVAL ? seen.ints.insert(v->ival).second
                                      : seen.texts.insert(std::string_view(v->str->text, v->str->len)).second;
    if (!fresh) semanticError(c->line, "duplicate case value");
    seen.kind = v->kind;
}

// caseList keeps the cases and the default in source order, the order genSwitch tests them in; the
// code label is where genStmt later places the label's code.
void fileLabel(Stmt* sw, Stmt* c) {
    sw->caseList = appendStmt(sw->caseList, c);
    c->codeLabel = newLabel();
}

}  // namespace

void openBlock(FuncRec* func) { func->scope = newScope(func->scope); }

// Inner scopes start at the enclosing slot count, so frameSize is the largest count any block
// reaches: switches in the body and in an inner block take slots 0 and 1, giving a frame of 2.
void closeBlock(FuncRec* func) {
    if (func->scope->slotCount > func->frameSize) func->frameSize = func->scope->slotCount;
    func->scope = freeScope(func->scope);
}

void collectStmt(FuncRec* func, Stmt* s, Stmt* enclosing) {
    // A run of case labels ("case 1: case 2: ...") is walked with a loop: each label
    // belongs to the same switch.
    while (s) {
        s->parent = enclosing;
        switch (s->kind) {
            case STMT_LABEL: {
                // The labelled statement gets the label as its parent, which is how a labelled
                // break or continue finds its target.
                auto inserted = func->labels->emplace(s->label->text, 0);
                if (!inserted.second) semanticError(s->label->line, "duplicate label " + quoteName(s->label));
                inserted.first->second = newLabel();
                collectStmt(func, s->stmt, s);
                return;
            }
            case STMT_CASE:
            case STMT_DEFAULT: {
                bool isCase = s->kind == STMT_CASE;
                // Braces and lists pass the switch through as enclosing, but any other statement
                // between, such as an if, does not.
                if (!enclosing || enclosing->kind != STMT_SWITCH)
                    semanticError(s->line, isCase ? "case statement not within a switch"
                                                  : "default statement not within a switch");
                if (isCase) {
                    fileCase(enclosing, s);
                } else {
                    if (enclosing->hasDefault) semanticError(s->line, "multiple default statements in a switch");
                    enclosing->hasDefault = 1;
                }
                fileLabel(enclosing, s);
                Stmt* next = s->stmt;
                if (next && (next->kind == STMT_CASE || next->kind == STMT_DEFAULT)) {
                    s = next;  // same switch
                    continue;
                }
                // The statement after the last label has that label as its parent; jumpTarget
                // walks past it to the switch.
                collectStmt(func, next, s);
                return;
            }
            case STMT_CMPD:
                openBlock(func);
                collectStmt(func, s->stmt, enclosing);  // braces are transparent
                closeBlock(func);
                return;
            case STMT_IF:
                collectStmt(func, s->stmt_if, s);
                collectStmt(func, s->stmt_else, s);
                return;
            case STMT_SWITCH:
                s->caseList = nullptr;
                s->hasDefault = 0;
                // The slot that holds the switch's value while its cases are tested, taken in the
                // scope around the body.
                s->tempSlot = allocSlot(func->scope);
                collectStmt(func, s->stmt, s);
                switchCases.erase(s);
                return;
            case STMT_WHILE:
            case STMT_DO:
                collectStmt(func, s->stmt, s);
                return;
            case STMT_LIST:
                for (Stmt* c = s; c; c = c->next) collectStmt(func, c->stmt, enclosing);
                return;
            default:
                return;
        }
    }
}

FuncRec* declareFunction(Extn* f) {
    const Ident* name = f->ident;
    if (findFunction(name->text)) semanticError(name->line, "duplicate declaration " + quoteName(name));
    FuncRec* rec = newFuncRec(FUNC_SCRIPT, takeForwardLabel(name->text));
    collectStmt(rec, f->stmt, nullptr);
    // Bound after the body is walked but before genFunction runs, so calls in its own body find it
    // instead of taking a forward label.
    bindFunction(copyPermanentText(name->text, std::strlen(name->text)), rec);
    return rec;
}
