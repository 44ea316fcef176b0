// vornkit check --fix and --diff on small game scripts, saved as Shift_JIS or as UTF-8 with
// vorn.toml saying so: each kind of fix offered, shown as a diff that patch(1) applies,
// written in the script's own encoding, and leaving a script that checks clean and that the
// compiler builds; a warning's fix leaves the module byte for byte as it was.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

const char* const kBuiltins =
    "wait v\nset_param vv\nget_param v\nchoose ...\nrandom v\nplay_sound v\nstop_sound -\nflag_get v\n"
    "flag_set vv\n";

// Text as Shift_JIS, as the compiler reads it.
std::string sjisOf(const std::string& utf8) {
    iconv_t cd = ::iconv_open("CP932", "UTF-8");
    EXPECT_NE(iconv_t(-1), cd);
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char *from = in.data(), *to = out.data();
    size_t left = in.size(), room = out.size();
    EXPECT_NE(size_t(-1), ::iconv(cd, &from, &left, &to, &room)) << "not Shift_JIS: " << utf8;
    ::iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

struct Script {
    bool utf8;  // saved as UTF-8 (vorn.toml says so), else as Shift_JIS
    std::string text;  // in UTF-8; a leading byte order mark is kept in the file

    std::string file() const { return utf8 ? text : sjisOf(text); }
    std::string compiled() const {  // what the compiler reads
        const std::string bom = "\xEF\xBB\xBF";
        return sjisOf(text.rfind(bom, 0) == 0 ? text.substr(bom.size()) : text);
    }
};

void expectNoHiddenFilesIn(const TempDir& dir) {
    for (const std::string& name : dir.list()) EXPECT_NE('.', name[0]) << name;
}

// A game folder holding prog.src.
void makeGame(const TempDir& dir, const Script& s) {
    dir.write("bltin.def", kBuiltins);
    if (s.utf8) dir.write("vorn.toml", "[scripts]\nencoding = \"utf-8\"\n");
    dir.write("prog.src", s.file());
}

// The modules vorn_d writes for the script's compiled bytes, with and without line
// records, and the one vorn writes; empty where it fails.
std::vector<std::string> modulesOf(const std::string& compiled) {
    TempDir dir;
    dir.write("bltin.def", kBuiltins);
    dir.write("prog.src", compiled);
    RunOptions o;
    o.cwd = dir.path();
    std::vector<std::string> modules;
    for (const auto& [argv0, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"vorn_d", {"prog.src"}}, {"vorn_d", {"-g", "prog.src"}}, {"vorn", {"prog.src"}}}) {
        RunResult r = runVorn(argv0, args, o);
        modules.push_back(r.status == 0 ? dir.read("prog.bin") : "");
    }
    return modules;
}

struct FixRow {
    const char* name;
    Script before;
    std::string after;  // the script fixed, in UTF-8
    const char* help;   // the help line check shows for it
    bool warning;       // a warning's fix: the module stays as it was
};

