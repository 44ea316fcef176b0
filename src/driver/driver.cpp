// The command line over the library: the options, the files a run reads and writes, the
// one error line.
#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file/lfile.h"
#include "vorn/compiler.h"

namespace {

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

struct Run {
    vorn::Options options;     // as the library uses them
    std::string sourceName;    // the source argument; prefix of every error line
    std::string baseName;      // the source argument without its extension
};

// The extension goes only when its '.' belongs to the last path component:
// "dir.old/prog" keeps its name, "a.b.c" becomes "a.b", ".src" becomes empty.
std::string baseNameOf(const std::string& source) {
    size_t dot = source.rfind('.');
    size_t slash = source.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return source;
    return source.substr(0, dot);
}

enum class Parsed { Run, Exit0, Exit1 };

Parsed parseCommandLine(int argc, char** argv, Run& run) {
    bool full = argc > 0 && argv[0] && std::strcmp(argv[0], "vorn_d") == 0;
    const char* usage = full ? kFullUsage : kRestrictedUsage;
    vorn::Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        char letter = argv[i][1];  // only the second character counts
        if (letter == 'V') {
            std::printf("vorn %s\n", vorn::compilerVersion());
            // Nothing written is no success: a full disk or a closed pipe is an error.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                std::fprintf(stderr, "vorn: write error: %s\n", std::strerror(errno));
                return Parsed::Exit1;
            }
            return Parsed::Exit0;
        }
        bool* option = nullptr;
        if (full) {
            switch (letter) {
                case 'b': option = &options.bigEndian; break;
                case 'd': option = &options.codeListing; break;
                case 'e': option = &options.encode; break;
                case 'g': option = &options.lineRecords; break;
                case 'p': option = &options.pascalStrings; break;
                case 't': option = &options.treeListing; break;
            }
        }
        if (!option) {
            std::fputs(usage, stderr);
            return Parsed::Exit1;
        }
        *option = true;
    }
    if (argc - i != 1) {
        std::fputs(usage, stderr);
        return Parsed::Exit1;
    }
    // `vorn` makes modules for the runtime's loader and nothing else, whatever it is asked.
    run.options = full ? options : vorn::Options::restricted();
    run.sourceName = argv[i];
    run.baseName = baseNameOf(run.sourceName);
    return Parsed::Run;
}

// A run must never write over, or delete, the files it reads: an output named like the
// source, or one that is the source or bltin.def under another name (a symbolic or hard
// link), is refused before anything is written. Other outputs are written through a link
// at their name, as any tool that writes fixed names does.
const char* overwrittenInput(const Run& run) {
    std::vector<std::string> outputs{run.baseName + ".bin"};
    if (run.options.treeListing) outputs.push_back(run.baseName + ".lst");
    if (run.options.codeListing) outputs.push_back(run.baseName + ".lsd");
    for (const std::string& out : outputs)
        if (out == run.sourceName) return "output file would overwrite the source";
    struct stat source, builtins, target;
    bool haveSource = ::stat(run.sourceName.c_str(), &source) == 0;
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
void removeStaleModule(const Run& run) {
    if (run.baseName.empty()) return;
    std::string name = run.baseName + ".bin";
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(name.c_str());
}

int reportLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

int reportError(const Run& run, const std::string& msg) { return reportLine(run.sourceName + ": " + msg); }

// The source, read as it is; the library reads CR LF as LF.
class SourceFile : public vorn::SourceReader {
public:
    explicit SourceFile(LFile& f) : f_(f) {}
    size_t read(char* buf, size_t capacity) override { return size_t(f_.read(buf, capacity)); }

private:
    LFile& f_;
};

// The -e module is first built under a name of its own; the name goes away on every path
// out of the writer.
class TempFile {
public:
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/vornXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());  // created exclusively, readable by its owner only
        if (fd < 0) throw FileError{tmpl + " open failed"};
        ::close(fd);
        name_ = buf.data();
    }
    ~TempFile() { remove(); }
    void remove() {
        if (!name_.empty()) std::remove(name_.c_str());
        name_.clear();
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// The listing files. The parse-tree listing checks its indentation's writes only, the
// code listing every line: each failure is reported as the file layer names it.
class TreeListingFile : public vorn::TextSink {
public:
    LFile file;
    void indent(int blanks) override { file.put_blanks(blanks); }
    void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file.stream()); }
};

