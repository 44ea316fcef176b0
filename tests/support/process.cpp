/*
 * Runs programs as child processes for tests and captures their output. A run can set limits, a
 * working folder, extra environment entries and a time limit, and under root it can switch to user
 * nobody. The file also makes temporary folders and reads and writes whole files. findNobody fills
 * the shared nobody ids before any switch. openCopyOf keeps one executable copy per program for
 * the whole process, so nobodyCannotWorkIn probes the same copy that runProgram later executes.
 */
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

std::string readAllFd(int fd) {
    std::string s;
    char buf[65536];
    // The child wrote through the same open file description, which leaves the offset at the end,
    // so the file is rewound first. A read error ends the loop just like end of file.
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, size_t(n));
    }
    return s;
}

int tempFd() {
    char name[] = "/tmp/vorn-test-io-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // The name is removed at once. The descriptor keeps working, and the file disappears when it
    // is closed.
    unlink(name);
    return fd;
}

void removeTree(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string p = path + "/" + n;
            struct stat st;
            // lstat does not follow links, so a link to a folder is unlinked rather than entered.
            // A subfolder gets mode 0700 first, so that one a test made unreadable or unwritable
            // can still be listed and emptied.
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                chmod(p.c_str(), 0700);
                removeTree(p);
            } else {
                unlink(p.c_str());
            }
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

uid_t nobodyUid = 65534;
gid_t nobodyGid = 65534;

void findNobody() {
    if (const passwd* pw = getpwnam("nobody")) {
        nobodyUid = pw->pw_uid;
        nobodyGid = pw->pw_gid;
    }
}

bool dropToNobody() {
    // Supplementary groups and the group id are changed first, because once the user id is no
    // longer root the process may not change them. Any failing step stops the chain.
    return setgroups(0, nullptr) == 0 && setgid(nobodyGid) == 0 && setuid(nobodyUid) == 0;
}

// A copy of a program in a folder under /tmp that every user can enter, removed at exit.
class OpenCopies {
public:
    ~OpenCopies() {
        if (!folder_.empty()) removeTree(folder_);
    }
    std::string of(const std::string& program) {
        if (folder_.empty()) {
            char tmpl[] = "/tmp/vorn-bin-XXXXXX";
            // When no folder can be made or the copy cannot be written, the original path is
            // returned and used as it is. The folder is 0755 so that nobody can enter it, and
            // copies are named 0, 1, 2 in order.
            if (!mkdtemp(tmpl)) return program;
            folder_ = tmpl;
            chmod(folder_.c_str(), 0755);
        }
        std::string copy = folder_ + "/" + std::to_string(copies_++);
        try {
            writeFileBytes(copy, readFileBytes(program));
        } catch (const std::exception&) {
            return program;
        }
        chmod(copy.c_str(), 0755);
        return copy;
    }

private:
    std::string folder_;
    int copies_ = 0;
};

const std::string& openCopyOf(const std::string& program) {
    static OpenCopies copies;
    static std::map<std::string, std::string> made;
    auto it = made.find(program);
    // Each program is copied at most once. The returned reference stays valid because map entries
    // do not move.
    if (it == made.end()) it = made.emplace(program, copies.of(program)).first;
    return it->second;
}

}  // namespace

std::string nobodyCannotWorkIn(const std::string& folder) {
    // Only a root run switches users, so for anyone else there is nothing to check. The checks run
    // in a child that has dropped to nobody, and its exit code tells which step failed.
    if (geteuid() != 0) return "";
    findNobody();
    const std::string& program = openCopyOf(vornBinary());
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        if (!dropToNobody()) _exit(3);
        if (access(program.c_str(), X_OK) != 0) _exit(4);
        if (access(folder.c_str(), W_OK | X_OK) != 0) _exit(5);
        _exit(0);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    switch (WIFEXITED(st) ? WEXITSTATUS(st) : -1) {
        case 0: return "";
        case 3: return "cannot switch to user nobody";
        case 4: return "user nobody cannot run " + program;
        case 5: return "user nobody cannot write in " + folder;
        default: return "the probe as user nobody failed";
    }
}