const FixRow kRows[] = {
    {"a misspelt built-in", {false, "// 灯台の場面\nmain() {\n    println(\"ようこそ、灯台へ。\");\n    wiat(30);\n}\n"},
     "// 灯台の場面\nmain() {\n    println(\"ようこそ、灯台へ。\");\n    wait(30);\n}\n", "did you mean \"wait\"?", false},
    {"a misspelt script function in a UTF-8 script",
     {true, "main() {\n    println(\"「こんにちは」{nl}\"); gret();\n}\ngreet() {\n    println(\"やあ\");\n}\n"},
     "main() {\n    println(\"「こんにちは」{nl}\"); greet();\n}\ngreet() {\n    println(\"やあ\");\n}\n",
     "did you mean \"greet\"?", false},
    {"an unknown tag in a UTF-8 script", {true, "main() {\n    println(\"港に着いた{nll}\");\n}\n"},
     "main() {\n    println(\"港に着いた{nl}\");\n}\n", "did you mean \"{nl}\"?", false},
    {"a parameter the tag does not take", {false, "main() {\n    print(\"{np=1}海へ\");\n}\n"},
     "main() {\n    print(\"{np}海へ\");\n}\n", "did you mean \"{np}\"?", false},
    {"a string left open, in a UTF-8 script with a byte order mark",
     {true, "\xEF\xBB\xBFmain() {\n    println(\"波の音\n    );\n}\n"},
     "\xEF\xBB\xBFmain() {\n    println(\"波の音\"\n    );\n}\n", "close the string at the end of the line", false},
    {"a string left open, CR LF line ends kept", {false, "main() {\r\n    println(\"波の音\r\n    );\r\n}\r\n"},
     "main() {\r\n    println(\"波の音\"\r\n    );\r\n}\r\n", "close the string at the end of the line", false},
    {"an unused label alone on its line",
     {false, "main() {\n    println(\"宝箱を開けた。\");\nagain:\n    if (random(2)) println(\"空っぽだ。\");\n    wait(10);\n}\n"},
     "main() {\n    println(\"宝箱を開けた。\");\n\n    if (random(2)) println(\"空っぽだ。\");\n    wait(10);\n}\n",
     "remove the unused label \"again\"", true},
    {"an unused label starting a line: the statement keeps its column",
     {false, "main() {\n    println(\"宝箱\");\nagain:  if (random(2)) println(\"空\");\n}\n"},
     "main() {\n    println(\"宝箱\");\n        if (random(2)) println(\"空\");\n}\n",
     "remove the unused label \"again\"", true},
    {"an unused label before a block at a function's end, in a UTF-8 script",
     {true, "main() {\n    println(\"扉\"); start:\t{ wait(1); }\n}\n"},
     "main() {\n    println(\"扉\"); { wait(1); }\n}\n", "remove the unused label \"start\"", true},
    {"a missing ; after double-byte text", {false, "main() {\n    println(\"港町の朝\")\n    wait(30);\n}\n"},
     "main() {\n    println(\"港町の朝\");\n    wait(30);\n}\n", "insert \";\"", false},
    {"a missing ; before a closing brace, in a UTF-8 script",
     {true, "main() {\n    println(\"霧の向こう\");\n    wait(30)\n}\n"},
     "main() {\n    println(\"霧の向こう\");\n    wait(30);\n}\n", "insert \";\"", false},
    {"an empty if body", {false, "main() {\n    if (flag_get(3)) ; else println(\"鍵がない。\");\n}\n"},
     "main() {\n    if (flag_get(3)) {} else println(\"鍵がない。\");\n}\n", "replace \";\" with \"{}\"", true},
    {"an empty while body in a UTF-8 script", {true, "main() {\n    print(\"待つ\");\n    while (flag_get(1)) ;\n}\n"},
     "main() {\n    print(\"待つ\");\n    while (flag_get(1)) {}\n}\n", "replace \";\" with \"{}\"", true},
};

class Fixes : public ::testing::TestWithParam<FixRow> {};

