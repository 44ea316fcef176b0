// Function-at-a-time compilation with held-back errors.
#include <algorithm>
#include <string>

#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "ground/error.h"
#include "output/code.h"
#include "parser/tree.h"

namespace {

struct StopGeneration {};

LExcept undefinedFunction(const BackEndState::PendingCall& c) {
    try {
        semanticError(c.line, c.column, DiagId::FunctionNotDefined, c.name);
    } catch (const LExcept& e) {
        return e;
    }
}

LExcept tooManyArguments(const BackEndState::PendingCall& c) {
    try {
        semanticError(c.line, c.column, DiagId::TooManyArguments);
    } catch (const LExcept& e) {
        return e;
    }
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

int32_t forwardCall(CodeGen& C, const Ident* callee, bool hasArguments) {
    BackEndState& B = C.backEnd;
    BackEndState::PendingCall call{callee->text, callee->line, callee->column, B.functionIndex};
    if (C.allErrors) B.forwardCalls.push_back({call, hasArguments});
    if (hasArguments) {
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

int32_t takeForwardLabel(CodeGen& C, const char* name) {
    auto& labels = C.backEnd.forwardLabels;
    auto it = labels.find(name);
    if (it == labels.end()) return C.code.newLabel();
    int32_t label = it->second;
    labels.erase(it);
    return label;
}

void compileFunction(CodeGen& C, Extn* f) {
    BackEndState& B = C.backEnd;
    B.functionIndex++;
    B.functionName = f->ident->text;
    if (C.allErrors) {
        // Every function on its own: its first error, and on to the next.
        FuncRec* rec;
        try {
            rec = declareFunction(C, f);
        } catch (const LExcept& e) {
            B.functionErrors.push_back({B.functionIndex, true, e});
            return;
        }
        try {
            genFunction(C, f);
        } catch (const LExcept& e) {
            B.functionErrors.push_back({B.functionIndex, false, e});
        } catch (const StopGeneration&) {  // the call is among the forward calls
        }
        LabelTable().swap(rec->labels);
        return;
    }
    if (B.declarationError) return;
    FuncRec* rec;
    try {
        rec = declareFunction(C, f);
    } catch (const LExcept& e) {
        B.declarationError = e;
        return;
    }
    if (!B.generationError && !B.pendingCallWithArguments) {
        try {
            genFunction(C, f);
        } catch (const LExcept& e) {
            B.generationError = e;
        } catch (const StopGeneration&) {
        }
    }
    LabelTable().swap(rec->labels);  // statement labels mean nothing outside their function
}

std::vector<LExcept> deferredErrors(CodeGen& C) {
    BackEndState& B = C.backEnd;
    if (C.allErrors) {
        // Each function's first forward call that turned out an error (a call with
        // arguments always is one) competes with the error its code generation stopped
        // at: the one met first in the source wins. A declaration error wins outright.
        std::vector<BackEndState::FunctionError> firstCall;
        for (const BackEndState::ForwardCall& fc : B.forwardCalls) {
            bool defined = C.globals.find(fc.call.name) != nullptr;
            if (defined && !fc.withArguments) continue;
            if (!firstCall.empty() && firstCall.back().function == fc.call.function) continue;
            firstCall.push_back({fc.call.function, false, defined ? tooManyArguments(fc.call) : undefinedFunction(fc.call)});
        }
        std::vector<BackEndState::FunctionError> all = B.functionErrors;
        for (auto& fc : firstCall) {
            auto own = std::find_if(all.begin(), all.end(), [&](const auto& fe) { return fe.function == fc.function; });
            if (own == all.end()) {
                all.push_back(std::move(fc));
            } else if (!own->declaration && (fc.error.line < own->error.line ||
                                             (fc.error.line == own->error.line && fc.error.column < own->error.column))) {
                *own = std::move(fc);
            }
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.function < b.function; });
        std::vector<LExcept> errors;
        for (auto& fe : all) errors.push_back(std::move(fe.error));
        return errors;
    }
    if (B.declarationError) throw *B.declarationError;
    for (const BackEndState::PendingCall& c : B.pendingCalls)
        if (!C.globals.find(c.name)) throw undefinedFunction(c);
    if (const auto& c = B.pendingCallWithArguments) throw C.globals.find(c->name) ? tooManyArguments(*c) : undefinedFunction(*c);
    if (B.generationError) throw *B.generationError;
    return {};
}
