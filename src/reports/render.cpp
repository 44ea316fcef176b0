/*
 * Turns a decoded vorn::Module into a human-readable listing (dumpText) or a JSON document
 * (dumpJson). Both walk the same parts in the same order: header fields and the CRC check, then
 * the instruction list with entry labels, jump targets and builtin names, then the string area.
 * The helpers in the anonymous namespace are shared by both. markedPositions gives the sorted set
 * of positions to flag, builtinName resolves FUNC and VOIDFUNC operands against the caller's name
 * list, and areaBytes slices raw bytes out of the module's plain image for unreached ranges.
 */
#include "reports/render.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "vorn/module.h"
#include "text/string_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Code positions something points at: the entries of the header and every jump and call.
std::vector<int32_t> markedPositions(const vorn::Module& m) {
    // The main entry is always included; the event entry is included only when it is not -1.
    std::vector<int32_t> v{m.mainEntry};
    if (m.eventEntry != -1) v.push_back(m.eventEntry);
    // Targets are relative: an instruction at position 40 with operand -12 marks position 28.
    for (const vorn::Instruction& in : m.code)
        if (vorn::hasTarget(in.op)) v.push_back(in.position + in.operand);
    // Sorting and dropping duplicates lets both renderers test each position with binary_search,
    // and a target equal to an entry appears once.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Returns null unless the instruction is FUNC or VOIDFUNC and its operand indexes a non-empty
// name, so an empty list or gaps in it simply leave the name off.
const std::string* builtinName(const vorn::Instruction& in, const std::vector<std::string>& builtins) {
    if (in.op != vorn::FUNC && in.op != vorn::VOIDFUNC) return nullptr;
    if (in.operand < 0 || size_t(in.operand) >= builtins.size() || builtins[size_t(in.operand)].empty())
        return nullptr;
    return &builtins[size_t(in.operand)];
}

// The offset is relative to the string area inside m.plain: with stringsOffset 100, offset 8 and
// size 4, the view covers bytes 108 to 111. The view points into the module and lives only as long
// as it does.
std::string_view areaBytes(const vorn::Module& m, int32_t offset, int32_t size) {
    return std::string_view(m.plain).substr(size_t(m.stringsOffset) + size_t(offset), size_t(size));
}

// Each byte becomes two lowercase hex digits, read as unsigned so that 0xE9 gives "e9"; an empty
// input gives an empty string.
std::string hexBytes(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", uint8_t(c));
        out += buf;
    }
    return out;
}

// Each of the three bits picks one of two phrases, so flags 0 gives "little-endian, NUL-terminated
// strings, plain".
std::string flagWords(uint32_t flags) {
    std::string s = flags & vorn::kFlagBigEndian ? "big-endian" : "little-endian";
    s += flags & vorn::kFlagLengthPrefix ? ", length-prefixed strings" : ", NUL-terminated strings";
    s += flags & vorn::kFlagEncoded ? ", encoded" : ", plain";
    return s;
}

