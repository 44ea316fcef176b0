/*
 * Creates function records owned by the global scope and hands out block scopes from a pool,
 * reusing closed ones, so a new scope starts its frame slots where its enclosing block stopped.
 */
#include "codegen/scope.h"

#include "parser/tree.h"

FuncRec* GlobalScope::newRecord(int32_t number) {
    records.push_back(std::make_unique<FuncRec>());
    FuncRec* r = records.back().get();
    r->number = number;
    return r;
}

Scope* ScopeStack::open(Scope* enclosing) {
    Scope* s;
    if (free_.empty()) {
        pool_.push_back(std::make_unique<Scope>());
        s = pool_.back().get();
    } else {
        s = free_.back();
        free_.pop_back();
    }
    s->depth = enclosing ? enclosing->depth + 1 : 0;
    // A nested block numbers its slots after the enclosing block's live ones; closing never writes
    // back to the enclosing scope, so sibling blocks reuse the same slot numbers.
    s->slotCount = enclosing ? enclosing->slotCount : 0;
    s->enclosing = enclosing;
    return s;
}

Scope* ScopeStack::close(Scope* scope) {
    free_.push_back(scope);
    return scope->enclosing;
}

