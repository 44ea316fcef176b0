// What vornkit check found in each script, and the three ways it prints it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An edit of a script's file, placed as findings are: the line, byte columns of the file's
// line (end exclusive) and the same counted in characters; the text put there, in UTF-8.
struct FindingEdit {
    int32_t line = 0, column = 0, endColumn = 0, charColumn = 0, endCharColumn = 0;
    std::string text;
};

// A way to resolve a finding: its edits are made together.
struct FindingFix {
    std::string title;  // "did you mean \"wait\"?"
    std::vector<FindingEdit> edits;
};

// One error or warning, ready to print: texts already in UTF-8.
struct Finding {
    bool error = true;           // an error, or a warning under --werror
    std::string code;            // the warning's code; empty for a compile error
    int32_t line = 0;            // 1-based; 0 when the message has no line ("main() not found")
    int32_t column = 0;          // 1-based byte column in the Shift_JIS line; 0 where unknown
                                 // (where the compiler shows tools the problem, not always
                                 // the line the command line names)
    int32_t charColumn = 0;      // the same column counted in characters (Unicode code points)
    std::string message;
    std::string explanation;     // what a syntax error expected ("expected ';' after the statement")
    std::string sourceLine;      // the script's line, for the caret display
    std::string caretIndent;     // blanks (tabs kept) that bring the caret under the column
    std::vector<Finding> notes;  // other places it speaks of (a name's first definition),
                                 // each with its position, message and source line
    std::vector<FindingFix> fixes;  // best first; one alone is certain
};

struct FileReport {
    std::string path;                 // as the user named it
    std::vector<std::string> failures;  // one line each for standard error: nothing was checked
    std::vector<Finding> findings;    // in source order
    std::vector<std::string> remarks;  // lines for standard error that change no exit status:
                                       // what --fix did, or why it wrote nothing
    std::string diff;                 // --diff: the change the fixes make, as a unified diff
};

enum class Format { Gcc, Json, Sarif };

// The warnings check knows: the compiler's, then the tools' own ("encoding": a Shift_JIS
// script whose strings hold UTF-8 text).
struct CheckWarning {
    const char* code;
    const char* summary;
};
const std::vector<CheckWarning>& checkWarnings();
int checkWarningIndex(const std::string& code);  // -1 when unknown

// `file:line:col: error: message[: explanation] [-Wcode]`, the source line and a caret,
// then each note the same way (`file:line:col: note: ...`) and a line for each fix where
// its first edit stands (`file:line:col: help: did you mean "wait"?`); ANSI colours when
// `colour` is set. JSON gives the explanation as a field of its own, SARIF after the
// message.
std::string renderGcc(const FileReport& report, bool colour);

// The whole run as one document: a JSON array of findings, or a SARIF 2.1.0 log.
std::string renderJson(const std::vector<FileReport>& reports);
std::string renderSarif(const std::vector<FileReport>& reports);

// A relative path as a URI reference (percent-encoded bytes, '/' kept); an absolute one as
// a file: URI.
std::string pathToUri(const std::string& path);
