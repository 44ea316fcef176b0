/*
 * Holds the program's function records and name bindings in one global scope, and hands out block
 * scopes for function bodies. createGlobalScope must run before newFuncRec, findFunction or
 * bindFunction, which all use Globals; the records stay owned by it, so FuncRec pointers last
 * until freeGlobalScope. Freed block scopes are reused by newScope, which resets depth, slot count
 * and enclosing on each one.
 */
#include "codegen/scope.h"

#include "parser/tree.h"

GlobalScope* Globals = nullptr;

void createGlobalScope() {
    Globals = new GlobalScope();
    Globals->depth = 0;
    Globals->slotCount = 0;
    Globals->enclosing = nullptr;
}

void freeGlobalScope() {
    delete Globals;
    Globals = nullptr;
}

namespace {
// Block scopes open and close in nesting order; closed ones are kept for reuse, so the
// scopes alive at any time are as many as the deepest nesting.
std::vector<std::unique_ptr<Scope>> scopePool;
std::vector<Scope*> freeScopes;
}  // namespace

Scope* newScope(Scope* enclosing) {
    Scope* s;
    if (freeScopes.empty()) {
        scopePool.push_back(std::make_unique<Scope>());
        s = scopePool.back().get();
    } else {
        s = freeScopes.back();
        freeScopes.pop_back();
    }
    s->depth = enclosing ? enclosing->depth + 1 : 0;
    // Inner blocks number their slots after the enclosing one's: under a block using 1 slot, the
    // first new slot is 1.
    s->slotCount = enclosing ? enclosing->slotCount : 0;
    s->enclosing = enclosing;
    return s;
}

Scope* freeScope(Scope* scope) {
    freeScopes.push_back(scope);
    return scope->enclosing;
}

int32_t allocSlot(Scope* scope) { return scope->slotCount++; }

FuncRec* newFuncRec(FuncKind kind, int32_t number) {
    Globals->records.push_back(std::make_unique<FuncRec>());
    FuncRec* r = Globals->records.back().get();
    r->funcKind = kind;
    r->number = number;
    if (kind == FUNC_SCRIPT) r->labels = std::make_unique<LabelTable>();
    return r;
}

FuncRec* findFunction(std::string_view name) {
    auto it = Globals->bindings.find(name);
    return it == Globals->bindings.end() ? nullptr : it->second;
}

void bindFunction(const char* name, FuncRec* rec) { Globals->bindings.emplace(name, rec); }

std::string quoteName(const Ident* ident) { return "\"" + std::string(ident->text) + "\""; }
