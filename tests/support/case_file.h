// End-to-end case tables: each case is a script (and whatever else the folder holds),
// a command line, and the exact outcome. The format, one case after another:
//
//   === name of the case
//   args: -t prog.src            arguments after argv[0] (default: prog.src)
//   argv0: vorn                  invocation name (default: vorn_d)
//   --- file prog.src            an input file; its lines follow
//   --- status 1                 exit status (default: 1 with an stderr section, else 0)
//   --- stdout / --- stderr      exact output of the run (default: empty)
//   --- out prog.lst             exact content of a file after the run
//   --- module prog.bin          the module, decoded, CRC-checked and disassembled
//   --- hex prog.bin             exact bytes of a file, as hex pairs
//   --- absent prog.bin          the file must not exist after the run
//   --- files                    the exact list of names in the folder after the run
//   --- dir sub                  a folder made before the run
//
// Section lines are taken literally, each ending in a newline; trailing blank lines and
// "#" lines are dropped as separators and comments (under "esc", write "\n" or "\x23" to
// keep one). Flags after the name:
// "esc" reads \xHH, \n, \r, \t, \0 and \\ as the bytes they stand for; "noeol" drops the
// last newline; "rep" expands "{{N*text}}" to text repeated N times (before "esc").
// Lines starting with "#" between sections are comments. Without a
// "--- file bltin.def" section the folder gets an empty bltin.def; "--- nofile bltin.def"
// leaves it out.
#pragma once
#include <ostream>
#include <string>
#include <vector>

struct CaseSection {
    std::string kind;  // file, nofile, dir, status, stdout, stderr, out, module, hex, absent, files
    std::string name;
    std::string content;
    int line = 0;
};

struct CaseSpec {
    std::string name;
    std::string source;  // "file:line" of the === line
    std::string argv0 = "vorn_d";
    std::vector<std::string> args = {"prog.src"};
    std::vector<CaseSection> sections;
};

std::vector<CaseSpec> loadCaseFile(const std::string& path);
std::vector<CaseSpec> loadCaseDir(const std::string& dir);  // every *.vcase file, sorted

// How gtest prints a case: where it stands.
void PrintTo(const CaseSpec& c, std::ostream* os);

// A gtest-safe identifier made of the case name.
std::string caseTestName(const CaseSpec& c);
