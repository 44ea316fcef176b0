// Function records, block scopes with their frame slots, statement label tables.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Ident;

// Statement label name -> its code label number and where it is defined, one table per
// script function.
struct LabelEntry {
    int32_t codeLabel = 0;
    const Ident* ident = nullptr;
};
using LabelTable = std::unordered_map<std::string_view, LabelEntry>;

struct Scope {
    int32_t depth;      // 0 for a function's outermost block
    int32_t slotCount;  // next free frame slot
    Scope* enclosing;   // none for outermost blocks
};

// A function defined in the script.
struct FuncRec {
    int32_t number = 0;     // its entry label
    int32_t frameSize = 0;  // frame slots the function needs
    Scope* scope = nullptr; // innermost block while a pass is inside the body
    LabelTable labels;      // while its body is compiled
    int32_t line = 0, column = 0;  // where its name stands in its definition
};

// The functions of the script by name. Built-ins live in their own shared table.
struct GlobalScope {
    std::unordered_map<std::string_view, FuncRec*> bindings;
    std::vector<std::unique_ptr<FuncRec>> records;  // every record, bound or not yet

    FuncRec* find(std::string_view name) const {
        auto it = bindings.find(name);
        return it == bindings.end() ? nullptr : it->second;
    }
    FuncRec* newRecord(int32_t number);
    void bind(const char* name, FuncRec* rec) { bindings.emplace(name, rec); }  // the name outlives the scope
};

// Block scopes open and close in nesting order; closed ones are kept for reuse, so the
// scopes alive at any time are as many as the deepest nesting.
class ScopeStack {
public:
    Scope* open(Scope* enclosing);
    Scope* close(Scope* scope);  // returns the enclosing scope
    static int32_t allocSlot(Scope* scope) { return scope->slotCount++; }

private:
    std::vector<std::unique_ptr<Scope>> pool_;
    std::vector<Scope*> free_;
};

