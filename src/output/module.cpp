#include "output/module.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "driver/diag.h"
#include "driver/driver.h"
#include "file/lfile.h"
#include "output/code.h"
#include "output/crc32.h"
#include "output/link.h"
#include "output/strpool.h"

namespace {

constexpr int32_t kHeaderSize = 24;

// The encoded module is first built under a name of its own; the name goes away on
// every path out of the writer.
class TempFile {
public:
    TempFile() {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/vornXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());  // created exclusively, readable by its owner only
        if (fd < 0) throwError(tmpl + " open failed");
        ::close(fd);
        name_ = buf.data();
    }
    ~TempFile() { remove(); }
    void remove() {
        if (!name_.empty()) std::remove(name_.c_str());
        name_.clear();
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Collects small pieces and hands them to the file in large blocks.
class BlockWriter {
public:
    explicit BlockWriter(LFile& f) : f_(f) {}
    void put(const void* data, size_t len) {
        if (used_ + len > kBlock) flush();
        if (len >= kBlock) {
            f_.write(data, len);
            return;
        }
        std::memcpy(buf_ + used_, data, len);
        used_ += len;
    }
    void flush() {
        if (used_) f_.write(buf_, used_);
        used_ = 0;
    }

private:
    static constexpr size_t kBlock = 1 << 16;
    LFile& f_;
    uint8_t buf_[kBlock];
    size_t used_ = 0;
};

// Writes the plain module and returns the offset of its string area.
int32_t writePlain(LFile& out, int32_t flags) {
    out.put_int(flags);
    out.put_int(0);  // the CRC, filled in once the whole file exists
    out.put_int(MainEntry);
    out.put_int(EventEntry);
    out.put_int(kHeaderSize);  // the string area's offset, corrected below
    out.put_int(0);            // no global initial values

    BlockWriter w(out);
    int32_t total = kHeaderSize;
    uint8_t bytes[8];
    for (CodeCursor c; !c.done(); c.next()) {
        if (c.record()) {  // linked by now: its final operand and size
            Instr in = c.instr();
            w.put(bytes, size_t(encodeInstr(in, bytes)));
            total += in.size;
        } else {  // already the module's bytes
            w.put(c.bytes(), size_t(c.length()));
            total += c.length();
        }
    }
    bool pascal = (Options & OPT_PASCAL_STRING) != 0;
    for (size_t i = 0; i < stringCount(); i++) {
        const StrEntry* s = stringAt(i);
        if (pascal) {
            uint16_t len = uint16_t(s->len);
            uint8_t half[2] = {uint8_t(len & 0xFF), uint8_t(len >> 8)};
            if (out.big_endian) std::swap(half[0], half[1]);
            w.put(half, 2);
            w.put(s->text, s->len);
        } else {
            w.put(s->text, size_t(s->len) + 1);  // the text and its terminating NUL
        }
    }
    w.flush();
    releaseStrings();
    releaseCode();  // nothing reads code or strings after this
    out.seek(16, SEEK_SET);
    out.put_int(total);
    return total;
}

}  // namespace

void writeModule(const std::string& path) {
    bool encode = (Options & OPT_ENCODE) != 0;
    int32_t flags = encode ? 0x04 : 0;
    std::unique_ptr<TempFile> temp;
    if (encode) temp = std::make_unique<TempFile>();
    const char* file = encode ? temp->name().c_str() : path.c_str();

    LFile out(file, "wb");
    if (Options & OPT_BIG_ENDIAN) {
        flags |= 0x01;
        out.big_endian = true;
    }
    if (Options & OPT_PASCAL_STRING) flags |= 0x02;
    writePlain(out, flags);
    out.close();

    // The CRC covers the finished plain file with its CRC field still zero.
    out.open(file, "rb");
    size_t size = size_t(out.size());
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);  // filled by read
    size = size_t(out.read(image.get(), size));
    out.close();
    uint32_t crc = crc32(image.get(), size);
    for (size_t i = 0; i < 4 && 4 + i < size; i++) image[4 + i] = uint8_t(crc >> (8 * i));
    out.open(file, "wb");
    out.write(image.get(), size);
    out.close();
    if (!encode) return;

    // Each byte from 4 to the second-to-last becomes the xor of itself and its successor,
    // working backwards so every step reads the byte after it already encoded.
    for (size_t i = size - 1; i >= 5; i--) image[i - 1] ^= image[i];
    temp->remove();
    out.open(path.c_str(), "wb");
    out.write(image.get(), size);
    out.close();
}
