// The command line, the process-wide options and names, and the back-end sequence.
#pragma once
#include <cstdint>
#include <string>

struct Extn;

enum : uint32_t {
    OPT_TREE = 0x01,           // -t: parse-tree listing BaseName.lst
    OPT_DUMP = 0x02,           // -d: code listing BaseName.lsd
    OPT_LINE = 0x04,           // -g: LINE instructions in the code
    OPT_BIG_ENDIAN = 0x08,     // -b
    OPT_PASCAL_STRING = 0x10,  // -p: strings carry a 2-byte length instead of a NUL
    OPT_ENCODE = 0x20,         // -e: xor-chain encoded module
};

extern uint32_t Options;
extern std::string BaseName;    // the source argument without its extension
extern std::string SourceName;  // the source argument; prefix of every error line

// The whole program: command line, pipeline, error handler. Returns the exit status.
int runCompiler(int argc, char** argv);

// Called by the parser for every function definition it has reduced: runs the back end
// over it and returns what the parser keeps of it (nothing unless the whole tree is
// listed at the end).
Extn* functionParsed(Extn* func);

// Called by the parser once the whole program has been reduced.
void compileProgram(Extn* root);
