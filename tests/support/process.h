// Running the compiler as a user would: an exact argv[0], a chosen working folder.
#pragma once
#include <string>
#include <vector>

struct RunResult {
    int status = -1;      // exit status, or 128 + signal number
    bool signaled = false;
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::string cwd;                   // working folder of the child
    long fileSizeLimit = -1;           // RLIMIT_FSIZE in bytes; SIGXFSZ stays at its default
    std::string stdoutPath;            // standard output goes to this file (e.g. /dev/full)
    std::vector<std::string> env;      // extra NAME=VALUE entries
    int timeoutSeconds = 120;
    long stackLimit = -1;              // RLIMIT_STACK in bytes for the child
    long addressSpaceLimit = -1;       // RLIMIT_AS in bytes for the child
    // When the tests run as root: the child runs as user nobody, with nobody's group only,
    // so that file permissions bind (root reads and writes whatever it likes). The working
    // folder and the files the child needs must then be open to that user. The program
    // runs from a copy in a folder open to all, as the build tree may be private (a clone
    // in root's home folder).
    bool asNobody = false;
};

// Why a run with asNobody cannot work in `folder` (which it must reach and write to), or
// empty when it can. Tests skip with the reason rather than fail for it.
std::string nobodyCannotWorkIn(const std::string& folder);

// Runs `program` with argv[0] = argv0 and the given arguments.
RunResult runProgram(const std::string& program, const std::string& argv0,
                     const std::vector<std::string>& args, const RunOptions& opts);

// The compiler built alongside the tests.
const std::string& vornBinary();
RunResult runVorn(const std::string& argv0, const std::vector<std::string>& args,
                  const RunOptions& opts);

// A fresh folder under the temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;  // throws when missing
    bool exists(const std::string& name) const;
    std::vector<std::string> list() const;             // names of the entries, sorted

private:
    std::string path_;
};

std::string readFileBytes(const std::string& path);
std::vector<std::string> listFolder(const std::string& path);  // entry names, sorted
// The inputs of a fuzz corpus folder (every file but its README), as paths, sorted.
std::vector<std::string> corpusInputs(const std::string& folder);
void writeFileBytes(const std::string& path, const std::string& bytes);
