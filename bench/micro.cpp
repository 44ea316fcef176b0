// Micro-benchmarks of the compiler's hot pieces (Google Benchmark). Not part of the tests.
//
//   build-bench/bench/vorn_micro [--benchmark_filter=Scan]
//
// The scanner benchmark reads the 1 MB script that bench/gen.py writes at build time
// (VORN_MICRO_SRC, overridable with the environment variable of the same name).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include "builtins/builtins.h"
#include "compilation/compilation.h"
#include "output/code.h"
#include "output/crc32.h"
#include "output/strpool.h"
#include "parser/tree.h"
#include "parser/parser.h"
#include "scanner/scanner.h"

namespace {

// Outputs nobody asks for in these benchmarks.
struct NoOutputs : vorn::Outputs {
    vorn::TextSink& beginTreeListing() override { std::abort(); }
    void endTreeListing() override {}
    vorn::TextSink& beginCodeListing() override { std::abort(); }
    void endCodeListing() override {}
    vorn::ModuleSink& beginModule() override { std::abort(); }
    void endModule() override {}
};

const char* microSource() {
    const char* env = std::getenv("VORN_MICRO_SRC");
    return env && *env ? env : VORN_MICRO_SRC;
}

long fileSize(const char* name) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Tokens of the whole 1 MB script as the compiler scans it, from memory. Identifiers get
// their records and literals are interned as in a real run, in a compilation of its own.
void BM_ScanSource(benchmark::State& state) {
    const char* name = microSource();
    long bytes = fileSize(name);
    if (bytes < 0) {
        state.SkipWithError("no benchmark input (build target vorn_micro_input)");
        return;
    }
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BuiltinTable none;
    NoOutputs outputs;
    int64_t tokens = 0;
    for (auto _ : state) {
        vorn::Request req;
        req.source = text;
        req.outputs = &outputs;
        Compilation C(req, none);
        scannerOpen(C);
        YYSTYPE value;
        int64_t n = 0;
        while (scannerNext(&value, C) != 0) n++;
        tokens += n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["tokens/s"] = benchmark::Counter(double(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanSource)->Unit(benchmark::kMillisecond);

void BM_Crc32(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)));
    std::mt19937 rng(7);
    for (auto& b : data) b = uint8_t(rng());
    for (auto _ : state) benchmark::DoNotOptimize(crc32(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4 << 10)->Arg(1 << 20);

// Operands as code generation sees them: mostly small constants, string offsets and line
// numbers of a large script, a few large values.
std::vector<int32_t> operandMix(size_t n) {
    std::mt19937 rng(11);
    std::vector<int32_t> v(n);
    for (auto& x : v) {
        switch (rng() % 8) {
            case 0: case 1: case 2: x = int32_t(rng() % 128) - 64; break;     // 1 byte
            case 3: case 4: x = int32_t(rng() % 8000); break;                   // 2 bytes
            case 5: x = int32_t(rng() % 1000000); break;                        // 3 bytes
            case 6: x = int32_t(rng() % 40000000); break;                       // 4 bytes
            default: x = int32_t(rng()); break;                                 // any
        }
    }
    return v;
}

void BM_OperandSize(benchmark::State& state) {
    std::vector<int32_t> v = operandMix(4096);
    for (auto _ : state) {
        int sum = 0;
        for (int32_t x : v) sum += operandSize(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
BENCHMARK(BM_OperandSize);

// A stretch of linked code: operand-carrying instructions, one-byte ones and jumps with
// their final sizes, encoded as the module writer does.
void BM_EncodeInstr(benchmark::State& state) {
    std::vector<int32_t> v = operandMix(4096);
    std::vector<Instr> code;
    const uint8_t ops[] = {INT, STR, PRINT, VOIDFUNC, JMPF, LINE, NE, VAR, PRINTLN, JMP};
    for (size_t i = 0; i < v.size(); i++) {
        Instr in{v[i], ops[i % sizeof ops], 0};
        if (in.op == PRINT || in.op == PRINTLN || in.op == NE) in.size = 1;
        else in.size = uint8_t(1 + operandSize(in.operand));
        code.push_back(in);
    }
    std::vector<uint8_t> out(code.size() * 6);
    for (auto _ : state) {
        uint8_t* p = out.data();
        for (const Instr& in : code) p += encodeInstr(in, p);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(code.size()));
}
BENCHMARK(BM_EncodeInstr);

// Appending to the code list: the per-instruction cost of code generation's output side.
void BM_EmitCode(benchmark::State& state) {
    std::vector<int32_t> v = operandMix(4096);
    const int ops[] = {LINE, INT, STR, PRINT, LINE, VOIDFUNC, JMPF, LABEL, NE, RET};
    for (auto _ : state) {
        CodeList code;
        code.lineRecords = code.keepLines = state.range(0) != 0;
        int32_t line = 1;
        for (size_t i = 0; i < v.size(); i++) {
            int op = ops[i % (sizeof ops / sizeof ops[0])];
            code.emit(op, op == LINE ? line++ : v[i]);
        }
        benchmark::DoNotOptimize(code.last());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
}
BENCHMARK(BM_EmitCode)->Arg(0)->Arg(1)->ArgName("line records");

// Interning a literal that is already in the pool: what the scanner does for every
// repeated text (menu entries, answers). The pool holds 50000 texts, as in an 8 MB script.
void BM_InternExisting(benchmark::State& state) {
    StringPool pool;
    std::vector<std::string> texts;
    std::mt19937 rng(5);
    for (int i = 0; i < 50000; i++) {
        std::string s = "{c=3}Line " + std::to_string(i) + " of the generated pool text ";
        s += std::to_string(rng());
        texts.push_back(s);
        pool.intern(s.data(), s.size());
    }
    size_t i = 0;
    for (auto _ : state) {
        const std::string& s = texts[(i++ * 7919) % texts.size()];
        benchmark::DoNotOptimize(pool.intern(s.data(), s.size()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternExisting);

}  // namespace

BENCHMARK_MAIN();
