// The files around vornkit's subcommands: where an output goes when its path is a link, a
// FIFO, a device, a file with other names or a mode, owner and group of its own; outputs
// under a file-size limit; folders and files that cannot be read; a bltin.def that cannot
// be used. Status 2 is a file that cannot be used, with one line naming it.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

const std::string kExamples = VORN_EXAMPLES_DIR;

// A folder open to every user with the scene example and its bltin.def.
void makeGame(const TempDir& dir) {
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));  // a run as user nobody writes in it
    for (const char* f : {"scene.src", "bltin.def"}) dir.write(f, readFileBytes(kExamples + "/" + f));
}

RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, RunOptions o = {}) {
    o.cwd = dir.path();
    return runVornkit(args, o);
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st;
}

std::string linkTarget(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "(no link)" : std::string(buf, size_t(n));
}

// No temporary file left behind in the folder (they are hidden).
void expectNoHiddenFiles(const std::string& folder) {
    for (const std::string& name : listFolder(folder)) EXPECT_NE('.', name[0]) << folder << "/" << name;
}

// A subcommand that writes a file, "OUT" standing for its path.
struct Op {
    std::string name;
    std::vector<std::string> args;
    bool update;  // OUT is read first: it holds the PO brought up to date
};

const std::vector<Op> kOps = {
    {"build -o", {"build", "-o", "OUT", "scene.src"}, false},
    {"build --listing", {"build", "--full", "--listing", "OUT", "-o", "scene.bin", "scene.src"}, false},
    {"strings -o", {"strings", "--format", "pot", "-o", "OUT", "scene.src"}, false},
    {"strings --update", {"strings", "--update", "OUT", "scene.src"}, true},
};

// The one line of a run that could not write OUT.
std::string writeError(const Op& op, const std::string& reason) {
    return (op.name.rfind("strings", 0) == 0 ? "vornkit strings: " : "") + std::string("OUT: cannot write: ") +
           reason + "\n";
}

std::vector<std::string> argsWith(const Op& op, const std::string& out) {
    std::vector<std::string> args = op.args;
    for (std::string& a : args)
        if (a == "OUT") a = out;
    return args;
}

// What OUT holds before the run, and what the run writes to a plain new file.
struct Contents {
    std::string old, written;
};

const Contents& contentsOf(const Op& op) {
    static std::map<std::string, Contents> made;
    auto found = made.find(op.name);
    if (found != made.end()) return found->second;
    TempDir dir;
    makeGame(dir);
    Contents c;
    c.old = "an earlier output\n";
    if (op.update) {  // the PO's header alone: every entry is new
        RunResult po = runIn(dir, {"strings", "--format", "po", "scene.src"});
        EXPECT_EQ(0, po.status) << po.err;
        c.old = po.out.substr(0, po.out.find("\n\n") + 1);
    }
    dir.write("plain", c.old);
    RunResult r = runIn(dir, argsWith(op, "plain"));
    EXPECT_EQ(0, r.status) << r.err;
    c.written = dir.read("plain");
    EXPECT_NE(c.old, c.written);
    return made.emplace(op.name, c).first->second;
}

// Reads a FIFO while vornkit runs: opened before it, without waiting for a writer, so that
// a run that never opens it ends the test rather than hangs it.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        EXPECT_GE(fd_, 0) << path;
        thread_ = std::thread([this] {
            char buf[4096];
            for (;;) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 20);
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0) bytes_.append(buf, size_t(n));
                else if (done_) break;  // the writer is gone, and everything it wrote read
            }
        });
    }
    // What was read, once the run is over.
    std::string finish() {
        done_ = true;
        thread_.join();
        ::close(fd_);
        return bytes_;
    }

private:
    int fd_;
    std::atomic<bool> done_{false};
    std::string bytes_;
    std::thread thread_;
};

// What OUT is made as, and what must hold after a run that wrote to it.
struct Target {
    std::string name;
    bool update;       // a PO that --update can read: it leads to a regular file
    std::string fifo;  // read while the run writes, or empty
    void (*make)(const TempDir& d, const std::string& old);
    void (*check)(const TempDir& d, const RunResult& r, const Contents& c, const std::string& fifoBytes);
};