// Only exactly 1 takes the singular: counted(1, "byte", "bytes") is "1 byte", while counted(0,
// ...) is "0 bytes".
std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The attribute lets the compiler check the arguments against the printf-style format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats into a fixed 160-byte buffer; every call here formats one short label or header line,
// and vsnprintf stops at the end of the buffer.
std::string format(const char* fmt, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

std::string dumpText(const std::string& name, const vorn::Module& m, const std::vector<std::string>& builtins) {
    std::string out = name + "\n";
    out += format("flags        0x%02" PRIx32 " (%s)\n", m.flags, flagWords(m.flags).c_str());
    // A matching CRC shows only the stored value; a mismatch shows both values so they can be
    // compared.
    if (m.crcMatches())
        out += format("crc          0x%08" PRIx32 " (matches)\n", m.storedCrc);
    else
        out += format("crc          0x%08" PRIx32 " stored, 0x%08" PRIx32 " computed (MISMATCH)\n",
                      m.storedCrc, m.computedCrc);
    out += format("main entry   %" PRId32 "\nevent entry  %" PRId32 "\n", m.mainEntry, m.eventEntry);
    out += format("string area  at %" PRId32 ", ", m.stringsOffset) + counted(m.stringAreaSize(), "byte", "bytes") + "\n";
    out += format("records      %" PRId32 "\n", m.initCount);

    out += "\ncode: " + counted(m.codeSize(), "byte", "bytes") + "\n";
    const std::vector<int32_t> marked = markedPositions(m);
    // Labels go above the instruction at an entry position, and that instruction also gets '>'
    // because markedPositions always includes the entries.
    for (const vorn::Instruction& in : m.code) {
        if (in.position == m.mainEntry) out += "main:\n";
        if (in.position == m.eventEntry) out += "event:\n";
        // As in the code listing: the line, then the instruction that records it.
        if (in.op == vorn::LINE) out += "line " + std::to_string(in.operand) + "\n";
        // '>' flags an instruction that an entry, a jump or a call points at.
        char mark = std::binary_search(marked.begin(), marked.end(), in.position) ? '>' : ' ';
        out += vorn::formatInstruction(mark, in.position, in.op, in.operand);
        if (const std::string* b = builtinName(in, builtins)) out += " (" + *b + ")";
        out += '\n';
    }

    out += "\nstrings: " + counted(int64_t(m.strings.size()), "entry", "entries") + "\n";
    // Entries and unreached bytes in the order of the area.
    auto s = m.strings.begin();
    auto u = m.unreached.begin();
    while (s != m.strings.end() || u != m.unreached.end()) {
        // Merges the two lists by offset. On equal offsets the unreached range prints first,
        // because only a strictly smaller string offset takes this branch.
        if (u == m.unreached.end() || (s != m.strings.end() && s->offset < u->offset)) {
            out += format("%6" PRId32 "  \"", s->offset) + sourceForm(s->text) + "\"\n";
            ++s;
        } else {
            // Unreached bytes belong to no parsed entry, so they are read straight out of the
            // area.
            out += format("%6" PRId32 "  unreached, ", u->offset) + counted(u->size, "byte", "bytes") +
                   ": \"" + sourceForm(areaBytes(m, u->offset, u->size)) + "\"\n";
            ++u;
        }
    }
    return out;
}

// Mirrors dumpText as data. ordered_json keeps keys in insertion order, so fields appear in the
// same order as in the text listing.
std::string dumpJson(const std::string& name, const vorn::Module& m, const std::vector<std::string>& builtins) {
    Json j;
    j["module"] = name;
    j["flags"] = m.flags;
    // The raw flags number comes with one boolean per bit, so readers need not know the bit
    // values.
    j["bigEndian"] = (m.flags & vorn::kFlagBigEndian) != 0;
    j["lengthPrefixedStrings"] = (m.flags & vorn::kFlagLengthPrefix) != 0;
    j["encoded"] = (m.flags & vorn::kFlagEncoded) != 0;
    j["crc"] = {{"stored", m.storedCrc}, {"computed", m.computedCrc}, {"matches", m.crcMatches()}};
    j["mainEntry"] = m.mainEntry;
    j["eventEntry"] = m.eventEntry;
    j["stringsOffset"] = m.stringsOffset;
    j["records"] = m.initCount;
    j["codeSize"] = m.codeSize();

    const std::vector<int32_t> marked = markedPositions(m);
    Json code = Json::array();
    for (const vorn::Instruction& in : m.code) {
        // kOpcodeNames and kOperandRules are both indexed by the opcode number.
        Json i = {{"position", in.position}, {"name", vorn::kOpcodeNames[in.op]}, {"opcode", in.op}, {"size", in.size}};
        // An opcode whose operand rule is None gets no "operand" key at all, rather than a zero.
        if (vorn::kOperandRules[in.op] != vorn::OperandRule::None) i["operand"] = in.operand;
        if (vorn::hasTarget(in.op)) i["target"] = in.position + in.operand;
        if (const std::string* b = builtinName(in, builtins)) i["builtin"] = *b;
        // "marked" is written only when true, which keeps most instruction objects short.
        if (std::binary_search(marked.begin(), marked.end(), in.position)) i["marked"] = true;
        code.push_back(std::move(i));
    }
    j["code"] = std::move(code);

    Json strings = Json::array();
    for (const vorn::StringEntry& s : m.strings)
        strings.push_back({{"offset", s.offset}, {"size", s.size}, {"text", sourceForm(s.text)}, {"hex", hexBytes(s.text)}});
    j["strings"] = std::move(strings);
    Json unreached = Json::array();
    for (const vorn::ByteRange& u : m.unreached) {
        std::string_view bytes = areaBytes(m, u.offset, u.size);
        unreached.push_back({{"offset", u.offset}, {"size", u.size}, {"text", sourceForm(bytes)}, {"hex", hexBytes(bytes)}});
    }
    j["unreached"] = std::move(unreached);
    return j.dump(2) + "\n";
}
