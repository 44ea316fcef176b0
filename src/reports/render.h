// A module shown for people (text) and for programs (JSON).
#pragma once
#include <string>
#include <vector>

#include "vorn/module.h"

// `name` heads the output; `builtins` names FUNC and VOIDFUNC operands (may be empty).
std::string dumpText(const std::string& name, const vorn::Module& m, const std::vector<std::string>& builtins);
std::string dumpJson(const std::string& name, const vorn::Module& m, const std::vector<std::string>& builtins);
