// Function records, block scopes with their frame slots, statement label tables.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <unordered_map>

struct Decl;
struct Ident;

enum FuncKind : int32_t { FUNC_SCRIPT, FUNC_BUILTIN };

// Statement label name -> code label number, one table per script function.
using LabelTable = std::unordered_map<std::string_view, int32_t>;

struct Scope {
    int32_t depth;      // 0 for the global scope and a function's outermost block
    int32_t slotCount;  // next free frame slot
    Scope* enclosing;   // none for the global scope and outermost blocks
};

struct FuncRec {
    FuncKind funcKind;
    int32_t number;      // script: entry label; built-in: its number
    int32_t frameSize;   // frame slots the function needs
    int32_t paramCount;
    Decl* params;        // none, VARIADIC_PARAMS, or a DECL_LIST
    Scope* scope;        // innermost block while a pass is inside the body
    std::unique_ptr<LabelTable> labels;  // script functions only
};

// The one global scope: every callable name, built-in or defined in the script.
struct GlobalScope : Scope {
    std::unordered_map<std::string_view, FuncRec*> bindings;
    // Every function record, bound or not yet bound; they go with the global scope.
    std::vector<std::unique_ptr<FuncRec>> records;
};

extern GlobalScope* Globals;

void createGlobalScope();
void freeGlobalScope();  // destroys every function record with it

Scope* newScope(Scope* enclosing);
Scope* freeScope(Scope* scope);  // returns the enclosing scope
int32_t allocSlot(Scope* scope);

FuncRec* newFuncRec(FuncKind kind, int32_t number);
FuncRec* findFunction(std::string_view name);
void bindFunction(const char* name, FuncRec* rec);  // the name must outlive the scope

// The identifier's text in double quotes, for messages.
std::string quoteName(const Ident* ident);
