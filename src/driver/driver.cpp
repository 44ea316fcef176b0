#include "driver/driver.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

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
            // Nothing written is no success: a full disk or a closed pipe is an error.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                std::fprintf(stderr, "vorn: write error: %s\n", std::strerror(errno));
                return Parsed::Exit1;
            }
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

// A run must never write over, or delete, the files it reads: an output named like the
// source, or one that is the source or bltin.def under another name (a symbolic or hard
// link), is refused before anything is written. Other outputs are written through a link
// at their name, as any tool that writes fixed names does.
const char* overwrittenInput() {
    std::vector<std::string> outputs{BaseName + ".bin"};
    if (Options & OPT_TREE) outputs.push_back(BaseName + ".lst");
    if (Options & OPT_DUMP) outputs.push_back(BaseName + ".lsd");
    for (const std::string& out : outputs)
        if (out == SourceName) return "output file would overwrite the source";
    struct stat source, builtins, target;
    bool haveSource = ::stat(SourceName.c_str(), &source) == 0;
    bool haveBuiltins = ::stat("bltin.def", &builtins) == 0;
    auto same = [&target](const struct stat& st) { return st.st_dev == target.st_dev && st.st_ino == target.st_ino; };
    for (const std::string& out : outputs) {
        if (::stat(out.c_str(), &target) != 0) continue;  // nothing there yet, or unreachable
        if (haveSource && same(source)) return "output file would overwrite the source";
        if (haveBuiltins && same(builtins)) return "output file would overwrite bltin.def";
    }
    return nullptr;
}

// The stale module of an earlier run goes when a run fails: a file, or a link (the link
// itself, never what it points at). Anything else of that name is none of ours.
void removeStaleModule() {
    if (BaseName.empty()) return;
    std::string name = BaseName + ".bin";
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(name.c_str());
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
    removeStaleModule();
    return reportError(failure);
}

// The passes walk nested statements and expressions recursively. The parser's stack
// bounds the nesting (10000 entries), but a walk that deep needs more stack than a process
// is given by default, so the compilation runs on a thread of its own with room for it;
// the calling thread only waits. The deepest nesting needs about 4 MiB (52 MiB with the
// sanitizers, whose frames are larger): the first size tried leaves a wide margin, smaller
// ones follow where address space is short, and below the floor no compilation starts.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackFloor = size_t(80) << 20;
#else
constexpr size_t kStackFloor = size_t(8) << 20;
#endif
constexpr size_t kStackFirst = size_t(256) << 20;  // reserved, touched only as used

int compileOnLargeStack() {
    int status = -1;
    auto body = [](void* result) -> void* {
        *static_cast<int*>(result) = compile();
        return nullptr;
    };
    for (size_t size = kStackFirst; size >= kStackFloor; size /= 2) {
        pthread_attr_t attr;
        pthread_t thread;
        if (pthread_attr_init(&attr) != 0) break;
        bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                       pthread_create(&thread, &attr, body, &status) == 0;
        pthread_attr_destroy(&attr);
        if (started) {
            pthread_join(thread, nullptr);
            return status;
        }
    }
    removeStaleModule();
    return reportError("out of memory");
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
    if (const char* refusal = overwrittenInput()) return reportError(refusal);
    return compileOnLargeStack();
}
