// File faults: a source, a built-in list or an output that cannot be read or written.
// Every such run prints exactly one line "<source>: <file><what failed>" on standard error,
// ends with status 1, leaves no partial or temporary file behind, does not touch the source
// and deletes nothing but BaseName.bin. The -e temporary file is made in $TMPDIR, which
// every run here points at a folder of the test, so that a left-over one would be seen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <map>
#include <set>

#include "support/process.h"

namespace {

// Every entry under `root`, by relative path: kind, permission bits and, for a file, its
// size and a hash of its content. Two snapshots are equal when nothing was made, deleted,
// changed or re-permitted.
using Tree = std::map<std::string, std::string>;

std::string digest(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%zu bytes, hash %016llx", bytes.size(),
                  static_cast<unsigned long long>(h));
    return buf;
}

void snapshotInto(const std::string& root, const std::string& rel, Tree& tree) {
    std::string folder = rel.empty() ? root : root + "/" + rel;
    for (const std::string& name : listFolder(folder)) {
        std::string path = rel.empty() ? name : rel + "/" + name;
        std::string full = root + "/" + path;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        if (S_ISDIR(st.st_mode)) {
            tree[path] = std::string("folder ") + mode;
            snapshotInto(root, path, tree);
        } else if (access(full.c_str(), R_OK) == 0) {
            tree[path] = std::string("file ") + mode + " " + digest(readFileBytes(full));
        } else {
            tree[path] = std::string("file ") + mode + " (unreadable)";
        }
    }
}

Tree snapshot(const std::string& root) {
    Tree t;
    snapshotInto(root, "", t);
    return t;
}

std::string describe(const Tree& t) {
    std::string s;
    for (const auto& e : t) s += "  " + e.first + ": " + e.second + "\n";
    return s;
}

// One statement per call of the built-in: n statements make a parse-tree listing of about
// 150 n bytes, a code listing of about 42 n bytes and a module of about 4 n bytes.
std::string callsProgram(int n) {
    std::string s = "main() {\n";
    for (int i = 0; i < n; i++) s += "  say(1);\n";
    return s + "}\n";
}

// Every statement prints a string of its own: a module of about 21 n bytes.
std::string stringsProgram(int n) {
    std::string s = "main() {\n";
    for (int i = 0; i < n; i++) s += "  print(\"string number " + std::to_string(i) + "\");\n";
    return s + "}\n";
}

const char kBuiltins[] = "say v\n";

// Sizes of what a clean run makes of `program` with `args` (compiled in a folder of its own).
std::map<std::string, size_t> outputSizes(const std::string& program, const std::vector<std::string>& args) {
    TempDir d;
    d.write("bltin.def", kBuiltins);
    d.write("prog.src", program);
    RunOptions o;
    o.cwd = d.path();
    RunResult r = runVorn("vorn_d", args, o);
    EXPECT_EQ(0, r.status) << r.err;
    std::map<std::string, size_t> sizes;
    for (const char* name : {"prog.bin", "prog.lst", "prog.lsd"})
        if (d.exists(name)) sizes[name] = d.read(name).size();
    return sizes;
}

class FileFaults : public ::testing::Test {
protected:
    FileFaults() {
        // Open to every user: some runs drop root to find a permission fault.
        chmod(dir.path().c_str(), 0777);
        makeFolder("tmp", 0777);
        dir.write("bltin.def", kBuiltins);
        dir.write("prog.src", callsProgram(3));
        dir.write("prog.bin", "a module of an earlier run\n");  // an error run deletes it
    }

    void makeFolder(const std::string& name, mode_t mode) {
        ASSERT_EQ(0, mkdir(dir.file(name).c_str(), 0700)) << name;
        ASSERT_EQ(0, chmod(dir.file(name).c_str(), mode)) << name;
    }

    std::string tmpFolder() const { return dir.file("tmp"); }

