// Runs a libFuzzer target over files given on the command line, without libFuzzer: how
// the test run replays the regression inputs in every build. A folder stands for every
// file in it; a folder without one is an error, so that an emptied corpus cannot pass.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec)) {
            inputs.push_back(argv[i]);
            continue;
        }
        size_t before = inputs.size();
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec))
            if (entry.is_regular_file()) inputs.push_back(entry.path().string());
        if (ec || inputs.size() == before) {
            std::fprintf(stderr, "%s holds no inputs\n", argv[i]);
            return 2;
        }
        std::sort(inputs.begin() + std::ptrdiff_t(before), inputs.end());
    }
    for (const std::string& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
}
