/*
 * Prints a parse tree through a TextSink as an indented listing, one line per field. TreeLister
 * walks declarations, statements and expressions by mutual recursion. Each record takes a Level,
 * which raises the depth shared in IndentedOut and lowers it again on return. Every line first
 * asks the sink to indent by that depth. Left-nested binary chains are walked by a loop that sets
 * the depth by hand to the same values.
 */
#include "parser/treelist.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "output/strpool.h"
#include "parser/tree.h"

namespace {

// Lines handed to the sink with their indentation apart: the nesting depth in blanks.
struct IndentedOut {
    vorn::TextSink& sink;
    // Starts at -1 so that the Level taken for the root record brings it to 0, and top-level lines
    // get no indentation.
    int32_t depth = -1;
    std::string buf;

    void iprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        sink.indent(depth);
        va_list ap;
        va_start(ap, fmt);
        // With a null buffer of size 0, vsnprintf returns only the length needed, without the NUL.
        // The va_list is used up by then, so it is started again for the second pass.
        int n = std::vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        buf.resize(size_t(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap);
        va_end(ap);
        sink.write(std::string_view(buf.data(), size_t(n)));
    }
};

// A record prints one level deeper than its parent; a null child prints nothing.
class TreeLister {
public:
    explicit TreeLister(IndentedOut& out) : f_(out) {}

    void extn(const Extn* e) {
        if (!e) return;
        Level level(f_);
        switch (e->kind) {
            case EXTN_FUNC:
                f_.iprintf("extn.func.ident = \"%s\"\n", e->ident->text);
                f_.iprintf("extn.func.prmList: (void)\n");  // no script function takes any
                f_.iprintf("extn.func.stmt:\n");
                stmt(e->stmt);
                break;
            case EXTN_LIST:
                // The loop starts at e itself, so the list node holds the first element and its
                // next links hold the rest. With elements A and B, two headings print at this
                // level, with A and B one level below.
                for (const Extn* c = e; c; c = c->next) {
                    f_.iprintf("extn.list.extn:\n");
                    extn(c->extn);
                }
                break;
            default:
                f_.iprintf("extn.???: %d\n", e->kind);
        }
    }

    void stmt(const Stmt* s) {
        if (!s) return;
        Level level(f_);
        switch (s->kind) {
            case STMT_LABEL:
                f_.iprintf("stmt.label = \"%s\"\n", s->label->text);
                f_.iprintf("stmt.label.stmt:\n");
                stmt(s->stmt);
                break;
            case STMT_CASE:
            case STMT_DEFAULT:
                // Case and default share one layout. When the expression is null, expr prints
                // nothing and only the heading remains.
                f_.iprintf("stmt.Case.expr:\n");
                expr(s->expr);
                f_.iprintf("stmt.Case.stmt:\n");
                stmt(s->stmt);
                break;
            case STMT_CMPD:
                f_.iprintf("stmt.cmpd.stmt:\n");
                stmt(s->stmt);
                break;
            case STMT_EXPR:
                f_.iprintf("stmt.expr.expr:\n");
                expr(s->expr);
                break;
            case STMT_IF:
                f_.iprintf("stmt.If.expr:\n");
                expr(s->expr);
                f_.iprintf("stmt.If.stmt_if:\n");
                stmt(s->stmt_if);
                // The else heading appears only when there is an else branch, while the then
                // heading always prints, even when its statement is null.
                if (s->stmt_else) {
                    f_.iprintf("stmt.If.stmt_else:\n");
                    stmt(s->stmt_else);
                }
                break;
            case STMT_SWITCH:
                f_.iprintf("stmt.Switch.expr:\n");
                expr(s->expr);
                f_.iprintf("stmt.Switch.stmt:\n");
                stmt(s->stmt);
                break;
            case STMT_WHILE:
                f_.iprintf("stmt.While.expr:\n");
                expr(s->expr);
                f_.iprintf("stmt.While.stmt:\n");
                stmt(s->stmt);
                break;
            case STMT_DO:
                f_.iprintf("stmt.Do.stmt:\n");
                stmt(s->stmt);
                f_.iprintf("stmt.Do.expr:\n");
                expr(s->expr);
                break;
            case STMT_GOTO:
                f_.iprintf("stmt.Goto = \"%s\"\n", s->label->text);
                break;
            case STMT_CONTINUE:
            case STMT_BREAK: {
                const char* word = s->kind == STMT_BREAK ? "Break" : "Continue";
                if (s->label) f_.iprintf("stmt.%s = \"%s\"\n", word, s->label->text);
                else f_.iprintf("stmt.%s = (no label)\n", word);
                break;
            }
            case STMT_RETURN:
                f_.iprintf("stmt.Return:\n");
                if (s->expr) {
                    f_.iprintf("stmt.Return.expr:\n");
                    expr(s->expr);
                }
                break;
            case STMT_PRINT:
            case STMT_PRINTLN:
                f_.iprintf(s->kind == STMT_PRINT ? "stmt.Print.expr:\n" : "stmt.Println.expr:\n");
                expr(s->expr);
                break;
            case STMT_LIST:
                for (const Stmt* c = s; c; c = c->next) {
                    f_.iprintf("stmt.list.stmt:\n");
                    stmt(c->stmt);
                }
                break;
            default:
                f_.iprintf("stmt.???: %d\n", s->kind);
        }
    }