    // Runs `program` under a file-size limit of `limit` bytes, once it is known that the
    // output `name` of a clean run exceeds the limit and stays within the stdio buffer
    // (`fitsBuffer`) or goes well beyond it.
    RunResult runCutShort(const std::string& program, const std::vector<std::string>& args,
                          const std::string& name, long limit, bool fitsBuffer) {
        size_t size = outputSizes(program, args)[name];
        EXPECT_GT(size, size_t(limit));
        if (fitsBuffer) EXPECT_LT(size, 4096u);
        else EXPECT_GT(size, 32768u);
        dir.write("prog.src", program);
        dir.write("prog.bin", "a module of an earlier run\n");
        RunOptions o;
        o.fileSizeLimit = limit;
        return run(args, o);
    }

    // Runs the compiler in the test's folder and remembers the folder as it was before.
    RunResult run(const std::vector<std::string>& args, RunOptions opts = RunOptions()) {
        opts.cwd = dir.path();
        opts.env.insert(opts.env.begin(), "TMPDIR=" + tmpFolder());  // a later entry wins
        opts.timeoutSeconds = 60;
        before_ = snapshot(dir.path());
        return runVorn("vorn_d", args, opts);
    }

    // The run ended as a fault must: status 1 without a signal, nothing on standard output,
    // and the folder as before, less the names in `gone` and with the names in `added`.
    void expectCleanFailure(const RunResult& r, const std::set<std::string>& gone = {"prog.bin"},
                            const std::set<std::string>& added = {}) {
        EXPECT_FALSE(r.signaled) << "killed by signal " << r.status - 128;
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        Tree expected = before_;
        for (const std::string& g : gone) expected.erase(g);
        Tree after = snapshot(dir.path());
        for (const std::string& a : added) {
            EXPECT_TRUE(after.count(a)) << a << " should have been written";
            after.erase(a);
        }
        EXPECT_TRUE(expected == after) << "expected:\n"
                                       << describe(expected) << "after the run:\n"
                                       << describe(after);
    }

    // An error line that names the -e temporary file: "<source>: <TMPDIR>/<name><what>\n".
    void expectTempFileError(const std::string& err, const std::string& source, const std::string& what) {
        std::string prefix = source + ": " + tmpFolder() + "/";
        std::string suffix = what + "\n";
        ASSERT_GT(err.size(), prefix.size() + suffix.size()) << err;
        EXPECT_EQ(prefix, err.substr(0, prefix.size())) << err;
        EXPECT_EQ(suffix, err.substr(err.size() - suffix.size())) << err;
        std::string name = err.substr(prefix.size(), err.size() - prefix.size() - suffix.size());
        EXPECT_EQ(std::string::npos, name.find_first_of("/\n")) << err;
        EXPECT_EQ(std::vector<std::string>{}, listFolder(tmpFolder())) << "temporary file left";
    }

    TempDir dir;
    Tree before_;
};

TEST_F(FileFaults, MissingSourceIsAnOpenFailure) {
    dir.write("nosuch.bin", "a module of an earlier run\n");
    RunResult r = run({"nosuch.src"});
    EXPECT_EQ("nosuch.src: nosuch.src open failed\n", r.err);
    expectCleanFailure(r, {"nosuch.bin"});
}

TEST_F(FileFaults, SourceThatIsAFolderIsAReadFailure) {
    // Opening a folder for reading succeeds; the first read of it fails.
    makeFolder("folder.src", 0755);
    dir.write("folder.bin", "a module of an earlier run\n");
    RunResult r = run({"folder.src"});
    EXPECT_EQ("folder.src: folder.src read() failed\n", r.err);
    expectCleanFailure(r, {"folder.bin"});
}