TEST_P(Fixes, AreShownDiffedWrittenAndLeaveAScriptThatBuilds) {
    const FixRow& row = GetParam();
    const Script after{row.before.utf8, row.after};
    TempDir dir;
    makeGame(dir, row.before);
    RunOptions o;
    o.cwd = dir.path();
    const int status = row.warning ? 0 : 1;

    RunResult r = runVornkit({"check", "prog.src"}, o);
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(std::string(": help: ") + row.help + "\n")) << r.out;

    // --diff writes nothing, and its diff is the change --fix makes.
    r = runVornkit({"check", "--diff", "prog.src"}, o);
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.rfind("--- prog.src\n+++ prog.src\n@@ ", 0)) << r.out;
    EXPECT_EQ(row.before.file(), dir.read("prog.src"));
    std::vector<std::string> files = {"bltin.def", "prog.src"};
    if (row.before.utf8) files.push_back("vorn.toml");
    EXPECT_EQ(files, dir.list());
    if (::access("/usr/bin/patch", X_OK) == 0) {
        TempDir patched;
        patched.write("prog.src", row.before.file());
        patched.write("fix.diff", r.out);
        RunOptions p;
        p.cwd = patched.path();
        RunResult applied = runProgram("/usr/bin/patch", "patch", {"-s", "-p0", "-i", "fix.diff"}, p);
        EXPECT_EQ(0, applied.status) << applied.out << applied.err;
        EXPECT_EQ(after.file(), patched.read("prog.src"));
    }

    r = runVornkit({"check", "--fix", "prog.src"}, o);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("prog.src: 1 fix applied\n", r.err);
    EXPECT_EQ(after.file(), dir.read("prog.src"));
    EXPECT_EQ(files, dir.list());
    r = runVornkit({"check", "prog.src"}, o);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out + r.err);
    if (row.before.utf8) {
        r = runVornkit({"build", "prog.src"}, o);
        EXPECT_EQ(0, r.status) << r.err;
    }

    // The compiler builds the fixed script; a warning's fix leaves every module as it was.
    std::vector<std::string> was = modulesOf(row.before.compiled()), is = modulesOf(after.compiled());
    for (size_t i = 0; i < is.size(); i++) {
        SCOPED_TRACE("option set " + std::to_string(i));
        EXPECT_NE("", is[i]);
        if (row.warning) {
            EXPECT_EQ(was[i], is[i]);
        } else {
            EXPECT_EQ("", was[i]);
        }
    }
    if (row.before.utf8) {  // vornkit build made the module vorn makes of its Shift_JIS form
        EXPECT_EQ(is[2], dir.read("prog.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Check, Fixes, ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<FixRow>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; c++) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// A label before a statement that makes no code is the last thing code generation sees:
// removing it changes the module (a return is added at the function's end), so no fix is
// offered for it, though the warning is given.
TEST(Fixes, NoneForALabelWhoseRemovalWouldChangeTheModule) {
    const Script before{false, "main() {\n    wait(1);\n    return;\nend: ;\n}\n"};
    const Script removed{false, "main() {\n    wait(1);\n    return;\n ;\n}\n"};
    EXPECT_NE(modulesOf(before.compiled()), modulesOf(removed.compiled()));
    TempDir dir;
    makeGame(dir, before);
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = runVornkit({"check", "prog.src"}, o);
    EXPECT_NE(std::string::npos, r.out.find("label \"end\" is never used")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("help:")) << r.out;
    r = runVornkit({"check", "--fix", "prog.src"}, o);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(before.file(), dir.read("prog.src"));
}

// Only what is certain is made: a name near two others is offered, not chosen; a fix the
// check after it finds no better (a built-in called with too many arguments once its name
// is right) is not written; one whose result brings the next error to light is followed
// by the fix of that one.
TEST(Fixes, OnlyWhatIsCertainAndOnlyWhenItHelps) {
    const struct {
        const char* name;
        std::string before, after, err;
        int status;
    } cases[] = {
        {"two names near it", "main() {\n    flag_gat(1);\n}\n", "", "", 1},
        {"a fix that leaves as many errors", "main() {\n    wiat(1, 2);\n}\n", "",
         "prog.src: not fixed: the fixes leave 1 error and 0 warnings, no fewer than now\n", 1},
        {"a fix that reveals the next error, fixed in turn", "main() {\n    wiat(1);\n    wiat(2);\n}\n",
         "main() {\n    wait(1);\n    wait(2);\n}\n", "prog.src: 2 fixes applied\n", 0},
        {"an error fixed while a warning without a fix stays", "main() {\n    wiat(1);\n}\nflag_gat() { }\n",
         "main() {\n    wait(1);\n}\nflag_gat() { }\n", "prog.src: 1 fix applied\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        makeGame(dir, {false, c.before});
        RunOptions o;
        o.cwd = dir.path();
        RunResult r = runVornkit({"check", "--fix", "prog.src"}, o);
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.after.empty() ? c.before : c.after, dir.read("prog.src"));
        r = runVornkit({"check", "--diff", "prog.src"}, o);
        if (c.after.empty()) {
            EXPECT_EQ("", r.out);
        }
    }
}

// A script that may not be written: one line naming it, the script as it was, the problems
// still shown; a folder that takes no new file: the script is written in place.
TEST(Fixes, AFileThatCannotBeWrittenLosesNothing) {
    TempDir probe;
    ASSERT_EQ(0, ::chmod(probe.path().c_str(), 0777));
    if (std::string why = nobodyCannotWorkIn(probe.path()); !why.empty()) GTEST_SKIP() << why;
    const Script before{false, "main() {\n    wiat(1);\n}\n"}, after{false, "main() {\n    wait(1);\n}\n"};
    RunOptions o;
    o.asNobody = true;
    {
        SCOPED_TRACE("a read-only script");
        TempDir dir;
        ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
        makeGame(dir, before);
        ASSERT_EQ(0, ::chmod(dir.file("prog.src").c_str(), 0444));
        o.cwd = dir.path();
        RunResult r = runVornkit({"check", "--fix", "prog.src"}, o);
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("prog.src: cannot write: Permission denied\n", r.err);
        EXPECT_NE(std::string::npos, r.out.find("error: \"wiat\" function not defined")) << r.out;
        EXPECT_EQ(before.file(), dir.read("prog.src"));
        expectNoHiddenFilesIn(dir);
    }
    {
        SCOPED_TRACE("a writable script in a read-only folder");
        TempDir dir;
        makeGame(dir, before);
        ASSERT_EQ(0, ::chmod(dir.file("prog.src").c_str(), 0666));
        ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0555));
        o.cwd = dir.path();
        RunResult r = runVornkit({"check", "--fix", "prog.src"}, o);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("prog.src: 1 fix applied\n", r.err);
        EXPECT_EQ(after.file(), dir.read("prog.src"));
        ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
        expectNoHiddenFilesIn(dir);
    }
}

}  // namespace
