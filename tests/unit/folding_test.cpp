// Constant folding: 32-bit two's complement, never undefined behaviour.
#include <gtest/gtest.h>

#include <climits>

#include "ground/error.h"
#include "parser/build.h"
#include "vorn/compiler.h"

namespace {

struct Fold {
    int32_t op, l, r, result;
};

// Results wrap to 32 bits: 65536 * 65536 is 2^32 and gives 0, and INT_MIN / -1 gives INT_MIN with
// remainder 0. Division truncates toward zero, so 7 / -2 is -3 and 7 % -2 is 1. Right shifts keep
// the sign, and 256 >> 36 shifts by 4, giving 16.
const Fold kFolds[] = {
    {OP_ADD, 2147483647, 1, INT_MIN},
    {OP_SUB, INT_MIN, 1, 2147483647},
    {OP_MUL, 65536, 65536, 0},
    {OP_MUL, -3, 7, -21},
    {OP_DIV, 7, -2, -3},
    {OP_DIV, -7, 2, -3},
    {OP_DIV, INT_MIN, -1, INT_MIN},
    {OP_MOD, 7, -2, 1},
    {OP_MOD, -7, 2, -1},
    {OP_MOD, INT_MIN, -1, 0},
    {OP_LSHFT, 1, 33, 2},
    {OP_LSHFT, 1, 31, INT_MIN},
    {OP_LSHFT, 1, -1, INT_MIN},  // the count is taken modulo 32
    {OP_RSHFT, -8, 1, -4},
    {OP_RSHFT, INT_MIN, 31, -1},
    {OP_RSHFT, 256, 36, 16},
    {OP_AND, 12, 10, 8},
    {OP_OR, 12, 10, 14},
    {OP_XOR, 12, 10, 6},
    {OP_EQ, 3, 3, 1},
    {OP_NE, 3, 3, 0},
    {OP_LT, -1, 0, 1},
    {OP_LE, 0, 0, 1},
    {OP_GT, -1, 0, 0},
    {OP_GE, INT_MIN, 2147483647, 0},
    {OP_ANDAND, 2, -5, 1},
    {OP_ANDAND, 2, 0, 0},
    {OP_OROR, 0, 0, 0},
    {OP_OROR, 0, 9, 1},
};

TEST(IntegerFolding, WrapsAndTruncatesTowardZero) {
    for (const Fold& f : kFolds)
        EXPECT_EQ(f.result, foldIntegers(f.op, f.l, f.r)) << binOpSymbol(f.op) << " " << f.l << " " << f.r;
}

TEST(IntegerFolding, ZeroDivisorIsAnError) {
    for (int32_t op : {OP_DIV, OP_MOD}) {
        try {
            foldIntegers(op, 5, 0, 7, 3);
            FAIL() << "no error for " << binOpSymbol(op);
        } catch (const LExcept& e) {
            EXPECT_EQ("t.src: 7: divide by zero", vorn::render(diagnosticOf(e), "t.src"));
            EXPECT_EQ("divide-by-zero", diagnosticOf(e).code);
            EXPECT_EQ(3, e.column);
        }
    }
}

}  // namespace