TEST_F(FileFaults, UnreadableSourceIsAnOpenFailure) {
    if (std::string why = nobodyCannotWorkIn(dir.path()); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(0, chmod(dir.file("prog.src").c_str(), 0));
    RunOptions o;
    o.asNobody = true;
    RunResult r = run({"prog.src"}, o);
    EXPECT_EQ("prog.src: prog.src open failed\n", r.err);
    expectCleanFailure(r);
}

TEST_F(FileFaults, MissingBuiltinListIsAnOpenFailure) {
    ASSERT_EQ(0, unlink(dir.file("bltin.def").c_str()));
    RunResult r = run({"-e", "prog.src"});
    EXPECT_EQ("prog.src: bltin.def open failed\n", r.err);
    expectCleanFailure(r);
}

TEST_F(FileFaults, BuiltinListThatIsAFolderIsALineReadFailure) {
    ASSERT_EQ(0, unlink(dir.file("bltin.def").c_str()));
    makeFolder("bltin.def", 0755);
    RunResult r = run({"prog.src"});
    EXPECT_EQ("prog.src: bltin.def gets() failed\n", r.err);
    expectCleanFailure(r);
}

TEST_F(FileFaults, OutputFolderNotWritable) {
    if (std::string why = nobodyCannotWorkIn(dir.path()); !why.empty()) GTEST_SKIP() << why;
    // The source is readable but its folder takes no new file; the first output the run
    // opens fails. Under -e the module is built in TMPDIR first, and that file goes too.
    makeFolder("ro", 0755);
    writeFileBytes(dir.file("ro/prog.src"), callsProgram(3));
    ASSERT_EQ(0, chmod(dir.file("ro").c_str(), 0555));
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"ro/prog.src"}, "ro/prog.src: ro/prog.bin open failed\n"},
        {{"-e", "ro/prog.src"}, "ro/prog.src: ro/prog.bin open failed\n"},
        {{"-b", "-p", "-e", "-g", "ro/prog.src"}, "ro/prog.src: ro/prog.bin open failed\n"},
        {{"-t", "ro/prog.src"}, "ro/prog.src: ro/prog.lst open failed\n"},
        {{"-d", "ro/prog.src"}, "ro/prog.src: ro/prog.lsd open failed\n"},
        {{"-e", "-d", "-t", "ro/prog.src"}, "ro/prog.src: ro/prog.lst open failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        RunOptions o;
        o.asNobody = true;
        RunResult r = run(c.args, o);
        EXPECT_EQ(c.err, r.err);
        // The old prog.bin next to the test's folder is another base name: it stays.
        expectCleanFailure(r, {});
        EXPECT_EQ(std::vector<std::string>{}, listFolder(tmpFolder()));
    }
}

TEST_F(FileFaults, TemporaryFolderMissingUnderEncoding) {
    RunOptions o;
    o.env.push_back("TMPDIR=" + dir.file("nosuch"));
    RunResult r = run({"-e", "prog.src"}, o);
    std::string prefix = "prog.src: " + dir.file("nosuch") + "/";
    EXPECT_EQ(prefix, r.err.substr(0, prefix.size())) << r.err;
    std::string suffix = " open failed\n";
    ASSERT_GE(r.err.size(), suffix.size());
    EXPECT_EQ(suffix, r.err.substr(r.err.size() - suffix.size())) << r.err;
    expectCleanFailure(r);
}

