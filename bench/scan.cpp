// The floor of a compilation: the scanner alone over a script, as the compiler runs it
// (its actions intern string literals and name identifiers), tokens counted, nothing
// parsed or built. bench/run.py times it beside the whole compilation.
//
//     vorn_scan SCRIPT    prints the number of tokens
#include <cstdio>
#include <memory>
#include <string>

#include "ground/arena.h"
#include "ground/outline_recorder.h"
#include "output/strpool.h"
#include "parser/parser.h"
#include "scanner/scanner.h"
#include "vorn/compiler.h"

namespace {

// The source read piece by piece, as the command line reads it.
struct FileReader : vorn::SourceReader {
    explicit FileReader(std::FILE* f) : f(f) {}
    size_t read(char* buf, size_t capacity) override { return std::fread(buf, 1, capacity, f); }
    std::FILE* f;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorn_scan SCRIPT\n");
        return 2;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[1], "rb"), std::fclose);
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    FileReader reader(file.get());
    try {
        StringPool pool;
        Arena records;
        OutlineRecorder noOutline;
        ScannerState scanner({}, &reader, pool, records, noOutline);
        scannerOpen(scanner);
        YYSTYPE value;
        long tokens = 0;
        while (scannerNext(&value, scanner) != T_END) tokens++;
        std::printf("%ld\n", tokens);
    } catch (const LExcept& e) {
        std::fprintf(stderr, "%s\n", vorn::render(diagnosticOf(e), argv[1]).c_str());
        return 1;
    }
    return 0;
}
