#include "output/module.h"

#include <cstring>
#include <vector>

#include "output/code.h"
#include "output/crc32.h"
#include "output/strpool.h"

namespace {

constexpr int32_t kHeaderSize = 24;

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

void writePlainModule(CodeList& code, StringPool& pool, const vorn::Options& options, int32_t mainEntry, vorn::ModuleSink& out) {
    int32_t flags = options.encode ? 0x04 : 0;
    out.bigEndian = options.bigEndian;
    if (out.bigEndian) flags |= 0x01;
    bool pascal = options.pascalStrings;
    if (pascal) flags |= 0x02;
    out.word(flags);
    out.word(0);  // the CRC, stored once the whole module exists
    out.word(mainEntry);
    out.word(-1);  // the event entry: no script function may be named event
    out.word(kHeaderSize);  // the string area's offset, corrected below
    out.word(0);            // no global initial values

    BlockWriter w(out);
    int32_t total = kHeaderSize;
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
    out.patchWord(16, total);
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

namespace vorn {

void storeModuleCrc(uint8_t* module, size_t size) {
    uint32_t crc = crc32(module, size);
    for (size_t i = 0; i < 4 && 4 + i < size; i++) module[4 + i] = uint8_t(crc >> (8 * i));
}

void encodeModule(uint8_t* module, size_t size) {
    // Working backwards, every step reads the byte after it already encoded.
    for (size_t i = size; i-- > 5;) module[i - 1] ^= module[i];
}

}  // namespace vorn
