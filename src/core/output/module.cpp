#include "output/module.h"

#include <cstring>
#include <vector>

#include "output/code.h"
#include "output/strpool.h"

namespace {

// Collects small pieces and hands them to the sink in large blocks.
class BlockWriter {
public:
    explicit BlockWriter(vorn::ModuleSink& out) : out_(out) {}
    void put(const void* data, size_t len) {
        if (used_ + len > kBlock) flush();
        if (len >= kBlock) {
            out_.bytes(data, len);
            return;
        }
        std::memcpy(buf_.data() + used_, data, len);
        used_ += len;
    }
    void flush() {
        if (used_) out_.bytes(buf_.data(), used_);
        used_ = 0;
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    vorn::ModuleSink& out_;
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(kBlock);
    size_t used_ = 0;
};

void putWord(std::vector<uint8_t>& b, size_t at, int32_t value, bool bigEndian) {
    uint32_t u = uint32_t(value);
    for (size_t i = 0; i < 4; i++) b[at + i] = uint8_t(u >> (bigEndian ? 8 * (3 - i) : 8 * i));
}

}  // namespace

// The header's words are written in this order.
static_assert(vorn::kFlagsWord == 0 && vorn::kCrcWord == 4 && vorn::kMainEntryWord == 8 &&
              vorn::kEventEntryWord == 12 && vorn::kStringsOffsetWord == 16 && vorn::kInitCountWord == 20 &&
              vorn::kModuleHeaderSize == 24);

void writePlainModule(CodeList& code, StringPool& pool, const vorn::Options& options, int32_t mainEntry, vorn::ModuleSink& out) {
    uint32_t flags = options.encode ? vorn::kFlagEncoded : 0;
    out.bigEndian = options.bigEndian;
    if (out.bigEndian) flags |= vorn::kFlagBigEndian;
    bool pascal = options.pascalStrings;
    if (pascal) flags |= vorn::kFlagLengthPrefix;
    out.word(int32_t(flags));
    out.word(0);  // the CRC, stored once the whole module exists
    out.word(mainEntry);
    out.word(vorn::kNoEventEntry);  // no script function may be named event
    out.word(vorn::kModuleHeaderSize);  // the string area's offset, corrected below
    out.word(0);                        // no global initial values

    BlockWriter w(out);
    int32_t total = vorn::kModuleHeaderSize;
    uint8_t bytes[8];
    for (CodeCursor c(code.store); !c.done(); c.next()) {
        if (c.record()) {  // linked by now: its final operand and size
            Instr in = c.instr();
            w.put(bytes, size_t(encodeInstr(in, bytes)));
            total += in.size;
        } else {  // already the module's bytes
            w.put(c.bytes(), size_t(c.length()));
            total += c.length();
        }
    }
    for (size_t i = 0; i < pool.count(); i++) {
        const StrEntry* s = pool.at(i);
        if (pascal) {
            uint16_t len = uint16_t(s->len);
            uint8_t half[2] = {uint8_t(len & 0xFF), uint8_t(len >> 8)};
            if (out.bigEndian) std::swap(half[0], half[1]);
            w.put(half, 2);
            w.put(s->text, s->len);
        } else {
            w.put(s->text, size_t(s->len) + 1);  // the text and its terminating NUL
        }
    }
    w.flush();
    pool.release();
    code.release();  // nothing reads code or strings after this
    out.patchWord(vorn::kStringsOffsetWord, total);
}

void MemoryModule::word(int32_t value) {
    size_t at = bytes_.size();
    bytes_.resize(at + 4);
    putWord(bytes_, at, value, bigEndian);
}

void MemoryModule::bytes(const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + len);
}

void MemoryModule::patchWord(size_t offset, int32_t value) { putWord(bytes_, offset, value, bigEndian); }
