#include "parser/build.h"

#include <cstring>

#include "ground/error.h"
#include "output/strpool.h"
#include "vorn/compiler.h"

namespace {

constexpr uint32_t kMaxPascalLength = vorn::kLongestPascalString;

// An error at the token the parser has reached, shown to tools from where `what` begins to
// that token (or at its start alone when the two are on different lines).
LExcept placed(const TreeBuilder& C, LExcept e, const Expr* what) {
    if (!what) return e;
    TreePlace start = exprStart(what);
    bool sameLine = start.line == C.at.line && C.at.tokenColumn > start.column;
    return e.shownAt(start.line, start.column, sameLine ? C.at.tokenColumn - start.column : 0);
}

[[noreturn]] void fail(const TreeBuilder& C, DiagId id, const Expr* what = nullptr) {
    throw placed(C, makeSemanticError(C.at.line, C.at.tokenColumn, id), what);
}

// A one-element list (what parentheses make) gives way to its element.
Expr* unwrap(Expr* e) {
    if (e && e->kind == EXPR_LIST && !e->next) return e->expr;
    return e;
}

Expr* lastElement(Expr* e) {
    while (e->kind == EXPR_LIST) e = e->tail->expr;
    return e;
}

// A value that is thrown away must come from a call, which then discards it.
void markDiscarded(const TreeBuilder& C, Expr* e, DiagId id) {
    if (e->kind == EXPR_CALL) e->kind = EXPR_CALL_VOID;
    else if (e->kind != EXPR_CALL_VOID && e->kind != EXPR_ERROR) fail(C, id, e);
}

void checkPascalLength(const TreeBuilder& C, const StrEntry* s) {
    if (C.pascalStrings && s->len > kMaxPascalLength) fail(C, DiagId::StringTooLong);
}

// Byte-wise comparison of unsigned bytes; a prefix is the smaller text.
int compareTexts(const StrEntry* a, const StrEntry* b) {
    uint32_t n = a->len < b->len ? a->len : b->len;
    int c = std::memcmp(a->text, b->text, n);
    if (c != 0) return c;
    return a->len < b->len ? -1 : (a->len > b->len ? 1 : 0);
}

Expr* foldStrings(TreeBuilder& C, int32_t op, Expr* l, Expr* r) {
    if (op == OP_ADD) {
        StringPool::dropUse(r->str);
        l->str = C.pool.extend(l->str, r->str->text, r->str->len);
        checkPascalLength(C, l->str);
        return l;
    }
    int c = compareTexts(l->str, r->str);
    int32_t result;
    switch (op) {
        case OP_EQ: result = c == 0; break;
        case OP_NE: result = c != 0; break;
        case OP_LT: result = c < 0; break;
        case OP_LE: result = c <= 0; break;
        case OP_GT: result = c > 0; break;
        case OP_GE: result = c >= 0; break;
        default: fail(C, DiagId::InvalidOperator, l);
    }
    StringPool::dropUse(l->str);
    StringPool::dropUse(r->str);
    l->kind = EXPR_IVAL;
    l->ival = result;
    return l;
}

}  // namespace

int32_t foldIntegers(int32_t op, int32_t l, int32_t r, int32_t line, int32_t column) {
    // Unsigned arithmetic wraps without undefined behaviour; the casts back are modular.
    uint32_t ul = uint32_t(l), ur = uint32_t(r);
    switch (op) {
        case OP_ADD: return int32_t(ul + ur);
        case OP_SUB: return int32_t(ul - ur);
        case OP_MUL: return int32_t(ul * ur);
        case OP_DIV:
            if (r == 0) semanticError(line, column, DiagId::DivideByZero);
            if (r == -1) return int32_t(0u - ul);  // INT32_MIN / -1 stays INT32_MIN
            return l / r;
        case OP_MOD:
            if (r == 0) semanticError(line, column, DiagId::DivideByZero);
            if (r == -1) return 0;
            return l % r;
        case OP_LSHFT: return int32_t(ul << (ur & 31));
        case OP_RSHFT: {
            uint32_t n = ur & 31;
            // Arithmetic shift spelled out: sign bits enter from the left.
            uint32_t shifted = ul >> n;
            if (l < 0 && n) shifted |= ~(0xFFFFFFFFu >> n);
            return int32_t(shifted);
        }
        case OP_AND: return l & r;
        case OP_OR: return l | r;
        case OP_XOR: return l ^ r;
        case OP_EQ: return l == r;
        case OP_NE: return l != r;
        case OP_LT: return l < r;
        case OP_LE: return l <= r;
        case OP_GT: return l > r;
        case OP_GE: return l >= r;
        case OP_ANDAND: return l != 0 && r != 0;
        case OP_OROR: return l != 0 || r != 0;
    }
    return 0;
}

