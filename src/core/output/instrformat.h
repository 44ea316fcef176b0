// The line of one instruction as the code listing prints it, shared by the listing and
// the tools that read modules back.
#pragma once
#include <cstdint>
#include <string>

// "%c%5d: NAME", "... NAME operand" or, for jumps and calls, "... NAME operand (->target)"
// with target = position + operand; no newline. `op` is an opcode below OPCODE_COUNT.
std::string formatInstruction(char mark, int32_t position, uint8_t op, int32_t operand);