RunResult runProgram(const std::string& program, const std::string& argv0,
                     const std::vector<std::string>& args, const RunOptions& opts) {
    // Both capture files are made before fork, so the child inherits the descriptors and the
    // parent reads them back afterwards.
    int outFd = tempFd(), errFd = tempFd();
    bool dropRoot = opts.asNobody && geteuid() == 0;
    if (dropRoot) findNobody();
    const std::string& path = dropRoot ? openCopyOf(program) : program;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // stdoutPath is opened without O_CREAT, so it must already exist, as /dev/full does. A
        // failure before exec ends the child with its own code: 123 for this open, 125 for chdir,
        // 124 for the user switch and 126 for execv.
        int stdoutFd = opts.stdoutPath.empty() ? outFd : open(opts.stdoutPath.c_str(), O_WRONLY);
        if (stdoutFd < 0) _exit(123);
        dup2(stdoutFd, 1);
        dup2(errFd, 2);
        int nullFd = open("/dev/null", O_RDONLY);
        if (nullFd >= 0) dup2(nullFd, 0);
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(125);
        signal(SIGXFSZ, SIG_DFL);  // whatever the test process has: as in a user's shell
        if (opts.fileSizeLimit >= 0) {
            struct rlimit rl = {rlim_t(opts.fileSizeLimit), rlim_t(opts.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        if (opts.addressSpaceLimit >= 0) {
            struct rlimit rl = {rlim_t(opts.addressSpaceLimit), rlim_t(opts.addressSpaceLimit)};
            setrlimit(RLIMIT_AS, &rl);
        }
        if (opts.stackLimit >= 0) {
            struct rlimit rl = {rlim_t(opts.stackLimit), rlim_t(opts.stackLimit)};
            setrlimit(RLIMIT_STACK, &rl);
        }
        if (dropRoot && !dropToNobody()) _exit(124);
        for (const std::string& e : opts.env) putenv(strdup(e.c_str()));
        // A pending alarm survives execv. A program still running after timeoutSeconds is ended by
        // SIGALRM's default action and reported as signaled. A timeout of 0 sets no alarm.
        alarm(unsigned(opts.timeoutSeconds));
        std::vector<char*> argv;
        // argv0 is passed separately from path, so the program can see a name other than the file
        // it runs from.
        argv.push_back(const_cast<char*>(argv0.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(126);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    RunResult r;
    // If the child neither exited nor was ended by a signal, status stays -1. A child killed by
    // SIGKILL (9) reports 137.
    if (WIFEXITED(st)) {
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signaled = true;
        r.status = 128 + WTERMSIG(st);
    }
    r.out = readAllFd(outFd);
    r.err = readAllFd(errFd);
    ::close(outFd);
    ::close(errFd);
    return r;
}

const std::string& vornBinary() {
    // Computed once. A non-empty VORN_BINARY overrides the build's default, and later changes to
    // the environment have no effect.
    static const std::string path = [] {
        const char* env = std::getenv("VORN_BINARY");
        return std::string(env && *env ? env : VORN_BINARY_DEFAULT);
    }();
    return path;
}

RunResult runVorn(const std::string& argv0, const std::vector<std::string>& args,
                  const RunOptions& opts) {
    return runProgram(vornBinary(), argv0, args, opts);
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vorn-test-XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer. A
    // non-empty TMPDIR replaces /tmp.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() { removeTree(path_); }

void TempDir::write(const std::string& name, const std::string& bytes) const {
    writeFileBytes(file(name), bytes);
}

std::string TempDir::read(const std::string& name) const { return readFileBytes(file(name)); }

bool TempDir::exists(const std::string& name) const {
    struct stat st;
    return lstat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::list() const { return listFolder(path_); }

std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> corpusInputs(const std::string& folder) {
    std::vector<std::string> inputs;
    for (const std::string& name : listFolder(folder))
        if (name != "README.md") inputs.push_back(folder + "/" + name);
    return inputs;
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