Stmt* buildExprStmt(TreeBuilder& C, Expr* e) {
    if (e) {
        e = unwrap(e);
        markDiscarded(C, lastElement(e), DiagId::StatementWithoutEffect);
    }
    return newStmtExpr(C, e);
}

Expr* buildCommaList(TreeBuilder& C, Expr* list, Expr* e) {
    if (list && list->kind == EXPR_ERROR) return list;
    if (list) markDiscarded(C, lastElement(list), DiagId::ExpressionWithoutEffect);
    return appendExpr(C, list, e);
}

Stmt* buildReturn(TreeBuilder& C, Expr* value) { return newStmtReturn(C, value); }

Stmt* buildCase(TreeBuilder& C, Expr* value, Stmt* stmt) {
    if (value && value->kind != EXPR_IVAL && value->kind != EXPR_STR && value->kind != EXPR_ERROR)
        fail(C, DiagId::CaseLabelNotConstant, value);
    return newStmtCase(C, value, stmt);
}

Expr* buildCall(TreeBuilder& C, Expr* callee, Expr* args) {
    if (callee->kind == EXPR_ERROR) return callee;
    if (callee->kind != EXPR_IDENT) fail(C, DiagId::NotAFunction, callee);
    return newExprCall(C, callee, args);
}

Expr* buildString(TreeBuilder& C, StrEntry* str) {
    if (C.pascalStrings && str->len > kMaxPascalLength)  // shown at the opening quote
        throw makeSemanticError(C.at.line, C.at.tokenColumn, DiagId::StringTooLong)
            .shownAt(C.at.stringRunLine, C.at.stringRunColumn, 1);
    return newExprStr(C, str);
}

StrEntry* joinLiterals(TreeBuilder& C, StrEntry* first, StrEntry* second) {
    StringPool::dropUse(second);
    // The second literal's entry was just made for it unless its text occurred before.
    bool removable = second->uses == 0 && C.pool.isLast(second);
    const char* bytes = second->text;
    uint32_t len = second->len;
    if (removable) C.pool.removeLast();  // its bytes stay readable: records are never freed
    return C.pool.extend(first, bytes, len);
}

Expr* buildBinary(TreeBuilder& C, int32_t op, Expr* left, Expr* right) {
    right = unwrap(right);
    if (right->kind == EXPR_ERROR) return right;
    if (!left) {
        if (right->kind == EXPR_IVAL) {
            uint32_t v = uint32_t(right->ival);
            if (op == OP_MINUS) right->ival = int32_t(0u - v);
            else if (op == OP_CMPL) right->ival = int32_t(~v);
            else right->ival = right->ival == 0;
            return right;
        }
        return newExprBin(C, op, nullptr, right);
    }
    left = unwrap(left);
    if (left->kind == EXPR_ERROR) return left;
    if (left->kind == EXPR_STR && right->kind == EXPR_STR) return foldStrings(C, op, left, right);
    if (left->kind == EXPR_IVAL && right->kind == EXPR_IVAL) {
        try {
            left->ival = foldIntegers(op, left->ival, right->ival, C.at.line, C.at.tokenColumn);
        } catch (const LExcept& e) {  // a zero divisor, shown from the dividend
            throw placed(C, e, left);
        }
        return left;
    }
    return newExprBin(C, op, left, right);
}
