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

// Written whole or not at all: the bytes go to a new file in the folder of `path`, which
// then takes its name. Returns the system's reason on failure, else "".
std::string writeAtomically(const std::string& path, std::string_view bytes);

// A path as a URI path: every byte but letters, digits and "-._~/" percent-encoded.
std::string percentEncodePath(const std::string& path);
