// Fuzz harness: one input is a whole compiler run. Each input runs in a fresh process
// (the fuzzer's fork server starts one per input), so the compiler's process-wide
// state needs no reset.
//
// Input layout:
//   byte 0       option bits: 0x01 -t, 0x02 -d, 0x04 -g, 0x08 -b, 0x10 -p, 0x20 -e,
//                0x40 restricted mode (invocation name "vorn"), 0x80 no bltin.def at all
//   bytes 1-2    length n of the bltin.def text, little-endian (cut to what is left)
//   n bytes      bltin.def
//   the rest     the source, prog.src
//
// Everything is written to a scratch folder that is removed afterwards.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void removeFolder(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") std::remove((path + "/" + n).c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <input file>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    unsigned flags = input.empty() ? 0 : uint8_t(input[0]);
    size_t defLen = input.size() >= 3 ? (uint8_t(input[1]) | uint8_t(input[2]) << 8) : 0;
    size_t at = input.size() >= 3 ? 3 : input.size();
    defLen = std::min(defLen, input.size() - at);
    std::string def = input.substr(at, defLen);
    std::string source = input.substr(at + defLen);

    const char* base = std::getenv("VORN_FUZZ_TMP");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vorn-fuzz-XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    if (!mkdtemp(dir.data()) || chdir(dir.data()) != 0) return 2;
    setenv("TMPDIR", dir.data(), 1);  // the -e temporary file stays inside the scratch folder
    writeFile("prog.src", source);
    if (!(flags & 0x80)) writeFile("bltin.def", def);

    std::vector<std::string> args = {(flags & 0x40) ? "vorn" : "vorn_d"};
    const char* letters = "tdgbpe";
    for (int bit = 0; bit < 6; bit++)
        if (flags & (1u << bit)) args.push_back(std::string("-") + letters[bit]);
    args.push_back("prog.src");
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int status = runCompiler(int(args.size()), cargv.data());
    std::fflush(nullptr);
    removeFolder(dir.data());
    return status;
}
