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
    if (!Globals) return;
    for (auto& b : Globals->bindings) {
        delete b.second->labels;
        delete b.second;
    }
    delete Globals;
    Globals = nullptr;
}

Scope* newScope(Scope* enclosing) {
    Scope* s = new Scope();
    s->depth = enclosing ? enclosing->depth + 1 : 0;
    s->slotCount = enclosing ? enclosing->slotCount : 0;
    s->enclosing = enclosing;
    return s;
}

Scope* freeScope(Scope* scope) {
    Scope* enclosing = scope->enclosing;
    delete scope;
    return enclosing;
}

int32_t allocSlot(Scope* scope) { return scope->slotCount++; }

FuncRec* newFuncRec(FuncKind kind, int32_t number) {
    FuncRec* r = new FuncRec();
    r->funcKind = kind;
    r->number = number;
    if (kind == FUNC_SCRIPT) r->labels = new LabelTable();
    return r;
}

FuncRec* findFunction(std::string_view name) {
    auto it = Globals->bindings.find(name);
    return it == Globals->bindings.end() ? nullptr : it->second;
}

void bindFunction(const char* name, FuncRec* rec) { Globals->bindings.emplace(name, rec); }

std::string quoteName(const Ident* ident) { return "\"" + std::string(ident->text) + "\""; }
