#include "project/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string readFile(const std::string& path, size_t limit, bool regularOnly) {
    // Opened without waiting for a FIFO's writer; a file that is not wanted is not read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (fd < 0) throw FileError(std::string("cannot read: ") + std::strerror(errno));
    struct stat st;
    if (regularOnly && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw FileError("not a regular file");
    }
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            throw FileError(std::string("cannot read: ") + std::strerror(e));
        }
        if (n == 0) break;
        if (bytes.size() + size_t(n) > limit) {  // also ends reading a device without end
            ::close(fd);
            throw FileError("larger than " + std::to_string(limit) + " bytes");
        }
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return bytes;
}

// No new file can stand in for the old one: it is written in place.
constexpr int kWriteInPlace = -1;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Where a chain of symbolic links ends: the first path that is no link or names nothing (a
// link to nothing leads to where its file would be). 0, or the system's error.
int followLinks(std::string* path) {
    for (int hops = 0; hops <= 40; hops++) {  // the system's own bound on a chain (ELOOP)
        struct stat st;
        if (::lstat(path->c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        char to[PATH_MAX];
        ssize_t n = ::readlink(path->c_str(), to, sizeof to);
        if (n < 0) return errno;
        if (n == 0 || size_t(n) == sizeof to) return ENAMETOOLONG;
        *path = to[0] == '/' ? std::string(to, size_t(n)) : folderOf(*path) + std::string(to, size_t(n));
    }
    return ELOOP;
}

int writeAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += size_t(n);
    }
    return 0;
}

// The bytes under a temporary name in the folder of `path`, which then takes its place. A
// new file gets the usual permissions; one that replaces `old` gets its owner, group and
// mode, or kWriteInPlace (with nothing changed) when it cannot have them or cannot be made.
int replaceWhole(const std::string& path, std::string_view bytes, const struct stat* old) {
    std::string dir = folderOf(path);
    std::string tmpl = dir + "." + path.substr(dir.size()) + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());  // its owner's alone until it is whole
    if (fd < 0) return old ? kWriteInPlace : errno;
    std::string temp = buf.data();
    int err = 0;
    struct stat made;
    if (old && ::fstat(fd, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0)
        err = kWriteInPlace;
    if (!err) err = writeAll(fd, bytes);
    mode_t mode = 0;
    if (old) {
        mode = old->st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (!err && ::fchmod(fd, mode) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) ::unlink(temp.c_str());
    return err;
}

// The bytes over the file's own, after room for them is reserved, so that a full disk or
// the file-size limit fails before anything is changed.
int writeInPlace(int fd, std::string_view bytes) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur)
        return EFBIG;
#ifdef FALLOC_FL_KEEP_SIZE
    if (!bytes.empty()) {
        int r;
        do r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size()));
        while (r != 0 && errno == EINTR);
        // Where the file system reserves no room, the write still goes ahead.
        if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return errno;
    }
#endif
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += size_t(n);
    }
    return ::ftruncate(fd, off_t(bytes.size())) == 0 ? 0 : errno;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A regular file that `path` leads to, open for writing.
int writeRegular(int fd, const struct stat& st, const std::string& path, std::string_view bytes) {
    // Standard output named as a file (/dev/stdout): written through the descriptor the
    // program was given, at its offset and in its mode (appending, say), as if printed.
    struct stat out;
    if (::fstat(STDOUT_FILENO, &out) == 0 && sameFile(out, st)) {
        std::fflush(stdout);
        return writeAll(STDOUT_FILENO, bytes);
    }
    std::string target = path;
    struct stat named;
    // Replaced through its name only when that name is still the file opened.
    if (st.st_nlink == 1 && followLinks(&target) == 0 && ::stat(target.c_str(), &named) == 0 && sameFile(named, st)) {
        int err = replaceWhole(target, bytes, &st);
        if (err != kWriteInPlace) return err;
    }
    return writeInPlace(fd, bytes);
}

}  // namespace

std::string readWholeFile(const std::string& path, size_t limit) { return readFile(path, limit, false); }

std::string readRegularFile(const std::string& path, size_t limit) { return readFile(path, limit, true); }

std::string writeOutputFile(const std::string& path, std::string_view bytes) {
    // Opened as it stands (through links, never made here): the user's right to write it is
    // the system's answer, and a FIFO's reader or a device gets the bytes.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    int err = 0;
    if (fd < 0) {
        if (errno != ENOENT) return std::strerror(errno);
        std::string target = path;
        err = followLinks(&target);
        if (!err) err = replaceWhole(target, bytes, nullptr);
        return err ? std::strerror(err) : "";
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISREG(st.st_mode)) err = writeRegular(fd, st, path, bytes);
    else err = writeAll(fd, bytes);
    if (::close(fd) != 0 && !err) err = errno;
    return err ? std::strerror(err) : "";
}

std::string percentEncodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}