const std::vector<Target> kTargets = {
    {"a link to a file in another folder", true, "",
     [](const TempDir& d, const std::string& old) {
         ASSERT_EQ(0, ::mkdir(d.file("sub").c_str(), 0777));
         d.write("sub/real", old);
         ASSERT_EQ(0, ::chmod(d.file("sub/real").c_str(), 0640));
         ASSERT_EQ(0, ::symlink("sub/real", d.file("OUT").c_str()));
     },
     [](const TempDir& d, const RunResult&, const Contents& c, const std::string&) {
         EXPECT_EQ("sub/real", linkTarget(d.file("OUT")));
         EXPECT_EQ(c.written, d.read("sub/real"));
         EXPECT_EQ(0640u, statOf(d.file("sub/real")).st_mode & 07777);
         EXPECT_EQ(std::vector<std::string>{"real"}, listFolder(d.file("sub")));
     }},
    {"a link to nothing", false, "",
     [](const TempDir& d, const std::string&) {
         ASSERT_EQ(0, ::mkdir(d.file("sub").c_str(), 0777));
         ASSERT_EQ(0, ::symlink("sub/new", d.file("OUT").c_str()));
     },
     [](const TempDir& d, const RunResult&, const Contents& c, const std::string&) {
         EXPECT_EQ("sub/new", linkTarget(d.file("OUT")));
         EXPECT_EQ(c.written, d.read("sub/new"));
         EXPECT_EQ(std::vector<std::string>{"new"}, listFolder(d.file("sub")));
     }},
    {"a FIFO", false, "OUT",
     [](const TempDir& d, const std::string&) { ASSERT_EQ(0, ::mkfifo(d.file("OUT").c_str(), 0666)); },
     [](const TempDir& d, const RunResult&, const Contents& c, const std::string& fifoBytes) {
         EXPECT_TRUE(S_ISFIFO(statOf(d.file("OUT")).st_mode));
         EXPECT_EQ(c.written, fifoBytes);
     }},
    {"a link to a FIFO", false, "pipe",
     [](const TempDir& d, const std::string&) {
         ASSERT_EQ(0, ::mkfifo(d.file("pipe").c_str(), 0666));
         ASSERT_EQ(0, ::symlink("pipe", d.file("OUT").c_str()));
     },
     [](const TempDir& d, const RunResult&, const Contents& c, const std::string& fifoBytes) {
         EXPECT_EQ("pipe", linkTarget(d.file("OUT")));
         EXPECT_TRUE(S_ISFIFO(statOf(d.file("pipe")).st_mode));
         EXPECT_EQ(c.written, fifoBytes);
     }},
    // A link of the folder's own, so that a run that replaced it would not touch /dev.
    {"a link to /dev/stdout", false, "",
     [](const TempDir& d, const std::string&) { ASSERT_EQ(0, ::symlink("/dev/stdout", d.file("OUT").c_str())); },
     [](const TempDir& d, const RunResult& r, const Contents& c, const std::string&) {
         EXPECT_EQ("/dev/stdout", linkTarget(d.file("OUT")));
         EXPECT_EQ(c.written, r.out);
     }},
    {"a file with another hard link", true, "",
     [](const TempDir& d, const std::string& old) {
         d.write("OUT", old);
         ASSERT_EQ(0, ::link(d.file("OUT").c_str(), d.file("other").c_str()));
     },
     [](const TempDir& d, const RunResult&, const Contents& c, const std::string&) {
         struct stat out = statOf(d.file("OUT")), other = statOf(d.file("other"));
         EXPECT_EQ(out.st_ino, other.st_ino);
         EXPECT_EQ(2u, out.st_nlink);
         EXPECT_EQ(c.written, d.read("OUT"));
     }},
    {"a private file (mode 600)", true, "",
     [](const TempDir& d, const std::string& old) {
         d.write("OUT", old);
         ASSERT_EQ(0, ::chmod(d.file("OUT").c_str(), 0600));
     },
     [](const TempDir& d, const RunResult&, const Contents& c, const std::string&) {
         EXPECT_EQ(0600u, statOf(d.file("OUT")).st_mode & 07777);
         EXPECT_EQ(c.written, d.read("OUT"));
     }},
};

