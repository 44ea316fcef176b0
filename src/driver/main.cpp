#include <csignal>

#include "driver/driver.h"

int main(int argc, char** argv) {
    // A write beyond the file-size limit must fail like any other write, so that the run
    // ends with its error line and leaves no partial or temporary file, not be killed.
    std::signal(SIGXFSZ, SIG_IGN);
    return runCompiler(argc, argv);
}
