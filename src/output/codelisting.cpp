/*
 * Writes BaseName.lsd, a listing of the code list with each instruction's byte offset in the
 * module, line markers and branch targets. The file is kept only after it has been written and
 * closed completely.
 */
#include "output/codelisting.h"

#include <string>

#include "driver/driver.h"
#include "file/lfile.h"
#include "output/code.h"

void writeCodeListing() {
    std::string name = BaseName + ".lsd";
    LFile f(name.c_str(), "wt");
    PartialFileGuard guard(name);
    char mark = ' ';  // '>' in front of the instruction a label points at
    int32_t pos = 0;
    int32_t lastLine = 0;
    for (CodeCursor c; !c.done(); c.next()) {
        const Instr in = c.instr();
        const char* opName = kOpcodeNames[in.op];
        switch (kOperandRules[in.op]) {
            case OPERAND_LINE:
                // Consecutive entries for the same line are listed once; lastLine starts at 0.
                if (in.operand == lastLine) continue;
                lastLine = in.operand;
                f.printf("line %d\n", in.operand);
                // Without OPT_LINE, a line entry takes no bytes, so only its marker is printed and
                // pos and mark stay as they are.
                if (!(Options & OPT_LINE)) continue;
                f.printf("%c%5d: %s %d\n", mark, pos, opName, in.operand);
                break;
            case OPERAND_MARK:
                // A label prints nothing; it marks the next printed instruction with '>'.
                mark = '>';
                continue;
            case OPERAND_BRANCH:
                // Branch operands are relative to the branch's own offset: at 10 with operand -4
                // it prints "(->6)".
                f.printf("%c%5d: %s %d (->%d)\n", mark, pos, opName, in.operand, pos + in.operand);
                break;
            case OPERAND_VALUE:
                f.printf("%c%5d: %s %d\n", mark, pos, opName, in.operand);
                break;
            case OPERAND_NONE:
                f.printf("%c%5d: %s\n", mark, pos, opName);
                break;
        }
        mark = ' ';
        // pos advances by module size, so zero-size entries leave it unchanged.
        pos += in.size;
    }
    f.printf("\ncode size = %d\n", pos);
    f.close();
    guard.keep();
}