void runOnTarget(const Op& op, const Target& t) {
    SCOPED_TRACE(op.name + " on " + t.name);
    const Contents& c = contentsOf(op);
    TempDir dir;
    makeGame(dir);
    t.make(dir, c.old);
    std::unique_ptr<FifoReader> reader;
    if (!t.fifo.empty()) reader = std::make_unique<FifoReader>(dir.file(t.fifo));
    RunOptions o;
    o.timeoutSeconds = 20;
    RunResult r = runIn(dir, argsWith(op, "OUT"), o);
    std::string fifoBytes = reader ? reader->finish() : "";
    ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128;
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    t.check(dir, r, c, fifoBytes);
    expectNoHiddenFiles(dir.path());
}

TEST(Outputs, GoWhereTheirPathLeadsAndLeaveItAsItIs) {
    for (const Op& op : kOps)
        for (const Target& t : kTargets)
            if (!op.update || t.update) runOnTarget(op, t);
}

// Devices and other users' files can only be made by root.
TEST(Outputs, KeepADeviceNodeAndAFilesOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes and gives files away";
    {
        TempDir probe;
        if (::mknod(probe.file("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
            GTEST_SKIP() << "mknod: " << std::strerror(errno) << " (a container without the right to make devices)";
    }
    const std::vector<Target> targets = {
        {"a device node", false, "",
         [](const TempDir& d, const std::string&) {
             ASSERT_EQ(0, ::mknod(d.file("OUT").c_str(), S_IFCHR | 0666, ::makedev(1, 3)));
         },
         [](const TempDir& d, const RunResult&, const Contents&, const std::string&) {
             struct stat st = statOf(d.file("OUT"));
             EXPECT_TRUE(S_ISCHR(st.st_mode));
             EXPECT_EQ(::makedev(1, 3), st.st_rdev);
         }},
        {"a link to a device node", false, "",
         [](const TempDir& d, const std::string&) {
             ASSERT_EQ(0, ::mknod(d.file("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)));
             ASSERT_EQ(0, ::symlink("null", d.file("OUT").c_str()));
         },
         [](const TempDir& d, const RunResult&, const Contents&, const std::string&) {
             EXPECT_EQ("null", linkTarget(d.file("OUT")));
             EXPECT_TRUE(S_ISCHR(statOf(d.file("null")).st_mode));
         }},
        {"a file of another owner and group", true, "",
         [](const TempDir& d, const std::string& old) {
             d.write("OUT", old);
             ASSERT_EQ(0, ::chown(d.file("OUT").c_str(), 12345, 23456));
             ASSERT_EQ(0, ::chmod(d.file("OUT").c_str(), 0640));
         },
         [](const TempDir& d, const RunResult&, const Contents& c, const std::string&) {
             struct stat st = statOf(d.file("OUT"));
             EXPECT_EQ(12345u, st.st_uid);
             EXPECT_EQ(23456u, st.st_gid);
             EXPECT_EQ(0640u, st.st_mode & 07777);
             EXPECT_EQ(c.written, d.read("OUT"));
         }},
    };
    for (const Op& op : kOps)
        for (const Target& t : targets)
            if (!op.update || t.update) runOnTarget(op, t);
}

uid_t nobodyUid() {
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

// As user nobody (when the tests run as root): a file that may not be written is refused
// untouched, and another user's file that may be written keeps its owner.
TEST(Outputs, BindTheFilesPermissions) {
    TempDir probe;
    ASSERT_EQ(0, ::chmod(probe.path().c_str(), 0777));
    if (std::string why = nobodyCannotWorkIn(probe.path()); !why.empty()) GTEST_SKIP() << why;
    const bool root = ::geteuid() == 0;
    for (const Op& op : kOps) {
        SCOPED_TRACE(op.name);
        const Contents& c = contentsOf(op);
        RunOptions o;
        o.asNobody = true;
        {
            SCOPED_TRACE("a read-only file");
            TempDir dir;
            makeGame(dir);
            dir.write("OUT", c.old);
            if (root) {
                ASSERT_EQ(0, ::chown(dir.file("OUT").c_str(), nobodyUid(), gid_t(-1)));
            }
            ASSERT_EQ(0, ::chmod(dir.file("OUT").c_str(), 0444));
            RunResult r = runIn(dir, argsWith(op, "OUT"), o);
            EXPECT_EQ(2, r.status);
            EXPECT_EQ(writeError(op, "Permission denied"), r.err);
            EXPECT_EQ(c.old, dir.read("OUT"));
            EXPECT_EQ(0444u, statOf(dir.file("OUT")).st_mode & 07777);
            expectNoHiddenFiles(dir.path());
        }
        if (root) {
            SCOPED_TRACE("root's file that nobody may write");
            TempDir dir;
            makeGame(dir);
            dir.write("OUT", c.old);
            ASSERT_EQ(0, ::chmod(dir.file("OUT").c_str(), 0666));
            RunResult r = runIn(dir, argsWith(op, "OUT"), o);
            EXPECT_EQ(0, r.status) << r.err;
            struct stat st = statOf(dir.file("OUT"));
            EXPECT_EQ(0u, st.st_uid);
            EXPECT_EQ(0666u, st.st_mode & 07777);
            EXPECT_EQ(c.written, dir.read("OUT"));
            expectNoHiddenFiles(dir.path());
        }
    }
}

// Beyond the file-size limit a write fails like any other: one line, status 2, the file as
// it was and no temporary file, whether it is replaced or written in place.
TEST(Outputs, BeyondTheFileSizeLimitLeaveTheFileAsItWas) {
    for (const Op& op : kOps) {
        const Contents& c = contentsOf(op);
        for (bool linked : {false, true}) {
            SCOPED_TRACE(op.name + (linked ? " on a file with another hard link" : " on a file"));
            TempDir dir;
            makeGame(dir);
            dir.write("OUT", c.old);
            if (linked) {
                ASSERT_EQ(0, ::link(dir.file("OUT").c_str(), dir.file("other").c_str()));
            }
            RunOptions o;
            o.fileSizeLimit = long(c.written.size() / 2);  // room for the error line, not the output
            ASSERT_GT(o.fileSizeLimit, 200);
            RunResult r = runIn(dir, argsWith(op, "OUT"), o);
            ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128;
            EXPECT_EQ(2, r.status);
            EXPECT_EQ(writeError(op, "File too large"), r.err);
            if (op.name != "build -o") {  // build removes it, as vorn does
                EXPECT_EQ(c.old, dir.read("OUT"));
            }
            if (linked) {
                EXPECT_EQ(c.old, dir.read("other"));
            }
            expectNoHiddenFiles(dir.path());
        }
    }
}

// A folder below a named one, or a script, that cannot be read is an error naming it, and
// --update then leaves the PO file as it was (rather than turn its translations obsolete).
TEST(Inputs, AFolderOrScriptThatCannotBeReadIsStatusTwo) {
    TempDir dir;
    makeGame(dir);
    if (std::string why = nobodyCannotWorkIn(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string scene = readFileBytes(kExamples + "/scene.src");
    for (const char* folder : {"game", "game/locked", "game/locked/deeper"}) {
        ASSERT_EQ(0, ::mkdir(dir.file(folder).c_str(), 0777));
        dir.write(std::string(folder) + "/bltin.def", readFileBytes(kExamples + "/bltin.def"));
    }
    dir.write("game/a.src", scene);
    dir.write("game/locked/b.src", scene);
    dir.write("game/locked/deeper/c.src", scene);
    RunResult po = runIn(dir, {"strings", "--format", "po", "-o", "game.po", "game"});
    ASSERT_EQ(0, po.status) << po.err;
    const std::string before = dir.read("game.po");
    ASSERT_NE(std::string::npos, before.find("game/locked/deeper/c.src"));
    dir.write("check.po", before);

    const std::string lockedLine = "game/locked: cannot read: Permission denied\n";
    const std::string unreadable = "game/locked/b.src: cannot read: Permission denied\n";
    const struct {
        std::vector<std::string> args;
        std::string err;  // the whole of standard error
        bool lockFolder;  // else the script b.src
    } cases[] = {
        {{"check", "game"}, lockedLine, true},
        {{"check", "game/locked"}, lockedLine, true},
        {{"stats", "game"}, lockedLine, true},
        {{"strings", "game"}, lockedLine, true},
        {{"strings", "--update", "game.po", "game"},
         lockedLine + "vornkit strings: game.po left as it was: not every script could be read\n", true},
        {{"check", "game"}, unreadable, false},
        {{"stats", "game"}, unreadable, false},
        {{"strings", "--update", "game.po", "game"},
         unreadable + "vornkit strings: game.po left as it was: not every script could be read\n", false},
    };
    RunOptions o;
    o.asNobody = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back() + (c.lockFolder ? " with game/locked" : " with b.src") +
                     " unreadable");
        const std::string locked = dir.file(c.lockFolder ? "game/locked" : "game/locked/b.src");
        ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
        RunResult r = runIn(dir, c.args, o);
        ASSERT_EQ(0, ::chmod(locked.c_str(), c.lockFolder ? 0777 : 0644));
        EXPECT_EQ(2, r.status) << r.out;
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(before, dir.read("game.po"));
    }
}

// Wherever a subcommand finds its bltin.def, one that cannot be used is status 2 with one
// line naming it: never a wait on a FIFO, a read of a device without end, or a bltin.def
// looked for elsewhere.
TEST(Inputs, ABltinDefThatCannotBeUsedIsStatusTwoWithOneLine) {
    TempDir dir;
    makeGame(dir);
    ASSERT_EQ(0, ::mkdir(dir.file("game").c_str(), 0777));
    dir.write("game/scene.src", readFileBytes(kExamples + "/scene.src"));
    dir.write("refused.def", "say q\n");
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.def").c_str(), 0666));
    const struct {
        const char* name;
        void (*make)(const TempDir& d);  // game/bltin.def
        std::string why;
    } defs[] = {
        {"a FIFO", [](const TempDir& d) { ASSERT_EQ(0, ::mkfifo(d.file("game/bltin.def").c_str(), 0666)); },
         "game/bltin.def: not a regular file"},
        {"a link to /dev/zero",
         [](const TempDir& d) { ASSERT_EQ(0, ::symlink("/dev/zero", d.file("game/bltin.def").c_str())); },
         "game/bltin.def: not a regular file"},
        {"a link to nothing",
         [](const TempDir& d) { ASSERT_EQ(0, ::symlink("none.def", d.file("game/bltin.def").c_str())); },
         "game/bltin.def: cannot read: No such file or directory"},
        {"refused by the compiler", [](const TempDir& d) { d.write("game/bltin.def", "say q\n"); },
         "game/bltin.def:1:5: illegal parameter type"},
    };
    // How each subcommand names the file, and its own words for a refused one.
    const struct {
        std::vector<std::string> args;
        std::string prefix;
    } runs[] = {
        {{"check", "game/scene.src"}, ""},
        {{"stats", "game/scene.src"}, ""},
        {{"strings", "game/scene.src"}, ""},
        {{"build", "-o", "scene.bin", "game/scene.src"}, ""},
        {{"play", "game/scene.src"}, "vornkit play: "},
    };
    RunOptions o;
    o.timeoutSeconds = 10;  // a run that waited on the FIFO would be killed, not hang the test
    for (const auto& def : defs) {
        def.make(dir);
        for (const auto& run : runs) {
            SCOPED_TRACE(run.args[0] + " with a bltin.def that is " + def.name);
            RunResult r = runIn(dir, run.args, o);
            ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128;
            EXPECT_EQ(2, r.status);
            // build names a refused bltin.def after the script, as vorn does.
            std::string why = run.args[0] == "build" && def.why.find(":1:5:") != std::string::npos
                                  ? "game/scene.src: illegal parameter type"
                                  : def.why;
            EXPECT_EQ(run.prefix + why + "\n", r.err);
            EXPECT_FALSE(dir.exists("scene.bin"));
        }
        ASSERT_EQ(0, ::unlink(dir.file("game/bltin.def").c_str()));
    }
    // Named on the command line: the same.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } named[] = {
        {{"check", "--bltin", "fifo.def", "scene.src"}, "fifo.def: not a regular file\n"},
        {{"strings", "--bltin", "fifo.def", "scene.src"}, "fifo.def: not a regular file\n"},
        {{"build", "--bltin", "fifo.def", "scene.src"}, "fifo.def: not a regular file\n"},
        {{"play", "--bltin", "fifo.def", "scene.src"}, "vornkit play: fifo.def: not a regular file\n"},
        {{"dump", "--bltin", "/dev/zero", "scene.src"}, "/dev/zero: not a regular file\n"},
        {{"stats", "--bltin", "refused.def", "scene.src"}, "refused.def:1:5: illegal parameter type\n"},
        {{"strings", "--bltin", "refused.def", "scene.src"}, "refused.def:1:5: illegal parameter type\n"},
        {{"build", "--bltin", "refused.def", "scene.src"}, "scene.src: illegal parameter type\n"},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.err);
        RunResult r = runIn(dir, c.args, o);
        ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128;
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(c.err, r.err);
    }
}

}  // namespace
