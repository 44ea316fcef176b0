// vornkit dump: a module's header, code and strings, as text or JSON.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <new>

#include "project/builtin_names.h"
#include "project/files.h"
#include "vorn/module.h"
#include "project/scripts.h"
#include "reports/render.h"
#include "vornkit/subcommand.h"

namespace {

// Filled by setupDump: module and builtins are paths, json picks the JSON form, and force is
// passed to readModule.
struct DumpOptions {
    std::string module;
    std::string builtins;
    bool json = false;
    bool force = false;
};

// No module is larger: its positions and offsets are 32-bit.
constexpr size_t kLargestModule = 0x7FFFFFFF;

// Prints "file: message" to standard error and returns status, so a caller can return it in one
// line.
int complain(const std::string& file, const std::string& message, int status) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
    return status;
}

// The bltin.def is read first, so a bad --bltin ends the run before the module is read. Without
// --bltin the list of names stays empty.
int runDump(const DumpOptions& o) {
    std::vector<std::string> builtins;
    if (!o.builtins.empty()) {
        try {
            builtins = builtinNames(readBuiltinsFile(o.builtins));
        } catch (const FileError& e) {
            return complain(o.builtins, e.what(), EXIT_USAGE);
        } catch (const BuiltinsError& e) {
            // A file that cannot be read and a list that does not parse both end with status 2.
            return complain(o.builtins, e.what(), EXIT_USAGE);
        }
    }
    std::string file;
    try {
        file = readWholeFile(o.module, kLargestModule);
    } catch (const FileError& e) {
        return complain(o.module, e.what(), EXIT_USAGE);
    }
    std::string out;
    try {
        vorn::ModuleReadResult r = vorn::readModule(file, vorn::ReadOptions{o.force});
        // A CRC mismatch is rejected only when force is off, and the hint says how to dump it
        // anyway. Any other failure that leaves no module is status 1.
        if (r.fault == vorn::ModuleFault::CrcMismatch)
            return complain(o.module, r.error + " (--force dumps it anyway)", EXIT_BAD_INPUT);
        if (!r.module) return complain(o.module, r.error, EXIT_BAD_INPUT);
        // The file's bytes are given up before the dump is built, so the two need not be held at
        // once.
        file = std::string();
        out = o.json ? dumpJson(o.module, *r.module, builtins) : dumpText(o.module, *r.module, builtins);
    } catch (const std::bad_alloc&) {
        // Running out of memory while reading or dumping the module is reported as status 2, not
        // as a damaged module.
        return complain(o.module, "out of memory", EXIT_USAGE);
    }
    // The whole dump is built before anything is printed, so a failure above leaves standard
    // output empty.
    printOut(out);
    return finishOutput("vornkit dump", EXIT_OK);
}

}  // namespace

SubcommandRun setupDump(CLI::App* app) {
    auto o = std::make_shared<DumpOptions>();
    app->add_option("MODULE", o->module, "Module file written by vorn or vorn_d")->required()->type_name("");
    app->add_flag("--json", o->json, "Print the dump as JSON");
    app->add_flag("--force", o->force, "Dump a module whose CRC-32 does not match");
    app->add_option("--bltin", o->builtins, "bltin.def that names the built-in numbers")->type_name("FILE");
    app->footer(
        "Exit status: 0 dumped; 1 the module is damaged or not a module (one line on\n"
        "standard error says why); 2 a usage error, or a file that cannot be used (the module\n"
        "or bltin.def cannot be read, standard output cannot be written).");
    return [o] { return runDump(*o); };
}
