// The module reader: header, xor chain, CRC-32, code and string constants, each checked so
// that nothing in the result points outside the file.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "vorn/language.h"
#include "vorn/module.h"

namespace vorn {

namespace {

// A fault met while reading; readModule turns it into its result.
struct Fault {
    ModuleFault kind;
    std::string text;
};

[[noreturn]] void fail(ModuleFault kind, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void fail(ModuleFault kind, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw Fault{kind, buf};
}

uint32_t word(const std::string& b, size_t at, bool bigEndian) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) v |= uint32_t(uint8_t(b[at + i])) << (bigEndian ? 8 * (3 - i) : 8 * i);
    return v;
}

void readHeader(std::string_view file, const ReadOptions& options, Module& m) {
    if (file.empty()) fail(ModuleFault::Empty, "empty file");
    if (file.size() < size_t(kModuleHeaderSize))
        fail(ModuleFault::Truncated, "shorter than the %d-byte header (file size %zu)", kModuleHeaderSize, file.size());
    if (file.size() > size_t(INT32_MAX))
        fail(ModuleFault::TooLarge, "larger than a module can be (file size %zu)", file.size());
    // The flags word is never encoded; its one set bit 0x01 tells the byte order.
    bool bigEndian = (uint8_t(file[kFlagsWord + 3]) & kFlagBigEndian) != 0;
    m.plain.assign(file);
    m.flags = word(m.plain, kFlagsWord, bigEndian);
    if ((m.flags & ~kKnownModuleFlags) != 0 || ((m.flags & kFlagBigEndian) != 0) != bigEndian)
        fail(ModuleFault::UnknownFlags, "unknown flags %02x %02x %02x %02x", uint8_t(file[0]), uint8_t(file[1]),
             uint8_t(file[2]), uint8_t(file[3]));
    auto* plain = reinterpret_cast<uint8_t*>(m.plain.data());
    if (m.flags & kFlagEncoded) decodeModule(plain, m.plain.size());
    m.storedCrc = word(m.plain, kCrcWord, false);  // least significant byte first in either order
    m.computedCrc = moduleCrc(plain, m.plain.size());
    if (!m.crcMatches() && !options.acceptBadCrc)
        fail(ModuleFault::CrcMismatch, "CRC mismatch: stored 0x%08" PRIx32 ", computed 0x%08" PRIx32, m.storedCrc,
             m.computedCrc);

    m.mainEntry = int32_t(word(m.plain, kMainEntryWord, bigEndian));
    m.eventEntry = int32_t(word(m.plain, kEventEntryWord, bigEndian));
    m.stringsOffset = int32_t(word(m.plain, kStringsOffsetWord, bigEndian));
    m.initCount = int32_t(word(m.plain, kInitCountWord, bigEndian));
    if (m.stringsOffset < kModuleHeaderSize)
        fail(ModuleFault::BadHeader, "string area offset %" PRId32 " before the end of the header", m.stringsOffset);
    if (size_t(m.stringsOffset) > file.size())
        fail(ModuleFault::BadHeader, "string area offset %" PRId32 " outside the file (file size %zu)",
             m.stringsOffset, file.size());
    if (m.initCount != 0)
        fail(ModuleFault::BadHeader, "header counts %" PRId32 " global records; a module has none", m.initCount);
}

void readCode(Module& m) {
    const auto* b = reinterpret_cast<const uint8_t*>(m.plain.data());
    const size_t end = size_t(m.stringsOffset);
    for (size_t p = kModuleHeaderSize; p < end;) {
        const int32_t position = int32_t(p - kModuleHeaderSize);
        const uint8_t op = b[p];
        if (op >= OPCODE_COUNT || kOperandRules[op] == OperandRule::Mark)
            fail(ModuleFault::BadCode, "unknown opcode 0x%02x at code position %" PRId32, op, position);
        Instruction in{position, 0, op, 1};
        if (kOperandRules[op] != OperandRule::None) {
            // Seven bits a byte, most significant group first, 0x80 on all but the last;
            // the first group carries the sign.
            int64_t v = 0;
            int n = 0;
            for (;;) {
                if (p + 1 + size_t(n) >= end)
                    fail(ModuleFault::BadCode, "operand at code position %" PRId32 " runs past the end of the code", position);
                uint8_t group = b[p + 1 + size_t(n)];
                if (++n > 5) fail(ModuleFault::BadCode, "overlong operand at code position %" PRId32, position);
                if (n == 1 && (group & 0x40)) v = -1;
                v = v * 128 + (group & 0x7F);
                if (!(group & 0x80)) break;
            }
            // The compiler writes the fewest groups that hold the value and its sign.
            bool fewerWouldDo = n > 1 && v >= -(int64_t(1) << (7 * (n - 1) - 1)) &&
                                v < (int64_t(1) << (7 * (n - 1) - 1));
            if (fewerWouldDo || v < INT32_MIN || v > INT32_MAX)
                fail(ModuleFault::BadCode, "overlong operand at code position %" PRId32, position);
            in.operand = int32_t(v);
            in.size = uint8_t(1 + n);
        }
        m.code.push_back(in);
        p += in.size;
    }
}

// Every code position the header or an instruction points at starts an instruction.
void checkTargets(const Module& m) {
    const int32_t size = m.codeSize();
    auto check = [&](int64_t target, const char* what, int32_t position) {
        const char* place = nullptr;
        if (target < 0 || target >= size) place = "outside the code";
        else if (!m.instructionAt(int32_t(target))) place = "inside an instruction";
        if (!place) return;
        if (position < 0)
            fail(ModuleFault::BadTarget, "%s %" PRId64 " %s (code size %" PRId32 ")", what, target, place, size);
        fail(ModuleFault::BadTarget, "%s at code position %" PRId32 " goes to %" PRId64 ", %s (code size %" PRId32 ")", what,
             position, target, place, size);
    };
    check(m.mainEntry, "main entry", -1);
    if (m.eventEntry != -1) check(m.eventEntry, "event entry", -1);
    for (const Instruction& in : m.code) {
        if (hasTarget(in.op)) check(int64_t(in.position) + in.operand, kOpcodeNames[in.op], in.position);
        if (in.op == STR && (in.operand < 0 || in.operand >= m.stringAreaSize()))
            fail(ModuleFault::BadString, "STR at code position %" PRId32 ": string offset %" PRId32
                 " outside the string area (size %" PRId32 ")",
                 in.position, in.operand, m.stringAreaSize());
    }
}

// The entry at `offset`, which ends by `limit` (the next entry an operand reaches, or the
// end of the area).
StringEntry readString(const Module& m, int32_t offset, int32_t limit, bool nextIsEntry) {
    const auto* area = reinterpret_cast<const uint8_t*>(m.plain.data()) + m.stringsOffset;
    const int32_t areaSize = m.stringAreaSize();
    StringEntry s{offset, 0, {}};
    auto overrun = [&](const char* beforeEntry, const char* atEnd) {
        if (nextIsEntry)
            fail(ModuleFault::BadString, "string at offset %" PRId32 " %s the string at offset %" PRId32, offset, beforeEntry, limit);
        fail(ModuleFault::BadString, "string at offset %" PRId32 " %s", offset, atEnd);
    };
    if (m.flags & kFlagLengthPrefix) {
        if (areaSize - offset < 2) fail(ModuleFault::BadString, "string at offset %" PRId32 ": its length runs past the end of the file", offset);
        uint32_t len = (m.flags & kFlagBigEndian) ? uint32_t(area[offset]) << 8 | area[offset + 1]
                                                      : uint32_t(area[offset + 1]) << 8 | area[offset];
        if (int64_t(offset) + 2 + len > limit) overrun("overlaps", "runs past the end of the file");
        s.size = int32_t(2 + len);
        s.text.assign(reinterpret_cast<const char*>(area + offset + 2), len);
        return s;
    }
    // The NUL that ends the text is the first one outside a tag or a double-byte
    // character. Should pieces run over the limit (raw bytes that look like a tag's
    // length), the entry is all bytes up to the NUL before the limit.
    int32_t i = offset;
    while (i < limit && area[i] != 0) i += int32_t(textPieceAt(area + i, size_t(limit - i)).length);
    if (i >= limit) {
        if (area[limit - 1] != 0) overrun("does not end before", "has no terminating NUL");
        i = limit - 1;
    }
    s.size = i - offset + 1;
    s.text.assign(reinterpret_cast<const char*>(area + offset), size_t(i - offset));
    return s;
}

void readStrings(Module& m) {
    std::vector<int32_t> offsets;
    for (const Instruction& in : m.code)
        if (in.op == STR) offsets.push_back(in.operand);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const int32_t areaSize = m.stringAreaSize();
    int32_t covered = 0;  // the area up to here is in an entry or reported unreached
    for (size_t k = 0; k < offsets.size(); k++) {
        bool last = k + 1 == offsets.size();
        StringEntry s = readString(m, offsets[k], last ? areaSize : offsets[k + 1], !last);
        if (s.offset > covered) m.unreached.push_back({covered, s.offset - covered});
        covered = s.offset + s.size;
        m.strings.push_back(std::move(s));
    }
    if (areaSize > covered) m.unreached.push_back({covered, areaSize - covered});
}

}  // namespace

const Instruction* Module::instructionAt(int32_t position) const {
    auto it = std::lower_bound(code.begin(), code.end(), position,
                               [](const Instruction& in, int32_t p) { return in.position < p; });
    return it != code.end() && it->position == position ? &*it : nullptr;
}

const StringEntry* Module::stringAt(int32_t offset) const {
    auto it = std::lower_bound(strings.begin(), strings.end(), offset,
                               [](const StringEntry& s, int32_t o) { return s.offset < o; });
    return it != strings.end() && it->offset == offset ? &*it : nullptr;
}

ModuleReadResult readModule(std::string_view file, const ReadOptions& options) {
    ModuleReadResult r;
    try {
        Module m;
        readHeader(file, options, m);
        readCode(m);
        checkTargets(m);
        readStrings(m);
        r.module = std::move(m);
    } catch (Fault& f) {
        r.fault = f.kind;
        r.error = std::move(f.text);
    }
    return r;
}

}  // namespace vorn
