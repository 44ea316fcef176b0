// Function-at-a-time compilation with held-back errors.
#include <algorithm>
#include <string>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "ground/error.h"
#include "output/code.h"
#include "parser/tree.h"

namespace {

// Thrown by forwardCall in first-error mode when a call with arguments names a function not yet
// defined; compileFunction swallows it, and throwDeferredError later reports the held call.
struct StopGeneration {};

// Both helpers build the error from the place stored in the PendingCall, so a report made long
// after generation still points at the call itself.
LExcept undefinedFunction(const BackEndState::PendingCall& c) {
    return makeSemanticError(c.line, c.column, DiagId::FunctionNotDefined, c.name);
}

LExcept tooManyArguments(const BackEndState::PendingCall& c) {
    return makeSemanticError(c.line, c.column, DiagId::TooManyArguments);
}

}  // namespace

CodeGen::CodeGen(const BuiltinTable& builtins, const vorn::Options& options, bool allErrors, Arena& records, OutlineRecorder& outline,
                 std::vector<vorn::StringUnit>* strings, const std::vector<std::optional<std::string>>& stringTexts)
    : builtins(builtins),
      options(options),
      allErrors(allErrors),
      records(records),
      outline(outline),
      strings(strings),
      stringTexts(stringTexts) {
    code.lineRecords = options.lineRecords;
    code.keepLines = options.lineRecords || options.codeListing;
}

// Returns the code label a call of a not-yet-defined name jumps to. Every call of one name shares
// one label: emplace inserts only the first time, and only then is a new label made and the call
// kept in pendingCalls. In all-errors mode each call is also kept in forwardCalls with whether it
// had arguments; otherwise a call with arguments is held as the one pending error and generation
// stops.
int32_t forwardCall(CodeGen& C, const Ident* callee, bool hasArguments) {
    BackEndState& B = C.backEnd;
    // functionIndex ties the call to its function, so everyError can sort it among that function's
    // errors.
    BackEndState::PendingCall call{callee->text, callee->line, callee->column, B.functionIndex};
    if (C.allErrors) {
        B.forwardCalls.push_back({call, hasArguments});
    } else if (hasArguments) {
        B.pendingCallWithArguments = call;
        throw StopGeneration{};
    }
    auto inserted = B.forwardLabels.emplace(callee->text, 0);
    if (inserted.second) {
        inserted.first->second = C.code.newLabel();
        B.pendingCalls.push_back(call);
    }
    return inserted.first->second;
}

// A name never called before gets a fresh label; erasing the entry means a second take of the same
// name gets a new label, not the old one.
int32_t takeForwardLabel(CodeGen& C, const char* name) {
    auto& labels = C.backEnd.forwardLabels;
    auto it = labels.find(name);
    if (it == labels.end()) return C.code.newLabel();
    int32_t label = it->second;
    labels.erase(it);
    return label;
}

// In first-error mode the error leaves at once; in all-errors mode it is filed under the current
// function and generation continues.
void secondPassError(CodeGen& C, LExcept e) {
    if (!C.allErrors) throw e;
    C.backEnd.functionErrors.push_back({C.backEnd.functionIndex, std::move(e)});
}

void compileFunction(CodeGen& C, Extn* f) {
    BackEndState& B = C.backEnd;
    // Bumped first, so every call, string and error recorded for this function carries its number.
    B.functionIndex++;
    B.functionName = f->ident->text;
    if (C.allErrors) {
        // Every function on its own, each pass recording its errors and going on.
        FuncRec* rec = declareFunction(C, f);
        genFunction(C, f, rec);
        LabelTable().swap(rec->labels);
        return;
    }
    // In first-error mode, after a declaration error no later function is declared; after a
    // generation error or a held call with arguments, later functions are still declared but not
    // generated.
    if (B.declarationError) return;
    FuncRec* rec;
    try {
        rec = declareFunction(C, f);
    } catch (const LExcept& e) {
        // Only the first declaration error is kept; rec was never set, so the return must come
        // before the label reset below.
        B.declarationError = e;
        return;
    }
    if (!B.generationError && !B.pendingCallWithArguments) {
        try {
            genFunction(C, f, rec);
        } catch (const LExcept& e) {
            // Held rather than thrown so later functions still get declared; throwDeferredError
            // raises it at the end.
            B.generationError = e;
        } catch (const StopGeneration&) {
        }
    }
    LabelTable().swap(rec->labels);  // statement labels mean nothing outside their function
}

// Adds to the filed errors those that can only be judged once every function is known. Example:
// f() and g(1), both defined further down, and h() never defined: f passes, g gets
// TooManyArguments, h gets FunctionNotDefined.
std::vector<BackEndState::FunctionError> everyError(CodeGen& C) {
    BackEndState& B = C.backEnd;
    std::vector<BackEndState::FunctionError> all = B.functionErrors;
    // A call with arguments of a name defined further down has too many of them (no script
    // function takes any); a call of a name never defined names no function.
    for (const BackEndState::ForwardCall& fc : B.forwardCalls) {
        bool defined = C.globals.find(fc.call.name) != nullptr;
        if (defined && !fc.withArguments) continue;
        all.push_back({fc.call.function, defined ? tooManyArguments(fc.call) : undefinedFunction(fc.call)});
    }
    // Stable, so within one function the errors keep the order they were filed in, with its
    // forward-call errors after its own.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.function < b.function; });
    return all;
}

// Raises a single error by priority: a declaration error, then the first remembered call whose
// name is still undefined, then the held call with arguments, then the generation error.
void throwDeferredError(CodeGen& C) {
    BackEndState& B = C.backEnd;
    if (B.declarationError) throw *B.declarationError;
    for (const BackEndState::PendingCall& c : B.pendingCalls)
        if (!C.globals.find(c.name)) throw undefinedFunction(c);
    // A held call naming a function that exists has too many arguments; otherwise its name is
    // undefined.
    if (const auto& c = B.pendingCallWithArguments) throw C.globals.find(c->name) ? tooManyArguments(*c) : undefinedFunction(*c);
    if (B.generationError) throw *B.generationError;
}
