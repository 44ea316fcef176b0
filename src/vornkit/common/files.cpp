#include "vornkit/common/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

std::string readWholeFile(const std::string& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(std::string("cannot read: ") + std::strerror(errno));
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
