#include "driver/driver.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "builtins/builtins.h"
#include "codegen/codegen.h"
#include "codegen/scope.h"
#include "driver/diag.h"
#include "file/lfile.h"
#include "output/codelisting.h"
#include "output/link.h"
#include "output/module.h"
#include "output/strpool.h"
#include "parser/parse.h"
#include "parser/tree.h"
#include "parser/treelist.h"
#include "scanner/scanner.h"

uint32_t Options = 0;
std::string BaseName;
std::string SourceName;

namespace {

const char kVersionDate[] = "Oct 22 2009";

const char kFullUsage[] =
    "Usage: vorn [options] <file>\n"
    "Options:\n"
    "  -b                big endian binary mode\n"
    "  -d                dump intermediate code\n"
    "  -e                encode binary\n"
    "  -g                embed line number code for debug\n"
    "  -p                use pascal string (length=2byte)\n"
    "  -t                output parse tree\n"
    "  -V                display version\n";

const char kRestrictedUsage[] =
    "Usage: vorn [option] <file>\n"
    "Option:\n"
    "  -V                display version\n";

// The extension goes only when its '.' belongs to the last path component:
// "dir.old/prog" keeps its name, "a.b.c" becomes "a.b", ".src" becomes empty.
std::string baseNameOf(const std::string& source) {
    size_t dot = source.rfind('.');
    size_t slash = source.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return source;
    return source.substr(0, dot);
}

enum class Parsed { Run, Exit0, Exit1 };

Parsed parseCommandLine(int argc, char** argv) {
    bool full = argc > 0 && argv[0] && std::strcmp(argv[0], "vorn_d") == 0;
    if (!full) Options = OPT_BIG_ENDIAN | OPT_PASCAL_STRING;
    const char* usage = full ? kFullUsage : kRestrictedUsage;

    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        char letter = argv[i][1];  // only the second character counts
        if (letter == 'V') {
            std::printf("vorn %s\n", kVersionDate);
            return Parsed::Exit0;
        }
        uint32_t bit = 0;
        if (full) {
            switch (letter) {
                case 'b': bit = OPT_BIG_ENDIAN; break;
                case 'd': bit = OPT_DUMP; break;
                case 'e': bit = OPT_ENCODE; break;
                case 'g': bit = OPT_LINE; break;
                case 'p': bit = OPT_PASCAL_STRING; break;
                case 't': bit = OPT_TREE; break;
            }
        }
        if (!bit) {
            std::fputs(usage, stderr);
            return Parsed::Exit1;
        }
        Options |= bit;
    }
    if (argc - i != 1) {
        std::fputs(usage, stderr);
        return Parsed::Exit1;
    }
    SourceName = argv[i];
    BaseName = baseNameOf(SourceName);
    return Parsed::Run;
}

// A run must never write over, or delete, the file it compiles.
bool wouldOverwriteSource() {
    if (BaseName + ".bin" == SourceName) return true;
    if ((Options & OPT_TREE) && BaseName + ".lst" == SourceName) return true;
    if ((Options & OPT_DUMP) && BaseName + ".lsd" == SourceName) return true;
    return false;
}

int reportError(const std::string& msg) {
    std::fprintf(stderr, "%s: %s\n", SourceName.c_str(), msg.c_str());
    return 1;
}

// One whole compilation; every error ends it with one line and status 1.
int compile() {
    LFile source;
    std::string failure;
    try {
        source.open(SourceName.c_str(), "r");
        scannerSetSource(&source);
        createGlobalScope();
        loadBuiltins();
        parseProgram();  // runs compileProgram once the whole program is reduced
        writeModule(BaseName + ".bin");
        freeGlobalScope();
        source.close();
        return 0;
    } catch (const LExcept& e) {
        failure = e.msg;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    }
    try {
        source.close();
    } catch (const LExcept&) {
        // the first error is the one reported
    }
    if (!BaseName.empty()) std::remove((BaseName + ".bin").c_str());
    return reportError(failure);
}

// The passes walk nested statements and expressions recursively. The parser's stack
// bounds the nesting (10000 entries), but a walk that deep needs more stack than a
// process is given by default, so the compilation runs on a thread of its own with room
// for it; the calling thread only waits.
constexpr size_t kCompileStack = size_t(1) << 30;  // reserved, touched only as used

int compileOnLargeStack() {
    pthread_attr_t attr;
    pthread_t thread;
    int status = -1;
    auto body = [](void* result) -> void* {
        *static_cast<int*>(result) = compile();
        return nullptr;
    };
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setstacksize(&attr, kCompileStack) == 0 &&
                  pthread_create(&thread, &attr, body, &status) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) return compile();  // no thread to be had: the usual stack serves all but extreme nesting
    pthread_join(thread, nullptr);
    return status;
}

}  // namespace

Extn* functionParsed(Extn* func) {
    compileFunction(func);
    if (Options & OPT_TREE) return func;
    releaseFunctionTree();
    return nullptr;
}

void compileProgram(Extn* root) {
    if (Options & OPT_TREE) writeTreeListing(root);
    reportDeferredErrors();
    assignStringOffsets();
    link();
    if (Options & OPT_DUMP) writeCodeListing();
}

int runCompiler(int argc, char** argv) {
    switch (parseCommandLine(argc, argv)) {
        case Parsed::Exit0: return 0;
        case Parsed::Exit1: return 1;
        case Parsed::Run: break;
    }
    if (wouldOverwriteSource()) return reportError("output file would overwrite the source");
    return compileOnLargeStack();
}
