// The back end's passes over the tree: declaration (with the case-and-label pass) and
// code generation into the code list.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtins/builtins.h"
#include "codegen/scope.h"
#include "codegen/warnings.h"
#include "ground/arena.h"
#include "ground/error.h"
#include "output/code.h"
#include "output/strpool.h"
#include "vorn/compiler.h"

class OutlineRecorder;
struct Extn;
struct Stmt;
struct Expr;
struct Ident;

// What the back end holds back between functions. Errors are reported as if each pass had
// run over the whole program in turn: a parse error wins over all of them, every
// declaration error over every code generation error, and within a pass the first met.
struct BackEndState {
    struct PendingCall {
        std::string name;
        int32_t line, column;
        int32_t function;  // the function that makes the call
    };
    std::optional<LExcept> declarationError;  // the declaration pass stops at its first
    std::optional<LExcept> generationError;   // code generation stops at its first
    // The first call of each name not defined when the call was compiled, in the order
    // met; each is an error unless a function of that name follows. Later calls of the
    // same name stand or fall with the first.
    std::vector<PendingCall> pendingCalls;
    // A call with arguments of such a name stopped code generation: "too many arguments"
    // if the name is defined further down, else "function not defined".
    std::optional<PendingCall> pendingCallWithArguments;
    std::unordered_map<std::string, int32_t> forwardLabels;
    // Collecting every error: the errors the passes met, by function, and every call of a
    // name not yet defined (with arguments or not), an error if the name stays undefined.
    struct FunctionError {
        int32_t function;
        LExcept error;
    };
    std::vector<FunctionError> functionErrors;
    struct ForwardCall {
        PendingCall call;
        bool withArguments;
    };
    std::vector<ForwardCall> forwardCalls;
    // The case values a switch has filed so far, while its body is declared.
    struct CaseValues {
        int32_t kind = -1;  // EXPR_IVAL or EXPR_STR once the first case is filed
        // Each value with the case that first names it.
        std::unordered_map<int32_t, const Stmt*> ints;
        std::unordered_map<std::string_view, const Stmt*> texts;
        const Stmt* firstDefault = nullptr;
    };
    std::unordered_map<const Stmt*, CaseValues> switchCases;
    int32_t functionIndex = -1;  // of the function being compiled, in source order
    const char* functionName = "";
    // Collecting string units: what takes the string constants being generated now, and
    // where each unit's STR instruction is in the code list (in generation order).
    vorn::StringUnit taker;
    std::vector<uint32_t> stringAddresses;
};

// The back end of one compilation: what it was asked for and everything it holds, from
// the string pool to the code list. The scanner interns literals into its pool; the rest
// is its own.
struct CodeGen {
    CodeGen(const BuiltinTable& builtins, const vorn::Options& options, bool allErrors, Arena& records, OutlineRecorder& outline,
            std::vector<vorn::StringUnit>* strings, const std::vector<std::optional<std::string>>& stringTexts);
    CodeGen(const CodeGen&) = delete;
    CodeGen& operator=(const CodeGen&) = delete;

    const BuiltinTable& builtins;
    const vorn::Options options;
    const bool allErrors;
    Arena& records;  // the tree's: a switch's list of case labels goes with its tree
    OutlineRecorder& outline;
    std::vector<vorn::StringUnit>* const strings;  // filled when asked for
    const std::vector<std::optional<std::string>>& stringTexts;

    StringPool pool;
    Arena names;  // names of functions, which outlive their trees
    GlobalScope globals;
    ScopeStack scopes;
    BackEndState backEnd;
    CodeList code;
    WarningState warningState;
};

// While a call's arguments, print's values, a case label or a returned value are
// generated, the string units among them record what takes them (when units are
// collected; otherwise this does nothing).
class StringTakerScope {
public:
    StringTakerScope(CodeGen& C, vorn::StringUnit::Use use, const char* taker = "", bool builtin = false,
                     int32_t line = 0, int32_t column = 0);
    ~StringTakerScope();
    StringTakerScope(const StringTakerScope&) = delete;
    StringTakerScope& operator=(const StringTakerScope&) = delete;
    void argument(int32_t index);

private:
    CodeGen& C_;
    bool active_;
    vorn::StringUnit saved_;
};

// A string constant's STR instruction was just emitted for e.
void noteStringUnit(CodeGen& C, const Expr* e);
// Once the whole program is generated: the units' texts and source order, and their
// replacement texts put in (new pool entries, STR operands pointing at them).
void finishStringUnits(CodeGen& C);

// The back end runs one function at a time, as soon as the parser has reduced it, so
// that the function's tree can be dropped once its code exists.
void compileFunction(CodeGen& C, Extn* func);
// Throws the error the passes would have stopped at, if any.
void throwDeferredError(CodeGen& C);
// Collecting every error: each function's errors and each call of a name that no function
// took, by function in source order.
std::vector<BackEndState::FunctionError> everyError(CodeGen& C);

// An error of the passes over a function: thrown, as the command line stops at it; when
// collecting every error, kept for the function being compiled, and the pass goes on.
void secondPassError(CodeGen& C, LExcept e);

// Runs `pass` over one statement or expression; collecting every error, an error it throws
// is kept and the pass goes on with what follows.
template <typename Pass>
void keepingErrors(CodeGen& C, Pass pass) {
    if (!C.allErrors) return pass();
    try {
        pass();
    } catch (const LExcept& e) {
        secondPassError(C, e);
    }
}

// Declares a script function: its entry label, its statement and case labels, the
// annotations of its body and its frame size. Its name is bound before its body is walked,
// so that it stands whatever errors the body holds; a second definition of a name is walked
// unbound (when collecting every error).
FuncRec* declareFunction(CodeGen& C, Extn* func);

// The code of a declared function, appended to the code list.
void genFunction(CodeGen& C, Extn* func, FuncRec* rec);

// A call of a name that no function has yet: its entry label, handed out now and taken
// by the function when it is defined further down. Stops code generation (the error is
// held back) when the call has arguments, since no script function takes any; collecting
// every error, the call is kept and generation goes on.
int32_t forwardCall(CodeGen& C, const Ident* callee, bool hasArguments);
// The entry label for a function being declared: the one its earlier calls use, if any.
int32_t takeForwardLabel(CodeGen& C, const char* name);
void genStmt(CodeGen& C, FuncRec* func, Stmt* s);
void genExpr(CodeGen& C, FuncRec* func, Expr* e);
void emitReturn(CodeGen& C, FuncRec* func, int32_t valueFlag);

// The code label a break or continue jumps to, or 0 when there is none.
int32_t breakTarget(const Stmt* s);
int32_t continueTarget(const Stmt* s);

// Block scopes of a function body; both passes open and close them alike.
void openBlock(CodeGen& C, FuncRec* func);
void closeBlock(CodeGen& C, FuncRec* func);
