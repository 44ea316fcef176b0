// The library's public face: requests in, results out, the work on a thread of its own.
#include <pthread.h>

#include <exception>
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

namespace {

Diagnostic toDiagnostic(const LExcept& e, const std::string& name) {
    Diagnostic d;
    switch (e.kind) {
        case ErrorKind::Scanner: d.kind = DiagnosticKind::Scanner; break;
        case ErrorKind::Syntax: d.kind = DiagnosticKind::Syntax; break;
        case ErrorKind::Semantic: d.kind = DiagnosticKind::Semantic; break;
        case ErrorKind::Builtins: d.kind = DiagnosticKind::Builtins; break;
        case ErrorKind::Link: d.kind = DiagnosticKind::Link; break;
        case ErrorKind::Resource: d.kind = DiagnosticKind::Resource; break;
        case ErrorKind::File: d.kind = DiagnosticKind::File; break;
    }
    d.line = e.line;
    d.column = e.column;
    d.message = e.message;
    d.token = e.token;
    d.text = e.text;
    d.printed = name + ": " + e.text;
    return d;
}

Diagnostic outOfMemory(const std::string& name) {
    LExcept e;
    e.kind = ErrorKind::Resource;
    e.message = e.text = "out of memory";
    return toDiagnostic(e, name);
}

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
Diagnostic toDiagnostic(const Warning& w, const std::string& name) {
    Diagnostic d;
    d.severity = Severity::Warning;
    d.kind = DiagnosticKind::Warning;
    d.code = w.code;
    d.line = w.line;
    d.column = w.column;
    d.message = w.message;
    d.token = w.name;
    d.text = std::to_string(w.line) + ": " + w.message;
    d.printed = name + ": " + d.text;
    return d;
}

void compileHere(const Request& req, uint32_t options, const BuiltinTable& table, Result& result) {
    MemoryOutputs memory(result, (options & kEncode) != 0);
    Request r = req;
    if (!r.outputs) r.outputs = &memory;
    std::unique_ptr<Compilation> C;
    try {
        C = std::make_unique<Compilation>(r, options, table, req.outline ? &result.outline : nullptr,
                                          req.strings || !req.string_texts.empty() ? &result.strings : nullptr);
        runCompilation(*C);
        for (const LExcept& e : C->errors) result.diagnostics.push_back(toDiagnostic(e, req.name));
    } catch (const LExcept& e) {
        result.diagnostics.push_back(toDiagnostic(e, req.name));
    } catch (const std::bad_alloc&) {
        result.diagnostics.push_back(outOfMemory(req.name));
    }
    if (C && req.warnings) {
        sortWarnings(C->codeGen.warningState);
        for (const Warning& w : C->codeGen.warningState.found) result.warnings.push_back(toDiagnostic(w, req.name));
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
#elif defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackFirst = size_t(160) << 20;
constexpr size_t kStackFloor = size_t(80) << 20;
#else
constexpr size_t kStackFirst = size_t(32) << 20;
constexpr size_t kStackFloor = size_t(8) << 20;
#endif

struct Job {
    const Request& req;
    uint32_t options;
    const BuiltinTable& table;
    Result& result;
    std::exception_ptr failure;
};

void* runJob(void* p) {
    Job& job = *static_cast<Job*>(p);
    try {
        compileHere(job.req, job.options, job.table, job.result);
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
        Compilation C(req, 0, none);
        out.bytes = scanOneLiteral(C.scanner);
        out.ok = true;
    } catch (const LExcept& e) {
        Diagnostic d = toDiagnostic(e, "");
        if (d.column > 0) d.column--;  // counted from the body, not the opening quote
        out.error = d;
        out.bytes.clear();
    } catch (const std::bad_alloc&) {
        out.error = outOfMemory("");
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

uint32_t effectiveOptions(Mode mode, uint32_t requested) {
    return mode == Mode::Restricted ? uint32_t(kBigEndian | kPascalStrings) : requested;
}

Builtins::Builtins() = default;
Builtins::~Builtins() = default;

std::shared_ptr<const Builtins> Builtins::fromText(std::string_view text) {
    auto b = std::make_shared<Builtins>();
    try {
        b->index_ = std::make_unique<Index>(loadBuiltinTable(text));
        for (const BuiltinFunc& f : b->index_->funcs) {
            Function out;
            out.name = f.name;
            out.number = f.number;
            out.params = f.variadic ? Params::Variadic : f.params.empty() ? Params::None : Params::List;
            out.shape = f.word;
            out.line = f.line;
            out.column = f.column;
            b->functions_.push_back(std::move(out));
        }
    } catch (const LExcept& e) {
        b->index_.reset();
        b->functions_.clear();
        b->error_ = toDiagnostic(e, "");
        b->error_->printed = e.text;  // the command line prints it after the script's name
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
    BuiltinTable none;
    const BuiltinTable& table = request.builtins && request.builtins->index_ ? *request.builtins->index_ : none;
    Job job{request, effectiveOptions(request.mode, request.options), table, result, nullptr};
    if (!runOnLargeStack(job)) {
        result.diagnostics.push_back(outOfMemory(request.name));
        return result;
    }
    if (job.failure) std::rethrow_exception(job.failure);
    return result;
}

const char* compilerVersion() { return "Oct 22 2009"; }

}  // namespace vorn
