// The command line: vorn (restricted) and vorn_d (full), over the compiler library.
#pragma once

// The whole program: command line, files, error line. Returns the exit status.
int runCompiler(int argc, char** argv);
