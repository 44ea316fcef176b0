// listing MODULE: a tool of the game's own that reads a module with <vorn/module.h> alone.
// Prints the code as vorn_d's code listing does (without its marks and line lines), the
// code size, then each string reached as "str OFFSET TEXT" with bytes outside printable
// ASCII as \xHH; a damaged module gives the reader's error on standard error, status 1.
#include <vorn/module.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: listing MODULE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const vorn::ModuleReadResult r = vorn::readModule(bytes);
    if (!r.module) {
        std::fprintf(stderr, "%s: %s\n", argv[1], r.error.c_str());
        return 1;
    }
    for (const vorn::Instruction& i : r.module->code)
        std::printf("%s\n", vorn::formatInstruction(' ', i.position, i.op, i.operand).c_str());
    std::printf("\ncode size = %d\n", r.module->codeSize());
    for (const vorn::StringEntry& s : r.module->strings) {
        std::printf("str %d ", s.offset);
        for (unsigned char c : s.text) c >= 0x20 && c < 0x7F ? std::printf("%c", c) : std::printf("\\x%02x", c);
        std::printf("\n");
    }
    return 0;
}