// The module is written through the standard I/O buffer (at least 4096 bytes): a module
// that fits the buffer meets the file-size limit when the writer seeks back to the header,
// a larger one already while its code and strings are written.
TEST_F(FileFaults, ModuleCutShortByFileSizeLimit) {
    const long limit = 1000;
    const struct {
        const char* name;
        std::string program;
        bool encode;
        const char* what;
    } cases[] = {
        {"small module", callsProgram(400), false, " seek() failed"},
        {"small module under -e", callsProgram(400), true, " seek() failed"},
        {"large module", stringsProgram(2000), false, " write() failed"},
        {"large module under -e", stringsProgram(2000), true, " write() failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args =
            c.encode ? std::vector<std::string>{"-e", "prog.src"} : std::vector<std::string>{"prog.src"};
        RunResult r = runCutShort(c.program, args, "prog.bin", limit, std::string(c.what) == " seek() failed");
        if (c.encode)
            expectTempFileError(r.err, "prog.src", c.what);
        else
            EXPECT_EQ(std::string("prog.src: prog.bin") + c.what + "\n", r.err);
        expectCleanFailure(r);
    }
}

TEST_F(FileFaults, ListingThatIsAFolderIsAnOpenFailure) {
    const struct {
        std::vector<std::string> args;
        const char* obstacle;
        const char* err;
    } cases[] = {
        {{"-t", "prog.src"}, "prog.lst", "prog.src: prog.lst open failed\n"},
        {{"-d", "prog.src"}, "prog.lsd", "prog.src: prog.lsd open failed\n"},
        {{"-e", "-g", "-d", "prog.src"}, "prog.lsd", "prog.src: prog.lsd open failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obstacle);
        makeFolder(c.obstacle, 0755);
        dir.write("prog.bin", "a module of an earlier run\n");
        RunResult r = run(c.args);
        EXPECT_EQ(c.err, r.err);
        expectCleanFailure(r);
        ASSERT_EQ(0, rmdir(dir.file(c.obstacle).c_str()));
    }
}

TEST_F(FileFaults, ListingWrittenBeforeTheFaultStays) {
    // The parse-tree listing is complete when the code listing fails to open: it stays.
    TempDir clean;
    clean.write("bltin.def", kBuiltins);
    clean.write("prog.src", callsProgram(3));
    RunOptions co;
    co.cwd = clean.path();
    ASSERT_EQ(0, runVorn("vorn_d", {"-t", "prog.src"}, co).status);

    makeFolder("prog.lsd", 0755);
    RunResult r = run({"-t", "-d", "prog.src"});
    EXPECT_EQ("prog.src: prog.lsd open failed\n", r.err);
    expectCleanFailure(r, {"prog.bin"}, {"prog.lst"});
    EXPECT_EQ(clean.read("prog.lst"), dir.read("prog.lst"));
}

// A listing whose writing fails part-way is removed: no partial listing is left behind.
// Where the failure surfaces depends on the standard I/O buffer (at least 4096 bytes): a
// listing that fits it fails when it is closed; the code listing, which is written only by
// printf, fails in the printf that overflows the buffer; the parse-tree listing formats its
// text without a check and writes its indentation checked like put_c, so a long one fails
// in the indentation or, at the latest, when it is closed.
TEST_F(FileFaults, ListingCutShortByFileSizeLimit) {
    const long limit = 1000;
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        const char* listing;
        std::vector<const char*> errors;  // the one that occurs
    } cases[] = {
        {"short code listing",
         callsProgram(60),
         {"-d", "prog.src"},
         "prog.lsd",
         {"prog.src: prog.lsd close failed\n"}},
        {"long code listing",
         callsProgram(1000),
         {"-d", "prog.src"},
         "prog.lsd",
         {"prog.src: prog.lsd printf() failed\n"}},
        {"short tree listing",
         callsProgram(15),
         {"-t", "prog.src"},
         "prog.lst",
         {"prog.src: prog.lst close failed\n"}},
        {"long tree listing, both listings",
         callsProgram(1000),
         {"-e", "-t", "-d", "prog.src"},
         "prog.lst",
         {"prog.src: prog.lst put_c() failed\n", "prog.src: prog.lst close failed\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runCutShort(c.program, c.args, c.listing, limit, std::string(c.name).find("short") == 0);
        bool known = false;
        for (const char* e : c.errors) known = known || r.err == e;
        EXPECT_TRUE(known) << r.err;
        expectCleanFailure(r);
    }
}

// An output that is one of the run's inputs under another name, through a symbolic or a
// hard link, is refused before anything is written; the refusal deletes nothing.
TEST_F(FileFaults, OutputsThatAreInputsUnderAnotherNameAreRefused) {
    const char* kSource = "prog.src: output file would overwrite the source\n";
    const char* kBuiltins = "prog.src: output file would overwrite bltin.def\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* output;
        const char* input;
        bool hard;
        const char* err;
    } cases[] = {
        {"module, symbolic link to the source", {"prog.src"}, "prog.bin", "prog.src", false, kSource},
        {"module, hard link to the source", {"-e", "prog.src"}, "prog.bin", "prog.src", true, kSource},
        {"module, symbolic link to bltin.def", {"prog.src"}, "prog.bin", "bltin.def", false, kBuiltins},
        {"tree listing, symbolic link to the source", {"-t", "prog.src"}, "prog.lst", "prog.src", false, kSource},
        {"tree listing, hard link to bltin.def", {"-t", "prog.src"}, "prog.lst", "bltin.def", true, kBuiltins},
        {"code listing, hard link to bltin.def", {"-d", "prog.src"}, "prog.lsd", "bltin.def", true, kBuiltins},
        {"code listing, symbolic link to the source", {"-t", "-d", "prog.src"}, "prog.lsd", "prog.src", false, kSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(dir.file("prog.bin").c_str());
        if (c.hard) ASSERT_EQ(0, link(dir.file(c.input).c_str(), dir.file(c.output).c_str()));
        else ASSERT_EQ(0, symlink(c.input, dir.file(c.output).c_str()));
        RunResult r = run(c.args);
        EXPECT_EQ(c.err, r.err);
        expectCleanFailure(r, {});
        ASSERT_EQ(0, unlink(dir.file(c.output).c_str()));
    }
}

// Outputs are written through a link at their name when it leads elsewhere; a listing
// name that links to an input matters only when the listing is written.
TEST_F(FileFaults, OutputsThroughLinksToOtherFiles) {
    std::string source = dir.read("prog.src");
    ASSERT_EQ(0, unlink(dir.file("prog.bin").c_str()));
    dir.write("shipped.bin", "old\n");
    ASSERT_EQ(0, symlink("shipped.bin", dir.file("prog.bin").c_str()));
    ASSERT_EQ(0, symlink("prog.src", dir.file("prog.lst").c_str()));
    RunResult r = run({"prog.src"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(source, dir.read("prog.src"));
    std::string module = dir.read("shipped.bin");
    EXPECT_EQ(module, dir.read("prog.bin"));
    EXPECT_GT(module.size(), 24u);
}

// A failed run removes the stale module when it is a file or a link (the link, never what
// it points at); a folder of that name is not a module.
TEST_F(FileFaults, FailedRunRemovesOnlyAStaleModuleFileOrLink) {
    dir.write("prog.src", "main() { nosuch(); }\n");
    dir.write("kept.txt", "not a module\n");
    ASSERT_EQ(0, unlink(dir.file("prog.bin").c_str()));
    ASSERT_EQ(0, symlink("kept.txt", dir.file("prog.bin").c_str()));
    RunResult r = run({"prog.src"});
    EXPECT_EQ("prog.src: 1: \"nosuch\" function not defined\n", r.err);
    expectCleanFailure(r, {"prog.bin"});

    ASSERT_EQ(0, mkdir(dir.file("prog.bin").c_str(), 0755));
    r = run({"prog.src"});
    EXPECT_EQ("prog.src: 1: \"nosuch\" function not defined\n", r.err);
    expectCleanFailure(r, {});
}

TEST_F(FileFaults, VersionThatCannotBeWrittenIsAnError) {
    RunOptions o;
    o.stdoutPath = "/dev/full";
    RunResult r = run({"-V"}, o);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("vorn: write error: No space left on device\n", r.err);
}

}  // namespace

// Memory that cannot be had is the one line "out of memory", not an abort. The sanitizer
// build reserves more address space than any such limit leaves, so the test needs the
// plain build.
TEST_F(FileFaults, MemoryExhaustionIsOneErrorLine) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply to the sanitizer build";
#endif
    dir.write("prog.src", stringsProgram(300000));
    RunOptions opts;
    opts.addressSpaceLimit = long(64) << 20;
    RunResult r = run({"prog.src"}, opts);
    EXPECT_EQ("prog.src: out of memory\n", r.err);
    expectCleanFailure(r);
}

// With too little address space for the usual compile stack, smaller ones are tried: the
// deepest nesting the parser takes still compiles on a small process stack. With none to
// be had at all, the run ends with the one line, never in a crash.
TEST_F(FileFaults, DeepNestingUnderAnAddressSpaceLimit) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply to the sanitizer build";
#endif
    const std::string deep = "main(){" + std::string(9990, '{') + std::string(9990, '}') + "}\n";
    dir.write("prog.src", deep);
    RunOptions o;
    o.addressSpaceLimit = 1000000L << 10;
    o.stackLimit = 3072L << 10;
    RunResult r = run({"-d", "prog.src"}, o);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(r.signaled);

    dir.write("prog.bin", "a module of an earlier run\n");
    o.addressSpaceLimit = long(12) << 20;
    r = run({"prog.src"}, o);
    EXPECT_EQ("prog.src: out of memory\n", r.err);
    expectCleanFailure(r);
}
