/*
 * Prints a code listing through a sink, one line per instruction, by walking the code store with a
 * cursor. Source line records print as "line N" headings, and only when the line changes. Label
 * records print nothing and put a '>' in front of the next instruction printed. Each instruction's
 * line comes from formatInstruction at a running position that advances by the size of each
 * instruction printed.
 */
#include "output/codelisting.h"

#include <cstdio>

#include "output/code.h"

namespace {

// One line of the listing.
class Lines {
public:
    explicit Lines(vorn::TextSink& sink) : sink_(sink) {}
    template <typename... Args>
    void put(const char* fmt, Args... args) {
        // The text is formatted into the fixed 128-byte buffer and handed to the sink with the
        // length snprintf returns.
        int n = std::snprintf(buf_, sizeof buf_, fmt, args...);
        sink_.write(std::string_view(buf_, size_t(n)));  // lines are short: names and numbers
    }

private:
    vorn::TextSink& sink_;
    char buf_[128];
};

}  // namespace

void writeCodeListing(const CodeList& code, bool lineRecords, vorn::TextSink& sink) {
    Lines out(sink);
    char mark = ' ';  // '>' in front of the instruction a label points at
    int32_t pos = 0;
    int32_t lastLine = 0;
    for (CodeCursor c(code.store); !c.done(); c.next()) {
        const Instr in = c.instr();
        switch (kOperandRules[in.op]) {
            case OperandRule::Line:
                // A line record that repeats the last printed line is dropped entirely.
                if (in.operand == lastLine) continue;
                lastLine = in.operand;
                out.put("line %d\n", in.operand);
                // With lineRecords off, the record shows only as its "line N" heading and does not
                // advance pos.
                if (!lineRecords) continue;
                break;
            case OperandRule::Mark:
                // A label is not printed and takes no position; it only sets the mark for the next
                // instruction.
                mark = '>';
                continue;
            default:
                break;
        }
        out.put("%s\n", vorn::formatInstruction(mark, pos, in.op, in.operand).c_str());
        // The mark is cleared after one line, so only the first instruction after a label carries
        // '>'.
        mark = ' ';
        pos += in.size;
    }
    out.put("\ncode size = %d\n", pos);
}
