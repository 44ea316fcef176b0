// The module file: header, code, string area, CRC-32, optional xor-chain encoding.
#pragma once
#include <string>

void writeModule(const std::string& path);
