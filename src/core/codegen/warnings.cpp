/*
 * Reads warnings off a function's syntax tree without changing it. warnFunction walks one
 * function's statements, noting labels defined and labels named, unreachable statements, constant
 * conditions and empty bodies, and adds every called name to the shared WarningState. warnProgram
 * needs the names called in every function, so it runs after all of them, and reports functions
 * that no call names, main excepted. sortWarnings then puts all findings in line and column order.
 */
#include "codegen/warnings.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "parser/tree.h"

namespace {

using Pos = TreePlace;

// The value a condition always has, when it is a constant: its last element decides.
const Expr* constantCondition(const Expr* e) {
    while (e->kind == EXPR_LIST) e = e->tail->expr;
    // Anything else, even 1+1, is not a constant here and gets no warning.
    return e->kind == EXPR_IVAL || e->kind == EXPR_STR ? e : nullptr;
}

// An expression statement with no expression is the empty statement; a null s, such as a missing
// else, is not empty.
bool isEmpty(const Stmt* s) { return s && s->kind == STMT_EXPR && !s->expr; }

class FunctionWarnings {
public:
    explicit FunctionWarnings(WarningState& w) : w_(w) {}

    // Unused labels are judged only after the whole body is walked, since a goto may come before
    // its label; map order is arbitrary, so sortWarnings puts them in place.
    void run(const Extn* f) {
        stmt(f->stmt);
        for (const auto& l : labels_)
            if (!used_.count(l.first))
                add(DiagId::UnusedLabel, l.second, std::string(l.first));
    }

private:
    void add(DiagId id, Pos at, std::string arg = "") {
        w_.found.push_back({id, at.line, at.column, std::move(arg)});
    }

    void emptyBody(const Stmt* body, const char* what) {
        if (isEmpty(body)) add(DiagId::EmptyBody, {body->line, body->column}, what);
    }

    void condition(const Stmt* s, bool whileLoop) {
        const Expr* c = constantCondition(s->expr);
        if (!c) return;
        // A string constant is always true, an integer when non-zero. Example: while (1) is
        // silent, while (0) warns "false", do ... while (1) warns "true", if (1) warns "true".
        bool truth = c->kind == EXPR_STR || c->ival != 0;
        if (whileLoop && truth) return;  // the usual endless loop
        add(DiagId::ConstantCondition, exprStart(s->expr), truth ? "true" : "false");
    }

    void stmt(const Stmt* s) {
        // Single children are followed by looping on s rather than by recursion, so long chains of
        // labels or else-if use no extra stack.
        while (s) {
            switch (s->kind) {
                case STMT_LABEL:
                    labels_.emplace(s->label->text, Pos{s->label->line, s->label->column});
                    s = s->stmt;
                    continue;
                case STMT_CASE:
                case STMT_DEFAULT:
                    if (s->expr) expr(s->expr);
                    s = s->stmt;
                    continue;
                case STMT_CMPD:
                    s = s->stmt;
                    continue;
                case STMT_EXPR:
                case STMT_RETURN:
                case STMT_PRINT:
                case STMT_PRINTLN:
                    if (s->expr) expr(s->expr);
                    return;
                case STMT_IF:
                    condition(s, false);
                    expr(s->expr);
                    emptyBody(s->stmt_if, "if");
                    emptyBody(s->stmt_else, "else");
                    stmt(s->stmt_if);
                    s = s->stmt_else;
                    continue;
                case STMT_SWITCH:
                    expr(s->expr);
                    s = s->stmt;
                    continue;
                case STMT_WHILE:
                case STMT_DO:
                    condition(s, s->kind == STMT_WHILE);
                    expr(s->expr);
                    if (s->kind == STMT_WHILE) emptyBody(s->stmt, "while");
                    s = s->stmt;
                    continue;
                case STMT_GOTO:
                case STMT_BREAK:
                case STMT_CONTINUE:
                    // A label counts as used when goto, break or continue names it.
                    if (s->label) used_.insert(s->label->text);
                    return;
                case STMT_LIST:
                    list(s);
                    return;
                default:
                    return;
            }
        }
    }

    // A statement right after one that never falls through cannot run, unless a label
    // (a statement label, case or default) leads to it: once per block.
    void list(const Stmt* s) {
        // Example: return; a; b; L: c; return; d; warns at a and at d: b is still dead but already
        // reported, and the label clears both flags.
        bool dead = false, reported = false;
        for (const Stmt* c = s; c; c = c->next) {
            const Stmt* e = c->stmt;
            if (e->kind == STMT_LABEL || e->kind == STMT_CASE || e->kind == STMT_DEFAULT) {
                dead = reported = false;
            } else if (dead && !reported) {
                add(DiagId::Unreachable, stmtStart(e));
                reported = true;
            }
            // Set after the check, so the statement that ends the flow is never flagged itself.
            if (e->kind == STMT_RETURN || e->kind == STMT_GOTO || e->kind == STMT_BREAK || e->kind == STMT_CONTINUE)
                dead = true;
            stmt(e);
        }
    }

    // Names that calls name; chains of operators are as deep as they are long, so the walk
    // keeps its own stack.
    void expr(const Expr* root) {
        // Null children, such as an absent argument list or else part, are pushed and skipped when
        // popped.
        std::vector<const Expr*> todo{root};
        while (!todo.empty()) {
            const Expr* e = todo.back();
            todo.pop_back();
            if (!e) continue;
            switch (e->kind) {
                case EXPR_LIST:
                    for (const Expr* c = e; c; c = c->next) todo.push_back(c->expr);
                    break;
                case EXPR_COND:
                    todo.insert(todo.end(), {e->expr1, e->expr2, e->expr3});
                    break;
                case EXPR_BIN:
                    todo.insert(todo.end(), {e->left, e->right});
                    break;
                case EXPR_CALL:
                case EXPR_CALL_VOID:
                    // Calls inside the arguments are found by pushing the argument list too.
                    w_.called.insert(e->func->ident->text);
                    todo.push_back(e->argList);
                    break;
                default:
                    break;
            }
        }
    }

    WarningState& w_;
    std::unordered_map<std::string_view, Pos> labels_;
    std::unordered_set<std::string_view> used_;
};

}  // namespace

// Functions are listed in the order this is called.
void warnFunction(WarningState& w, const Extn* f) {
    w.functions.push_back({f->ident->text, f->ident->line, f->ident->column});
    FunctionWarnings(w).run(f);
}

// Any call counts, including one inside the function itself, so a self-recursive function nothing
// else calls is not reported.
void warnProgram(WarningState& w) {
    for (const auto& f : w.functions)
        if (f.name != "main" && !w.called.count(f.name))
            w.found.push_back({DiagId::UnusedFunction, f.line, f.column, f.name});
}

// Stable, so warnings at the same place keep the order they were found in.
void sortWarnings(WarningState& w) {
    std::stable_sort(w.found.begin(), w.found.end(), [](const Warning& a, const Warning& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}
