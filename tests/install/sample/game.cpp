// game BLTIN SCRIPT: compiles SCRIPT as `vorn_d -g -e` would and writes the module to
// standard output, or the compiler's error line to standard error.
#include <vorn/compiler.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

static std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: game BLTIN SCRIPT\n");
        return 2;
    }
    std::string source = slurp(argv[2]);
    vorn::Request req;
    req.source = source;
    req.name = argv[2];
    req.builtins = vorn::Builtins::fromText(slurp(argv[1]));
    req.options.lineRecords = true;
    req.options.encode = true;
    vorn::Result res = vorn::compile(req);
    if (!res.ok) {
        std::fprintf(stderr, "%s\n", vorn::render(res.diagnostics.front(), req.name).c_str());
        return 1;
    }
    std::fwrite(res.module.data(), 1, res.module.size(), stdout);
    return 0;
}
