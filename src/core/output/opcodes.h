// The instruction set as the compiler's passes name it: the public table (vorn/module.h)
// with its opcodes and operand rules in scope, unqualified.
#pragma once
#include "vorn/module.h"

using vorn::Opcode;
using vorn::OperandRule;
using vorn::OPCODE_COUNT;
using vorn::kOpcodeNames;
using vorn::kOperandRules;
#define VORN_OPCODE_USING(name, rule) using vorn::name;
VORN_OPCODES(VORN_OPCODE_USING)
#undef VORN_OPCODE_USING
