// Runs every case of the tables in tests/cases through the built compiler.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/case_file.h"
#include "support/module_reader.h"
#include "support/process.h"

namespace {

// Fixture with one instance per CaseSpec, each a single case from the tables.
class CaseTable : public ::testing::TestWithParam<CaseSpec> {};

// Ends every entry with a newline, so an empty vector gives "" and {"a", "b"} gives "a\nb\n", the
// form a "files" section is compared in.
std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

// Sections are read twice: the first pass builds the working folder before the single compiler
// run, and the second checks what the run left behind.
TEST_P(CaseTable, Outcome) {
    const CaseSpec& c = GetParam();
    SCOPED_TRACE(c.source + ": " + c.name);
    TempDir dir;
    bool bltin = false;
    bool expectStderr = false;
    for (const CaseSection& s : c.sections) {
        if (s.kind == "dir") {
            // mkdir makes one level only, so a "dir" section must come before any section that
            // puts files or folders inside it.
            ASSERT_EQ(0, mkdir(dir.file(s.name).c_str(), 0755)) << s.name;
        }
        if (s.kind == "file") dir.write(s.name, s.content);
        // A "nofile" section for bltin.def stops the default one below from being written, so a
        // case can run with no built-in list at all.
        if ((s.kind == "file" || s.kind == "nofile") && s.name == "bltin.def") bltin = true;
        if (s.kind == "stderr") expectStderr = true;
    }
    if (!bltin) dir.write("bltin.def", "");

    RunOptions opts;
    opts.cwd = dir.path();
    RunResult r = runVorn(c.argv0, c.args, opts);
    // For a signaled run the message reports status minus 128 as the signal number.
    ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128 << "\n" << r.err;

    // A case with a stderr section expects status 1 unless a "status" section says otherwise; with
    // several "status" sections, the last one wins.
    int status = expectStderr ? 1 : 0;
    std::string out, err;
    for (const CaseSection& s : c.sections) {
        SCOPED_TRACE("section at line " + std::to_string(s.line));
        // The status is taken from the section's name, and std::stoi throws on a name that is not
        // a number.
        if (s.kind == "status") status = std::stoi(s.name);
        else if (s.kind == "stdout") out = s.content;
        else if (s.kind == "stderr") err = s.content;
        else if (s.kind == "out") {
            // ASSERT ends the case here, so the read below never runs on a missing file.
            ASSERT_TRUE(dir.exists(s.name)) << s.name << " missing; stderr: " << r.err;
            EXPECT_EQ(s.content, dir.read(s.name)) << s.name;
        } else if (s.kind == "module") {
            ASSERT_TRUE(dir.exists(s.name)) << s.name << " missing; stderr: " << r.err;
            EXPECT_EQ(s.content, disassembleModule(dir.read(s.name))) << s.name;
        } else if (s.kind == "hex") {
            ASSERT_TRUE(dir.exists(s.name)) << s.name << " missing; stderr: " << r.err;
            // Both sides go through hexDump, so a mismatch is shown as readable dump lines.
            EXPECT_EQ(hexDump(parseHex(s.content)), hexDump(dir.read(s.name))) << s.name;
        } else if (s.kind == "absent") {
            EXPECT_FALSE(dir.exists(s.name)) << s.name << " should not exist";
        } else if (s.kind == "files") {
            EXPECT_EQ(s.content, lines(dir.list()));
        }
    }
    // out and err start empty, so a case without stdout or stderr sections expects nothing
    // printed.
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(status, r.status);
}

std::vector<CaseSpec> allCases() { return loadCaseDir(VORN_CASES_DIR); }

INSTANTIATE_TEST_SUITE_P(Cases, CaseTable, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<CaseSpec>& info) {
                             return caseTestName(info.param);
                         });

}  // namespace
