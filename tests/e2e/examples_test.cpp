// The scripts in examples/ compile in every option set to modules that read back whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/module_reader.h"
#include "support/process.h"

namespace {

// For each .src script in the examples folder, runs one compile per option set in a fresh copy of
// the whole folder, then checks the module header, the listing's code size, and that the code part
// of the disassembly matches the plain compile.
TEST(Examples, CompileToConsistentModulesInEveryOptionSet) {
    std::vector<std::string> files = listFolder(VORN_EXAMPLES_DIR);
    int scripts = 0;
    for (const std::string& src : files) {
        // Takes only names ending in ".src"; "a.src" gives the base "a", and names shorter than
        // four characters are skipped.
        if (src.size() < 4 || src.substr(src.size() - 4) != ".src") continue;
        scripts++;
        std::string base = src.substr(0, src.size() - 4);
        // The empty set comes first, so plainCode is filled before any other set is compared with
        // it.
        const std::vector<std::vector<std::string>> optionSets = {
            {}, {"-b"}, {"-p"}, {"-e"}, {"-g"}, {"-b", "-p", "-e", "-g"}};
        std::string plainCode;
        for (const auto& opts : optionSets) {
            SCOPED_TRACE(src + " with " + std::to_string(opts.size()) + " options");
            TempDir dir;
            for (const std::string& f : files) dir.write(f, readFileBytes(std::string(VORN_EXAMPLES_DIR) + "/" + f));
            std::vector<std::string> args = opts;
            // -d asks for the code listing base.lsd, which is read below.
            args.push_back("-d");
            args.push_back(src);
            RunOptions ro;
            ro.cwd = dir.path();
            RunResult r = runVorn("vorn_d", args, ro);
            ASSERT_EQ(0, r.status) << r.err;
            ModuleImage m = readModule(dir.read(base + ".bin"));
            ASSERT_EQ("", m.error);
            EXPECT_EQ(m.computedCrc, m.storedCrc);
            EXPECT_EQ(-1, m.eventEntry);
            EXPECT_EQ(0, m.initCount);
            EXPECT_LE(0, m.mainEntry);
            // stringsOffset minus 24 is the code size the listing reports, so main's entry must
            // lie inside the code.
            EXPECT_LT(m.mainEntry, m.stringsOffset - 24);
            // The code listing ends with the code size the module holds.
            std::string lsd = dir.read(base + ".lsd");
            const std::string sizeLine = "\ncode size = ";
            size_t at = lsd.rfind(sizeLine);
            ASSERT_NE(std::string::npos, at);
            // For example, a stringsOffset of 124 means the listing must end with "code size =
            // 100\n".
            EXPECT_EQ(std::to_string(m.stringsOffset - 24) + "\n", lsd.substr(at + sizeLine.size()));
            std::string dis = disassembleModule(dir.read(base + ".bin"));
            EXPECT_EQ(std::string::npos, dis.find("truncated")) << dis;
            EXPECT_EQ(std::string::npos, dis.find("unterminated")) << dis;
            // Byte order, string form and encoding change nothing in the code.
            std::string code = dis.substr(dis.find('\n'));
            code = code.substr(0, code.find("\nstr "));
            bool lines = std::find(opts.begin(), opts.end(), "-g") != opts.end();
            bool pascal = std::find(opts.begin(), opts.end(), "-p") != opts.end();
            // Only sets without -g and -p are compared, so only {-b} and {-e} are checked against
            // the plain code.
            if (opts.empty()) {
                plainCode = code;
            } else if (!lines && !pascal) {
                EXPECT_EQ(plainCode, code);
            }
        }
    }
    // Without this check, an empty or renamed examples folder would make the test pass with
    // nothing compiled.
    EXPECT_GE(scripts, 2);
}

}  // namespace
