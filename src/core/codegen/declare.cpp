// The declaration pass and the case-and-label pass it runs over every function body.
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "ground/error.h"
#include "ground/outline_recorder.h"
#include "output/code.h"
#include "output/strpool.h"
#include "parser/tree.h"

namespace {

// A case or default label's errors are found once its statement is parsed, where the
// parser then stands; they are shown at its keyword.
LExcept atKeyword(LExcept e, const Stmt* s) {
    // The widths 4 and 7 are the lengths of the keywords case and default, so the shown span
    // covers exactly the keyword.
    return e.shownAt(s->startLine, s->startColumn, s->kind == STMT_CASE ? 4 : 7);
}

// Every value filed for a switch has the same kind, since each one was checked against
// all the earlier ones. A value refused while parsing is filed nowhere.
void fileCase(CodeGen& C, Stmt* sw, Stmt* c) {
    Expr* v = c->expr;
    if (v->kind == EXPR_ERROR) return;
    // The entry is made by the switch's first case and erased once the switch's body has been
    // walked.
    BackEndState::CaseValues& seen = C.backEnd.switchCases[sw];
    // The kind check comes before filing, so a value of the wrong kind is never filed and later
    // cases are still compared with the first kind.
    if (seen.kind >= 0 && seen.kind != v->kind)
        return secondPassError(C, atKeyword(makeSemanticError(c->line, c->column, DiagId::CaseTypeMismatch), c));
    // emplace leaves an existing entry in place and returns it, so first is the earlier case with
    // this value. For example, with case 3 twice, the second emplace returns the first statement,
    // and the clash points at that statement's keyword.
    const Stmt* first = v->kind == EXPR_IVAL ? seen.ints.emplace(v->ival, c).first->second
                                             : seen.texts.emplace(std::string_view(v->str->text, v->str->len), c).first->second;
    if (first != c) {
        LExcept clash = makeClashError(c->line, c->column, DiagId::DuplicateCaseValue, "", first->startLine, first->startColumn, 4);
        return secondPassError(C, atKeyword(clash, c));
    }
    // The kind is set only once a value has actually been filed.
    seen.kind = v->kind;
    if (v->kind == EXPR_STR) C.outline.stringCase({c->line, c->column}, C.backEnd.functionIndex, {v->str->text, v->str->len});
    else C.outline.integerCase({c->line, c->column}, C.backEnd.functionIndex, v->ival);
}

void fileLabel(CodeGen& C, Stmt* sw, Stmt* c) {
    // caseList keeps source order, and genSwitch emits its tests in that order. A case gets a code
    // label even if filing it failed, so genStatement always has one to emit.
    sw->caseList = appendStmt(C.records, sw->caseList, c);
    c->codeLabel = C.code.newLabel();
}

void noteLabelUse(CodeGen& C, const Stmt* s) {
    using Kind = vorn::Outline::JumpKind;
    Kind kind = s->kind == STMT_GOTO ? Kind::Goto : s->kind == STMT_BREAK ? Kind::Break : Kind::Continue;
    C.outline.labelUse(s->label->text, {s->label->line, s->label->column}, C.backEnd.functionIndex, kind);
}

void collectStmt(CodeGen& C, FuncRec* func, Stmt* s, Stmt* enclosing);

}  // namespace

void openBlock(CodeGen& C, FuncRec* func) { func->scope = C.scopes.open(func->scope); }

void closeBlock(CodeGen& C, FuncRec* func) {
    // frameSize becomes the largest slot count any closed block reached. It is what the outermost
    // block reserves with SP and what RET pops.
    if (func->scope->slotCount > func->frameSize) func->frameSize = func->scope->slotCount;
    func->scope = C.scopes.close(func->scope);
}

