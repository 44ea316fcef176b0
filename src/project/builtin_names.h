// The built-in functions of the runtime by number, from a bltin.def.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// A bltin.def the compiler would refuse: the message is the compiler's.
struct BuiltinsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names by number, read exactly as the compiler reads the file; a number that "-" uses up
// has an empty name.
std::vector<std::string> builtinNames(const std::string& defText);
