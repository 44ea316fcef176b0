// The library's public face: requests in, results out, the work on a thread of its own.
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "builtins/builtins.h"
#include "codegen/warnings.h"
#include "compilation/compilation.h"
#include "ground/error.h"
#include "output/module.h"
#include "vorn/compiler.h"

namespace vorn {

struct Builtins::Index : BuiltinTable {
    explicit Index(BuiltinTable&& t) : BuiltinTable(std::move(t)) {}
};

// The table of diagnostics, in the order of DiagId; constant data, no state.
constexpr DiagnosticCode kCodes[] = {
#define VORN_DIAGNOSTIC(id, code, kind, format) \
    {code, DiagnosticKind::kind, DiagnosticKind::kind == DiagnosticKind::Warning ? Severity::Warning : Severity::Error, format},
#include "ground/diagnostics.def"
#undef VORN_DIAGNOSTIC
};

DiagnosticTable diagnosticCodes() { return {kCodes, std::size(kCodes)}; }

std::string render(const Diagnostic& d, std::string_view scriptName) {
    std::string out(scriptName);
    out += ": ";
    switch (d.kind) {
        case DiagnosticKind::Scanner:
        case DiagnosticKind::Syntax:
            out += std::to_string(d.line) + " " + d.message + " \"" + printableToken(d.args.empty() ? "" : d.args[0].c_str()) + "\"";
            break;
        case DiagnosticKind::Semantic:
        case DiagnosticKind::Warning:
            out += std::to_string(d.line) + ": " + d.message;
            break;
        default:
            out += d.message;
    }
    return out;
}

// Friend of Builtins: the library's way into a table's index.
struct BuiltinsAccess {
    static void fill(Builtins& b, BuiltinTable&& table);
    static void fail(Builtins& b, Diagnostic error);
    static const BuiltinTable* index(const Builtins& b);
};

namespace {

// A format of the table with its arguments: {N} as it is, {N:shown} made printable.
std::string formatMessage(const char* format, const std::vector<std::string>& args) {
    std::string out;
    for (const char* p = format; *p; p++) {
        if (*p != '{') {
            out += *p;
            continue;
        }
        size_t n = size_t(p[1] - '0');
        const char* close = std::strchr(p, '}');
        const std::string& arg = n < args.size() ? args[n] : std::string();
        out += std::strncmp(p + 2, ":shown}", 7) == 0 ? printableToken(arg.c_str()) : arg;
        p = close;
    }
    return out;
}

Diagnostic makeDiagnostic(DiagId id, int32_t line, int32_t column, int32_t end, std::vector<std::string> args) {
    const DiagnosticCode& c = diagnosticCodes()[size_t(id)];
    Diagnostic d;
    d.severity = c.severity;
    d.kind = c.kind;
    d.code = c.code;
    d.line = line;
    d.column = column;
    d.end_column = column > 0 ? std::max(end, column) : 0;
    d.args = std::move(args);
    d.message = formatMessage(c.format, d.args);
    d.at = {d.line, d.column, d.end_column};
    // A line end inside a string: closing the string where the line ends is the fix.
    if (id == DiagId::StringNotClosed && column > 0 && !d.args.empty() && d.args[0] == "\n")
        d.fixes.push_back({{line, column, column}, "\""});
    return d;
}

Diagnostic toDiagnostic(const Warning& w) {
    // Only these two quote a name that stands where the warning does.
    bool named = w.id == DiagId::UnusedLabel || w.id == DiagId::UnusedFunction;
    std::vector<std::string> args;
    if (!w.arg.empty()) args.push_back(w.arg);
    return makeDiagnostic(w.id, w.line, w.column, w.column + (named ? int32_t(w.arg.size()) : 0), std::move(args));
}

Diagnostic outOfMemory() { return makeDiagnostic(DiagId::OutOfMemory, 0, 0, 0, {}); }

// Outputs kept in the result.
class MemoryOutputs : public Outputs {
public:
    MemoryOutputs(Result& r, bool encode) : tree_(r.tree_listing), code_(r.code_listing), module_(r.module), result_(r), encode_(encode) {}
    TextSink& beginTreeListing() override { return tree_; }
    void endTreeListing() override {}
    TextSink& beginCodeListing() override { return code_; }
    void endCodeListing() override {}
    ModuleSink& beginModule() override { return module_; }
    void endModule() override {
        storeModuleCrc(result_.module.data(), result_.module.size());
        if (encode_) encodeModule(result_.module.data(), result_.module.size());
    }

private:
    struct Text : TextSink {
        explicit Text(std::string& s) : s(s) {}
        void indent(int blanks) override { s.append(size_t(blanks > 0 ? blanks : 0), ' '); }
        void write(std::string_view text) override { s.append(text); }
        std::string& s;
    };
    Text tree_, code_;
    MemoryModule module_;
    Result& result_;
    bool encode_;
};

// The compilation proper, on whatever thread runs it. Errors of the script become
// diagnostics; exceptions of the caller's readers and sinks pass through.
void compileHere(const Request& req, Result& result) {
    const BuiltinTable none;
    const BuiltinTable* index = req.builtins ? BuiltinsAccess::index(*req.builtins) : nullptr;
    MemoryOutputs memory(result, req.options.encode);
    Request r = req;
    if (!r.outputs) r.outputs = &memory;
    std::unique_ptr<Compilation> C;
    try {
        C = std::make_unique<Compilation>(r, index ? *index : none,
                                          req.want.outline || req.want.tokens ? &result.outline : nullptr,
                                          req.want.strings || !req.string_texts.empty() ? &result.strings : nullptr);
        runCompilation(*C);
        for (const LExcept& e : C->errors) result.diagnostics.push_back(diagnosticOf(e));
    } catch (const LExcept& e) {
        result.diagnostics.push_back(diagnosticOf(e));
    } catch (const std::bad_alloc&) {
        result.diagnostics.push_back(outOfMemory());
    }
    if (C && req.want.warnings) {
        sortWarnings(C->codeGen.warningState);
        for (const Warning& w : C->codeGen.warningState.found) result.warnings.push_back(toDiagnostic(w));
    }
    result.ok = result.diagnostics.empty();
    if (!result.ok) result.module.clear();
}

// The passes walk nested statements and expressions recursively. The parser's stack
// bounds the nesting (10000 entries), but a walk that deep needs more stack than a thread
// is usually given, so the compilation runs on a thread of its own with room for it; the
// calling thread only waits. The deepest nesting needs about 4 MiB (52 MiB with the
// sanitizers, whose frames are larger): the first size tried leaves a wide margin and
// stays small enough for the C library to keep the stack for the next thread (unmapping
// a large one costs more than a small compilation); smaller ones follow where address
// space is short, and below the floor no compilation starts.
#if defined(VORN_ONE_THREAD)
constexpr size_t kStackFloor = size_t(8) << 20;
#elif defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackFirst = size_t(160) << 20;
constexpr size_t kStackFloor = size_t(80) << 20;
#else
constexpr size_t kStackFirst = size_t(32) << 20;
constexpr size_t kStackFloor = size_t(8) << 20;
#endif

struct Job {
    const Request& req;
    Result& result;
    std::exception_ptr failure;
};

void* runJob(void* p) {
    Job& job = *static_cast<Job*>(p);
    try {
        compileHere(job.req, job.result);
    } catch (...) {
        job.failure = std::current_exception();
    }
    return nullptr;
}

// Runs the job on a thread with a large stack; false when no such thread can be had.
bool runOnLargeStack(Job& job) {
#ifdef VORN_ONE_THREAD
    // A WebAssembly page has one thread; its module is linked with a stack as large.
    runJob(&job);
    return true;
#else
    for (size_t size = kStackFirst; size >= kStackFloor; size /= 2) {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return false;
        pthread_t thread;
        bool started = pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&thread, &attr, runJob, &job) == 0;
        pthread_attr_destroy(&attr);
        if (started) {
            pthread_join(thread, nullptr);
            return true;
        }
    }
    return false;
#endif
}

}  // namespace

