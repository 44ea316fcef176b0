// Function-at-a-time compilation with held-back errors.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "driver/diag.h"
#include "output/code.h"
#include "parser/tree.h"

namespace {

struct PendingCall {
    std::string name;
    int32_t line;
};

std::optional<LExcept> declarationError;  // the declaration pass stops at its first
std::optional<LExcept> generationError;   // code generation stops at its first
// The first call of each name not defined when the call was compiled, in the order met;
// each is an error unless a function of that name follows. Later calls of the same name
// stand or fall with the first.
std::vector<PendingCall> pendingCalls;
// A call with arguments of such a name stopped code generation: "too many arguments"
// if the name is defined further down, else "function not defined".
std::optional<PendingCall> pendingCallWithArguments;
std::unordered_map<std::string, int32_t> forwardLabels;

struct StopGeneration {};

}  // namespace

int32_t forwardCall(const Ident* callee, bool hasArguments) {
    if (hasArguments) {
        pendingCallWithArguments = PendingCall{callee->text, callee->line};
        throw StopGeneration{};
    }
    auto inserted = forwardLabels.emplace(callee->text, 0);
    if (inserted.second) {
        inserted.first->second = newLabel();
        pendingCalls.push_back(PendingCall{callee->text, callee->line});
    }
    return inserted.first->second;
}

int32_t takeForwardLabel(const char* name) {
    auto it = forwardLabels.find(name);
    if (it == forwardLabels.end()) return newLabel();
    int32_t label = it->second;
    forwardLabels.erase(it);
    return label;
}

void compileFunction(Extn* f) {
    if (declarationError) return;
    FuncRec* rec;
    try {
        rec = declareFunction(f);
    } catch (const LExcept& e) {
        declarationError = e;
        return;
    }
    if (!generationError && !pendingCallWithArguments) {
        try {
            genFunction(f);
        } catch (const LExcept& e) {
            generationError = e;
        } catch (const StopGeneration&) {
        }
    }
    rec->labels.reset();  // statement labels mean nothing outside their function
}

void reportDeferredErrors() {
    if (declarationError) throw *declarationError;
    for (const PendingCall& c : pendingCalls)
        if (!findFunction(c.name)) semanticError(c.line, "\"" + c.name + "\" function not defined");
    if (const auto& c = pendingCallWithArguments)
        semanticError(c->line, findFunction(c->name) ? "too many arguments" : "\"" + c->name + "\" function not defined");
    if (generationError) throw *generationError;
}