    // A null record prints nothing. A binary node with a left operand goes to binaryChain without
    // taking a Level here, because binaryChain raises the depth itself for each node of the chain.
    void expr(const Expr* e) {
        if (!e) return;
        if (e->kind == EXPR_BIN && e->left) return binaryChain(e);
        Level level(f_);
        switch (e->kind) {
            case EXPR_IVAL:
                f_.iprintf("expr.ival = %d\n", e->ival);
                break;
            case EXPR_STR:
                f_.iprintf("expr.str = \"%s\"\n", e->str->text);
                break;
            case EXPR_IDENT:
                f_.iprintf("expr.ident = \"%s\"\n", e->ident->text);
                break;
            case EXPR_COND:
                f_.iprintf("expr.cond.expr1:\n");
                expr(e->expr1);
                f_.iprintf("expr.cond.expr2:\n");
                expr(e->expr2);
                f_.iprintf("expr.cond.expr3:\n");
                expr(e->expr3);
                break;
            // A binary node without a left operand is unary: only its operator, marked "(uni)",
            // and its right operand print.
            case EXPR_BIN:  // unary: no left operand
                f_.iprintf("expr.bin.operator = \"%s\" (uni)\n", binOpSymbol(e->op));
                f_.iprintf("expr.bin.right:\n");
                expr(e->right);
                break;
            case EXPR_CALL:
            case EXPR_CALL_VOID:
                // A void call gets "(void) " before its quoted name. The argument heading is
                // skipped when argList is null.
                f_.iprintf("expr.call.func = %s\"%s\"\n", e->kind == EXPR_CALL_VOID ? "(void) " : "",
                           e->func->ident->text);
                if (e->argList) {
                    f_.iprintf("expr.call.argList:\n");
                    expr(e->argList);
                }
                break;
            case EXPR_LIST:
                for (const Expr* c = e; c; c = c->next) {
                    f_.iprintf("expr.list.expr:\n");
                    expr(c->expr);
                }
                break;
            default:
                f_.iprintf("expr.???: %d\n", e->kind);
        }
    }

private:
    // Raises the depth on construction and lowers it in the destructor, so the depth is restored
    // on every return, including when a sink call throws.
    struct Level {
        explicit Level(IndentedOut& f) : f(f) { f.depth++; }
        ~Level() { f.depth--; }
        IndentedOut& f;
    };

    // Left-associative chains nest to the left as deep as they are long; walk the left
    // spine with a loop so that a long chain does not exhaust the stack.
    void binaryChain(const Expr* e) {
        std::vector<const Expr*> spine;
        // Example: a - b - c is ((a - b) - c). The loop prints the outer node at depth d+1 and the
        // inner one at d+2, pushing both, and stops at a, which expr prints at d+3.
        for (; e->kind == EXPR_BIN && e->left; e = e->left) {
            f_.depth++;
            f_.iprintf("expr.bin.operator = \"%s\"\n", binOpSymbol(e->op));
            f_.iprintf("expr.bin.left:\n");
            spine.push_back(e);
        }
        expr(e);
        // Right operands come off the spine innermost first: b's heading at d+2 with b at d+3,
        // then c's heading at d+1 with c at d+2. These are the lines and depths the recursive walk
        // would give. A right operand that is itself a chain recurses through expr.
        while (!spine.empty()) {
            f_.iprintf("expr.bin.right:\n");
            expr(spine.back()->right);
            spine.pop_back();
            f_.depth--;
        }
    }

    IndentedOut& f_;
};

}  // namespace

void writeTreeListing(const Extn* root, vorn::TextSink& sink) {
    IndentedOut out{sink, -1, {}};
    TreeLister(out).extn(root);
}
