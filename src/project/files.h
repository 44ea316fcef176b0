// Whole files in and out, with the system's reason when that fails.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

// What went wrong with a file: "cannot read: No such file or directory".
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of the file; FileError when it cannot be read or is larger than `limit`.
std::string readWholeFile(const std::string& path, size_t limit);

// As readWholeFile, for a file that must be a regular one: a FIFO or a device is refused at
// once ("not a regular file"), never waited on nor read without end.
std::string readRegularFile(const std::string& path, size_t limit);

// An output of a tool, written where `path` leads. Returns the system's reason on failure,
// else "".
// - Nothing there: a new file, written whole or not at all (under a temporary name in its
//   folder, then renamed).
// - A symbolic link (even to nothing): what it leads to gets the bytes, as below; the link
//   stays.
// - A regular file: replaced whole or not at all by a new file with its mode, owner and
//   group. When no new file can be that (the file has other hard links, its owner or group
//   is not this user's to give, its folder takes no new file), the bytes are written into
//   it instead, so that every name of it sees them, once room for them is reserved: a full
//   disk or the file-size limit then leaves it as it was.
// - This program's standard output (/dev/stdout), a device, a FIFO: written straight into.
// A file this user may not write is refused untouched ("Permission denied").
std::string writeOutputFile(const std::string& path, std::string_view bytes);

// A path as a URI path: every byte but letters, digits and "-._~/" percent-encoded.
std::string percentEncodePath(const std::string& path);