LiteralBytes readLiteral(std::string_view body) {
    LiteralBytes out;
    std::string source;
    source.reserve(body.size() + 2);
    source.append(1, '"').append(body).append(1, '"');
    Request req;
    req.source = source;
    Result unused;
    MemoryOutputs outputs(unused, false);
    req.outputs = &outputs;
    const BuiltinTable none;
    try {
        Compilation C(req, none);
        out.bytes = scanOneLiteral(C.scanner);
        out.ok = true;
    } catch (const LExcept& e) {
        Diagnostic d = diagnosticOf(e);
        if (d.column > 0) {  // counted from the body, not the opening quote
            d.column--;
            d.end_column--;
            d.at.column--;
            d.at.end_column--;
            for (Fix& f : d.fixes) f.range.column--, f.range.end_column--;
        }
        out.error = d;
        out.bytes.clear();
    } catch (const std::bad_alloc&) {
        out.error = outOfMemory();
    }
    return out;
}

const WarningInfo kWarnings[5] = {
    {"unreachable", "a statement after return, goto, break or continue in the same block"},
    {"unused-label", "a statement label that no goto, break or continue names"},
    {"unused-function", "a script function that nothing calls (main excepted)"},
    {"constant-condition", "an if, do-while or while whose condition is a constant (not while (1))"},
    {"empty-body", "an if, else or while whose statement is the empty statement"},
};

