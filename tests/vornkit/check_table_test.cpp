// Runs the cases of check.vcase: a folder of scripts, a vornkit check command line, and the
// exact output in each format asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/case_file.h"
#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

// Fixture for one test per case of the check table; each parameter is a CaseSpec that loadCaseFile
// read.
class CheckTable : public ::testing::TestWithParam<CaseSpec> {};

TEST_P(CheckTable, Output) {
    const CaseSpec& c = GetParam();
    SCOPED_TRACE(c.source + ": " + c.name);
    TempDir dir;
    // bltin is set when the case writes its own bltin.def; noBltin is set when a nofile section
    // says there must be none.
    bool bltin = false, noBltin = false;
    int status = 0;
    std::string err;
    for (const CaseSection& s : c.sections) {
        if (s.kind == "dir") std::filesystem::create_directories(dir.file(s.name));
        if (s.kind == "file") dir.write(s.name, s.content);
        bltin |= s.kind == "file" && s.name == "bltin.def";
        noBltin |= s.kind == "nofile" && s.name == "bltin.def";
        // The expected exit status is carried in the section's name and read with std::stoi; a
        // case without a status section expects 0.
        if (s.kind == "status") status = std::stoi(s.name);
        if (s.kind == "stderr") err = s.content;
    }
    // With neither, an empty bltin.def is written so that check always finds one; the folder
    // listing at the end expects that file as well.
    if (!bltin && !noBltin) dir.write("bltin.def", "");

    RunOptions o;
    o.cwd = dir.path();
    // Maps each output section kind to the flags that select its format; a stdout section runs
    // with no --format flag at all.
    const struct {
        const char* section;
        std::vector<std::string> extra;
    } formats[] = {{"stdout", {}}, {"json", {"--format", "json"}}, {"sarif", {"--format", "sarif"}}};
    bool ran = false;
    for (const auto& f : formats) {
        for (const CaseSection& s : c.sections) {
            if (s.kind != f.section) continue;
            SCOPED_TRACE(std::string(f.section) + " at line " + std::to_string(s.line));
            // The format flags go before the case's own arguments, e.g. check --format json
            // followed by the case args; every section of that kind gets its own run.
            std::vector<std::string> args = {"check"};
            args.insert(args.end(), f.extra.begin(), f.extra.end());
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunResult r = runVornkit(args, o);
            ASSERT_FALSE(r.signaled) << r.err;
            EXPECT_EQ(status, r.status) << r.err;
            // Status and standard error are the same expected values for every format, so one
            // status or stderr section covers all runs.
            EXPECT_EQ(err, r.err);
            EXPECT_EQ(s.content, r.out);
            ran = true;
        }
    }
    ASSERT_TRUE(ran) << "a case needs a stdout, json or sarif section";
    // Checking writes nothing: the folder holds what the case put there.
    std::vector<std::string> before;
    for (const CaseSection& s : c.sections)
        if (s.kind == "file" || s.kind == "dir") before.push_back(s.name.substr(0, s.name.find('/')));
    if (!bltin && !noBltin) before.push_back("bltin.def");
    std::sort(before.begin(), before.end());
    before.erase(std::unique(before.begin(), before.end()), before.end());
    EXPECT_EQ(before, dir.list());
}

// One test per case in the file VORNKIT_CHECK_TABLE names, each test named by caseTestName.
INSTANTIATE_TEST_SUITE_P(Check, CheckTable, ::testing::ValuesIn(loadCaseFile(VORNKIT_CHECK_TABLE)),
                         [](const ::testing::TestParamInfo<CaseSpec>& info) {
                             return caseTestName(info.param);
                         });

}  // namespace