namespace {

void collectStmt(CodeGen& C, FuncRec* func, Stmt* s, Stmt* enclosing) {
    // A run of case labels ("case 1: case 2: ...") is walked with a loop: each label
    // belongs to the same switch.
    while (s) {
        // The parent links set here are the chain that jumpTarget walks outward for break and
        // continue.
        s->parent = enclosing;
        switch (s->kind) {
            case STMT_LABEL: {
                const Ident* l = s->label;
                // A new label starts with code label 0. Only the first definition gets a real code
                // label, and a duplicate keeps the first one's.
                auto inserted = func->labels.emplace(l->text, LabelEntry{0, l});
                if (!inserted.second) {  // the first stays the label's definition
                    const Ident* first = inserted.first->second.ident;
                    secondPassError(C, makeClashError(l->line, l->column, DiagId::DuplicateLabel, l->text, first->line,
                                                      first->column, int32_t(std::strlen(first->text))));
                } else {
                    inserted.first->second.codeLabel = C.code.newLabel();
                    C.outline.label(l->text, {l->line, l->column}, C.backEnd.functionIndex);
                }
                // The labelled statement's children get the label as their parent. This lets a
                // labelled break or continue match it by name.
                collectStmt(C, func, s->stmt, s);
                return;
            }
            case STMT_CASE:
            case STMT_DEFAULT: {
                bool isCase = s->kind == STMT_CASE;
                // Only the nearest statement that is not a brace or a list counts. So in "switch
                // (x) if (y) case 1:" the enclosing statement is the if, and the case is an error.
                if (!enclosing || enclosing->kind != STMT_SWITCH) {
                    DiagId id = isCase ? DiagId::CaseOutsideSwitch : DiagId::DefaultOutsideSwitch;
                    secondPassError(C, atKeyword(makeSemanticError(s->line, s->column, id), s));
                    s->codeLabel = C.code.newLabel();  // a label of its own, and on into its statement
                } else {
                    if (isCase) {
                        fileCase(C, enclosing, s);
                    } else {
                        const Stmt*& first = C.backEnd.switchCases[enclosing].firstDefault;
                        if (first) {
                            LExcept clash = makeClashError(s->line, s->column, DiagId::MultipleDefaults, "",
                                                           first->startLine, first->startColumn, 7);
                            secondPassError(C, atKeyword(clash, s));
                        } else {
                            first = s;
                        }
                        // The switch is marked as having a default even when this default is a
                        // duplicate.
                        enclosing->hasDefault = 1;
                    }
                    fileLabel(C, enclosing, s);
                }
                Stmt* next = s->stmt;
                if (next && (next->kind == STMT_CASE || next->kind == STMT_DEFAULT)) {
                    // Each case in a run keeps the switch as its parent and enclosing statement,
                    // not the case before it.
                    s = next;  // same switch
                    continue;
                }
                // The statement after the last case sees that case as its enclosing statement. A
                // break inside it then walks up through the case to the switch.
                collectStmt(C, func, next, s);
                return;
            }
            case STMT_CMPD:
                openBlock(C, func);
                // Children keep the outer enclosing statement. A case inside the switch's braces
                // therefore still finds the switch.
                collectStmt(C, func, s->stmt, enclosing);  // braces are transparent
                closeBlock(C, func);
                return;
            case STMT_IF:
                collectStmt(C, func, s->stmt_if, s);
                collectStmt(C, func, s->stmt_else, s);
                return;
            case STMT_SWITCH:
                s->caseList = nullptr;
                s->hasDefault = 0;
                // The temporary slot holds the switch value. genSwitch stores it with LOAD and
                // reads it with VAR for each test, and it counts toward the frame of the current
                // block.
                s->tempSlot = ScopeStack::allocSlot(func->scope);
                collectStmt(C, func, s->stmt, s);
                // Erasing the entry leaves only switches still being walked, so each nested switch
                // files into its own entry.
                C.backEnd.switchCases.erase(s);
                return;
            case STMT_WHILE:
            case STMT_DO:
                collectStmt(C, func, s->stmt, s);
                return;
            case STMT_LIST:
                for (Stmt* c = s; c; c = c->next) collectStmt(C, func, c->stmt, enclosing);
                return;
            case STMT_GOTO:
            case STMT_BREAK:
            case STMT_CONTINUE:
                // Only jumps that name a label go to the outline.
                if (s->label) noteLabelUse(C, s);
                return;
            default:
                return;
        }
    }
}

}  // namespace

FuncRec* declareFunction(CodeGen& C, Extn* f) {
    const Ident* name = f->ident;
    bool clashes = true;
    if (const FuncRec* first = C.globals.find(name->text))
        secondPassError(C, makeClashError(name->line, name->column, DiagId::DuplicateDeclaration, name->text, first->line,
                                          first->column, int32_t(std::strlen(name->text))));
    else if (C.builtins.find(name->text))
        secondPassError(C, makeSemanticError(name->line, name->column, DiagId::DuplicateDeclaration, name->text));
    else
        clashes = false;
    // A clashing definition gets a fresh entry label and is left unbound. Any forward label
    // waiting for the name stays with the calls that asked for it.
    FuncRec* rec = C.globals.newRecord(clashes ? C.code.newLabel() : takeForwardLabel(C, name->text));
    rec->line = name->line;
    rec->column = name->column;
    if (!clashes) {
        size_t len = std::strlen(name->text);
        // The name is copied with its NUL into the names arena, because a binding's name must
        // outlive the function's tree.
        char* kept = static_cast<char*>(std::memcpy(C.names.take(len + 1), name->text, len + 1));
        C.globals.bind(kept, rec);
    }
    // With no enclosing statement, a case, default, break or continue at the top of the body has
    // no switch or loop to belong to.
    collectStmt(C, rec, f->stmt, nullptr);
    return rec;
}
