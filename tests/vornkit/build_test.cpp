// vornkit build writes what the compiler writes: for the examples in every option set and
// for the scripts of the case tables in a few, the module and listings are vorn's or
// vorn_d's bytes and a failure is the compiler's one line, with nothing left at OUT.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>

#include "support/process.h"
#include "vorn/compiler.h"
#include "vornkit/programs.h"
#include "vornkit/vornkit_run.h"

namespace {

struct Flavour {
    bool full = true;                  // vorn_d and --full, else vorn and no letters
    std::vector<std::string> letters;  // module option letters
    bool listings = false;             // -d -t, and --listing/--tree for vornkit build
};

std::string describe(const Flavour& f) {
    std::string s = f.full ? "full" : "restricted";
    for (const std::string& l : f.letters) s += " " + l;
    return s + (f.listings ? " -d -t" : "");
}

void PrintTo(const Flavour& f, std::ostream* os) { *os << describe(f); }

// Both programs in folders of their own holding the same files; vornkit build writes into
// a subfolder where a stale module waits, which a failure must remove.
void expectSameAsCompiler(const Program& p, const Flavour& f) {
    SCOPED_TRACE(p.where + " / " + describe(f));
    TempDir dir;
    for (const auto& file : p.files) dir.write(file.first, file.second);
    ASSERT_EQ(0, ::mkdir(dir.file("out").c_str(), 0777));
    dir.write("out/m.bin", "stale");

    RunOptions o;
    o.cwd = dir.path();
    o.env = {"ASAN_OPTIONS=detect_leaks=0"};  // many short runs; the other tests check leaks
    std::vector<std::string> args = f.letters;
    if (f.listings) args.insert(args.end(), {"-d", "-t"});
    args.push_back(p.source);
    RunResult compiled = runVorn(f.full ? "vorn_d" : "vorn", args, o);

    std::vector<std::string> build{"build"};
    if (f.full) build.push_back("--full");
    build.insert(build.end(), f.letters.begin(), f.letters.end());
    if (f.listings) build.insert(build.end(), {"--listing", "out/m.lsd", "--tree", "out/m.lst"});
    build.insert(build.end(), {"--bltin", "bltin.def", "-o", "out/m.bin", p.source});
    RunResult built = runVornkit(build, o);

    ASSERT_FALSE(compiled.signaled || built.signaled);
    if (p.compiles) {
        ASSERT_EQ(0, compiled.status) << compiled.err;
    }
    // A bltin.def the compiler refuses is a file that cannot be used: the same line, status 2.
    const bool refused = !vorn::Builtins::fromText(p.files.at("bltin.def"))->ok();
    EXPECT_EQ(refused && compiled.status == 1 ? 2 : compiled.status, built.status);
    EXPECT_EQ(compiled.err, built.err);
    EXPECT_EQ("", built.out);
    // Nothing else in the folder: no temporary file of a write, no stale module.
    std::vector<std::string> written;
    if (compiled.status == 0) written = f.listings ? std::vector<std::string>{"m.bin", "m.lsd", "m.lst"}
                                                   : std::vector<std::string>{"m.bin"};
    EXPECT_EQ(written, listFolder(dir.file("out")));
    if (compiled.status != 0) return;
    std::string base = p.source.substr(0, p.source.size() - 4);
    EXPECT_EQ(dir.read(base + ".bin"), dir.read("out/m.bin"));
    if (f.listings) {
        EXPECT_EQ(dir.read(base + ".lsd"), dir.read("out/m.lsd"));
        EXPECT_EQ(dir.read(base + ".lst"), dir.read("out/m.lst"));
    }
}

TEST(Build, SameAsTheCompilerOnTheExamplesInEveryOptionSet) {
    std::vector<Flavour> flavours{{false, {}, false}};
    for (const auto& letters : moduleOptionSets()) flavours.push_back({true, letters, true});
    for (const Program& p : examplePrograms())
        for (const Flavour& f : flavours) expectSameAsCompiler(p, f);
}

// One test per flavour, so that they run side by side.
class BuildOnCases : public ::testing::TestWithParam<Flavour> {};

TEST_P(BuildOnCases, SameAsTheCompiler) {
    static const std::vector<Program> programs = casePrograms();
    for (const Program& p : programs) expectSameAsCompiler(p, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Flavours, BuildOnCases,
                         ::testing::Values(Flavour{false, {}, false}, Flavour{true, {}, false},
                                           Flavour{true, {"-b", "-p", "-e", "-g"}, true}),
                         [](const ::testing::TestParamInfo<Flavour>& info) {
                             std::string name;
                             for (char c : describe(info.param))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                                 else if (c == ' ') name += '_';
                             return name;
                         });

// `from` converted by iconv to `to`; nullopt when a byte or character has no form there.
std::optional<std::string> recoded(const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    char* o = out.data();
    size_t inLeft = text.size(), outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// A script saved as UTF-8, in a project that says so, builds to the bytes vorn_d writes
// for its Shift_JIS form, and fails with vorn_d's line: over the examples and every case
// script whose text has a UTF-8 form that converts back to the same bytes.
TEST(Build, UTF8ScriptsBuildAsTheirShiftJisForm) {
    std::vector<Program> programs = examplePrograms();
    for (Program& p : casePrograms()) programs.push_back(std::move(p));
    size_t tried = 0;
    for (const Program& p : programs) {
        const std::string& sjis = p.files.at(p.source);
        std::optional<std::string> utf8 = recoded(sjis, "UTF-8", "CP932");
        if (!utf8 || recoded(*utf8, "CP932", "UTF-8") != sjis) continue;
        SCOPED_TRACE(p.where);
        tried++;
        TempDir dir;
        for (const auto& file : p.files) dir.write(file.first, file.second);
        ASSERT_EQ(0, ::mkdir(dir.file("u8").c_str(), 0777));
        dir.write("u8/vorn.toml", "[scripts]\nencoding = \"utf-8\"\n");
        dir.write("u8/" + p.source, (tried % 2 ? "\xEF\xBB\xBF" : "") + *utf8);  // with a byte order mark or not
        RunOptions o;
        o.cwd = dir.path();
        o.env = {"ASAN_OPTIONS=detect_leaks=0"};
        RunResult compiled = runVorn("vorn_d", {p.source}, o);
        o.cwd = dir.file("u8");
        RunResult built = runVornkit({"build", "--full", "--bltin", "../bltin.def", "-o", "m.bin", p.source}, o);
        const bool refused = !vorn::Builtins::fromText(p.files.at("bltin.def"))->ok();
        EXPECT_EQ(refused && compiled.status == 1 ? 2 : compiled.status, built.status);
        EXPECT_EQ(compiled.err, built.err);
        if (compiled.status == 0) {
            std::string base = p.source.substr(0, p.source.size() - 4);
            EXPECT_EQ(dir.read(base + ".bin"), dir.read("u8/m.bin"));
        }
    }
    EXPECT_GT(tried, programs.size() / 2);  // most scripts are plain text
}

// The example game saved as UTF-8 goes through the tools from its vorn.toml alone: it
// checks clean, each scene builds to the module vorn_d writes for its Shift_JIS form, and
// the opening plays in Japanese.
TEST(Build, TheUTF8ExampleGameFromItsProjectFile) {
    const std::string game = std::string(VORN_EXAMPLES_DIR) + "/harbor";
    RunOptions o;
    o.cwd = game;
    RunResult checked = runVornkit({"check", "."}, o);
    EXPECT_EQ(0, checked.status);
    EXPECT_EQ("", checked.out + checked.err);
    TempDir dir;
    dir.write("bltin.def", readFileBytes(game + "/bltin.def"));
    for (const char* scene : {"opening", "market", "ending"}) {
        SCOPED_TRACE(scene);
        const std::string source = readFileBytes(game + "/" + scene + ".src");
        std::optional<std::string> sjis = recoded(source, "CP932", "UTF-8");
        ASSERT_TRUE(sjis);
        dir.write(std::string(scene) + ".src", *sjis);
        RunOptions here;
        here.cwd = dir.path();
        ASSERT_EQ(0, runVorn("vorn_d", {std::string(scene) + ".src"}, here).status);
        RunResult built =
            runVornkit({"build", "--full", "-o", dir.file(std::string(scene) + ".u8.bin"), std::string(scene) + ".src"}, o);
        ASSERT_EQ(0, built.status) << built.err;
        EXPECT_EQ(dir.read(std::string(scene) + ".bin"), dir.read(std::string(scene) + ".u8.bin"));
    }
    RunResult played = runVornkit({"play", "opening.src"}, o);
    EXPECT_EQ(0, played.status) << played.err;
    EXPECT_NE(std::string::npos, played.out.find("港町の朝")) << played.out;
}

// Where the outputs go, and the runs that must write nothing: every input stays as it was.
TEST(Build, OutputNamesRefusalsAndFailures) {
    const std::string script = readFileBytes(std::string(VORN_EXAMPLES_DIR) + "/scene.src");
    const std::string builtins = readFileBytes(std::string(VORN_EXAMPLES_DIR) + "/bltin.def");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> files;  // the folder afterwards (it starts with bltin.def,
                                         // link.bin -> bltin.def, prog.src and sub/)
        long fileSizeLimit = -1;
    } cases[] = {
        {{"prog.src"}, 0, "", {"bltin.def", "link.bin", "prog.bin", "prog.src", "sub"}},
        {{"--full", "-d", "-t", "-o", "m.mod", "prog.src"},
         0, "", {"bltin.def", "link.bin", "m.lsd", "m.lst", "m.mod", "prog.src", "sub"}},
        {{"--full", "--tree", "t.txt", "prog.src"},
         0, "", {"bltin.def", "link.bin", "prog.bin", "prog.src", "sub", "t.txt"}},
        {{"-g", "prog.src"}, 2,
         "vornkit build: -g requires --full (see vornkit build --help)\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        // An output that cannot be written, a script or bltin.def that cannot be read: status 2.
        {{"--full", "-o", "prog.src", "prog.src"}, 2, "prog.src: output file would overwrite the source\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        {{"--full", "-o", "link.bin", "prog.src"}, 2, "prog.src: output file would overwrite bltin.def\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        {{"--full", "--tree", "m.bin", "-o", "m.bin", "prog.src"}, 2, "prog.src: two outputs named m.bin\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        {{"--bltin", "none.def", "prog.src"}, 2, "none.def: cannot read: No such file or directory\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        {{"missing.src"}, 2, "missing.src: cannot read: No such file or directory\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        {{"-o", "sub", "prog.src"}, 2, "sub: cannot write: Is a directory\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}},
        // Under a file-size limit of 200 bytes: room for the error line, not the module.
        {{"-o", "big.bin", "prog.src"}, 2, "big.bin: cannot write: File too large\n",
         {"bltin.def", "link.bin", "prog.src", "sub"}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err.empty() ? c.files.back() : c.err);
        TempDir dir;
        dir.write("prog.src", script);
        dir.write("bltin.def", builtins);
        ASSERT_EQ(0, ::symlink("bltin.def", dir.file("link.bin").c_str()));
        ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0777));
        std::vector<std::string> args{"build"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.cwd = dir.path();
        o.fileSizeLimit = c.fileSizeLimit;
        RunResult r = runVornkit(args, o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.files, dir.list());
        EXPECT_EQ(script, dir.read("prog.src"));
        EXPECT_EQ(builtins, dir.read("bltin.def"));
        EXPECT_TRUE(listFolder(dir.file("sub")).empty());
    }
}

}  // namespace