Builtins::Builtins() = default;
Builtins::~Builtins() = default;

void BuiltinsAccess::fill(Builtins& b, BuiltinTable&& table) {
    b.index_ = std::make_unique<Builtins::Index>(std::move(table));
    for (const BuiltinFunc& f : b.index_->funcs) {
        Builtins::Function out;
        out.name = f.name;
        out.number = f.number;
        out.params = f.variadic ? Builtins::Params::Variadic : f.params.empty() ? Builtins::Params::None : Builtins::Params::List;
        out.shape = f.word;
        out.line = f.line;
        out.column = f.column;
        b.functions_.push_back(std::move(out));
    }
}

void BuiltinsAccess::fail(Builtins& b, Diagnostic error) {
    b.index_.reset();
    b.functions_.clear();
    b.error_ = std::move(error);
}

const BuiltinTable* BuiltinsAccess::index(const Builtins& b) { return b.index_.get(); }

std::shared_ptr<const Builtins> Builtins::fromText(std::string_view text) {
    auto b = std::make_shared<Builtins>();
    try {
        BuiltinsAccess::fill(*b, loadBuiltinTable(text));
    } catch (const LExcept& e) {
        BuiltinsAccess::fail(*b, diagnosticOf(e));
    } catch (const std::bad_alloc&) {
        BuiltinsAccess::fail(*b, outOfMemory());
    }
    return b;
}

Builtins::Builder& Builtins::Builder::add(std::string name, std::string shape) {
    entries_.push_back({std::move(name), std::move(shape), false});
    return *this;
}

Builtins::Builder& Builtins::Builder::skip() {
    entries_.push_back({"-", "", true});
    return *this;
}

std::shared_ptr<const Builtins> Builtins::Builder::build() const {
    auto b = std::make_shared<Builtins>();
    size_t i = 0;
    try {
        BuiltinTableBuilder table;
        for (; i < entries_.size(); i++) {
            const Entry& e = entries_[i];
            BuiltinSpelling name{e.name}, shape{e.shape};
            bool spellable = !e.name.empty() && e.name != "-" && e.name.find_first_of(std::string(" \t\r\n\0", 5)) == std::string::npos;
            if (!e.placeholder && !spellable) throwError(DiagId::InvalidBuiltinName, e.name);
            if (!e.placeholder) table.checkName(name);
            table.add(name, e.placeholder || e.shape.empty() ? nullptr : &shape);
        }
        BuiltinsAccess::fill(*b, std::move(table).finish());
    } catch (const LExcept& e) {
        // Where a function of the file stands, a function of the builder has its number.
        Diagnostic d = diagnosticOf(e);
        d.column = d.end_column = int32_t(i) + 1;
        d.at = {d.line, d.column, d.end_column};
        BuiltinsAccess::fail(*b, std::move(d));
    } catch (const std::bad_alloc&) {
        BuiltinsAccess::fail(*b, outOfMemory());
    }
    return b;
}

const Builtins::Function* Builtins::find(std::string_view name) const {
    if (!index_) return nullptr;
    const BuiltinFunc* f = index_->find(name);
    return f ? &functions_[size_t(f - index_->funcs.data())] : nullptr;
}

Result compile(const Request& request) {
    Result result;
    Job job{request, result, nullptr};
    if (!runOnLargeStack(job)) {
        result.diagnostics.push_back(outOfMemory());
        return result;
    }
    if (job.failure) std::rethrow_exception(job.failure);
    return result;
}

Result compileOnThisThread(const Request& request) {
    Result result;
    compileHere(request, result);
    return result;
}

size_t stackNeeded() { return kStackFloor; }

const char* compilerVersion() { return "Oct 22 2009"; }

}  // namespace vorn

vorn::Diagnostic diagnosticOf(const LExcept& e) {
    vorn::Diagnostic d = vorn::makeDiagnostic(e.id, e.line, e.column, e.endColumn, e.args);
    if (e.shownLine > 0) d.at = {e.shownLine, e.shownColumn, std::max(e.shownEnd, e.shownColumn)};
    d.explanation = e.explanation;
    if (e.earlierLine > 0) {
        // What the note says, by the clash it belongs to.
        const char* format = e.id == DiagId::DuplicateDeclaration ? "\"{0}\" is first defined here"
                             : e.id == DiagId::DuplicateLabel     ? "label \"{0}\" is first defined here"
                             : e.id == DiagId::DuplicateCaseValue ? "the same value is first used here"
                                                                  : "the first default is here";
        d.notes.push_back({{e.earlierLine, e.earlierColumn, e.earlierEnd}, vorn::formatMessage(format, e.args)});
    }
    return d;
}