class CodeListingFile : public vorn::TextSink {
public:
    LFile file;
    void indent(int) override {}
    void write(std::string_view text) override { file.printf("%.*s", int(text.size()), text.data()); }
};

class ModuleFile : public vorn::ModuleSink {
public:
    LFile file;
    void word(int32_t value) override {
        file.big_endian = bigEndian;
        file.put_int(value);
    }
    void bytes(const void* data, size_t len) override { file.write(data, len); }
    void patchWord(size_t offset, int32_t value) override {
        file.seek(int32_t(offset), SEEK_SET);
        file.put_int(value);
    }
};

// The files of one run. A listing whose writing fails part-way is removed; one that was
// completed stays, whatever happens later.
class FileOutputs : public vorn::Outputs {
public:
    explicit FileOutputs(const Run& run) : run_(run) {}

    vorn::TextSink& beginTreeListing() override { return begin(tree_, ".lst"); }
    void endTreeListing() override { end(tree_); }
    vorn::TextSink& beginCodeListing() override { return begin(code_, ".lsd"); }
    void endCodeListing() override { end(code_); }

    vorn::ModuleSink& beginModule() override {
        if (run_.options.encode) temp_ = std::make_unique<TempFile>();
        module_.file.open(moduleName().c_str(), "wb");
        return module_;
    }

    // The plain module is read back for its CRC, which is written into it; under -e the
    // encoded module then goes to the final name.
    void endModule() override {
        LFile& out = module_.file;
        std::string name = moduleName();
        out.close();
        out.open(name.c_str(), "rb");
        size_t size = size_t(out.size());
        std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);  // filled by read
        size = size_t(out.read(image.get(), size));
        out.close();
        vorn::storeModuleCrc(image.get(), size);
        out.open(name.c_str(), "wb");
        out.write(image.get(), size);
        out.close();
        if (!temp_) return;
        vorn::encodeModule(image.get(), size);
        temp_->remove();
        std::string path = run_.baseName + ".bin";
        out.open(path.c_str(), "wb");
        out.write(image.get(), size);
        out.close();
    }

private:
    template <typename Listing>
    vorn::TextSink& begin(Listing& l, const char* extension) {
        std::string name = run_.baseName + extension;
        l.file.open(name.c_str(), "wt");
        guards_.push_back(std::make_unique<PartialFileGuard>(name));
        return l;
    }

    template <typename Listing>
    void end(Listing& l) {
        l.file.close();
        guards_.back()->keep();
    }

    std::string moduleName() const { return temp_ ? temp_->name() : run_.baseName + ".bin"; }

    const Run& run_;
    TreeListingFile tree_;
    CodeListingFile code_;
    ModuleFile module_;
    std::unique_ptr<TempFile> temp_;
    std::vector<std::unique_ptr<PartialFileGuard>> guards_;
};

// One whole compilation; every error ends it with one line and status 1.
int compile(const Run& run) {
    LFile source;
    std::string failure;
    try {
        source.open(run.sourceName.c_str(), "rb");
        LFile def("bltin.def", "rb");
        auto builtins = vorn::Builtins::fromText(def.readAll(" gets() failed"));
        def.close();
        if (!builtins->ok()) throw *builtins->error();

        SourceFile reader(source);
        FileOutputs outputs(run);
        vorn::Request req;
        req.reader = &reader;
        req.name = run.sourceName;
        req.options = run.options;
        req.builtins = builtins;
        req.outputs = &outputs;
        vorn::Result result = vorn::compile(req);
        if (result.ok) {
            source.close();
            return 0;
        }
        failure = vorn::render(result.diagnostics.front(), run.sourceName);
    } catch (const FileError& e) {
        failure = run.sourceName + ": " + e.text;
    } catch (const vorn::Diagnostic& d) {
        failure = vorn::render(d, run.sourceName);
    } catch (const std::bad_alloc&) {
        failure = run.sourceName + ": " + "out of memory";
    }
    try {
        source.close();
    } catch (const FileError&) {
        // the first error is the one reported
    }
    removeStaleModule(run);
    return reportLine(failure);
}

}  // namespace

int runCompiler(int argc, char** argv) {
    Run run;
    switch (parseCommandLine(argc, argv, run)) {
        case Parsed::Exit0: return 0;
        case Parsed::Exit1: return 1;
        case Parsed::Run: break;
    }
    if (const char* refusal = overwrittenInput(run)) return reportError(run, refusal);
    return compile(run);
}
