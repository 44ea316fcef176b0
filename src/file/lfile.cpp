/*
 * Wraps a stdio stream with its file name, so every failure throws a FileError whose text is the
 * name followed by the failed operation. A stream opens once and must be closed before it is
 * reopened. Close drops the handle before fclose, so a failed close still leaves the object
 * closed. Text-mode reads collapse CR LF to LF, and PartialFileGuard deletes its file on
 * destruction unless its name is empty.
 */
#include "file/lfile.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <vector>

LFile::LFile(const char* name, const char* mode) { open(name, mode); }

LFile::~LFile() {
    // A destructor cannot report; the paths that care close explicitly first.
    if (fp_) std::fclose(fp_);
}

// Example: a failed open of bltin.def throws "bltin.def open failed".
void LFile::fail(const char* what) const { throw FileError{name_ + what}; }

void LFile::requireOpen() const {
    if (!fp_) fail(" not opened");
}

void LFile::open(const char* name, const char* mode) {
    if (fp_) fail(" already opened");
    // Set before fopen so that the open failure names the file.
    name_ = name;
    fp_ = std::fopen(name, mode);
    if (!fp_) fail(" open failed");
    // Linux stdio does not translate line ends, so text-mode reading does it here.
    text_ = std::strchr(mode, 'b') == nullptr && (mode[0] == 'r');
}

void LFile::close() {
    if (!fp_) return;
    FILE* fp = fp_;
    fp_ = nullptr;  // the stream is gone even when fclose reports an error
    if (std::fclose(fp) < 0) fail(" close failed");
}

void LFile::put_c(int c) {
    requireOpen();
    if (std::putc(c, fp_) == EOF) fail(" put_c() failed");
}

void LFile::put_blanks(int count) {
    requireOpen();
    static const char blanks[64] = {
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // Writes in chunks of at most 64 blanks: 150 becomes 64, 64, then 22. A zero or negative count
    // writes nothing.
    while (count > 0) {
        size_t n = count < 64 ? size_t(count) : 64;
        if (std::fwrite(blanks, 1, n, fp_) != n) fail(" put_c() failed");
        count -= int(n);
    }
}

int32_t LFile::size() {
    requireOpen();
    struct stat st;
    // Measured by path rather than through the stream, so bytes still in this stream's buffer are
    // not counted.
    if (::stat(name_.c_str(), &st) != 0) fail(" size() failed");
    return int32_t(st.st_size);
}

void LFile::printf(const char* fmt, ...) {
    requireOpen();
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) fail(" printf() failed");
    const char* text = buf;
    std::vector<char> big;
    // vsnprintf returns the full length even when it cut the text, so a result of 1024 or more is
    // formatted again into a buffer of n + 1.
    if (size_t(n) >= sizeof buf) {  // never cut a long line short
        big.resize(size_t(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        text = big.data();
    }
    if (std::fwrite(text, 1, size_t(n), fp_) != size_t(n) || std::ferror(fp_)) fail(" printf() failed");
}

int LFile::write(const void* data, size_t len) {
    requireOpen();
    size_t n = std::fwrite(data, 1, len, fp_);
    if (std::ferror(fp_)) fail(" write() failed");
    return int(n);
}

int LFile::put_int(int32_t v) {
    uint32_t u = uint32_t(v);
    unsigned char b[4];
    for (int i = 0; i < 4; i++) {
        // Example: 0x01020304 is written as 01 02 03 04 with big_endian set, and as 04 03 02 01
        // without it.
        int shift = big_endian ? 8 * (3 - i) : 8 * i;
        b[i] = (u >> shift) & 0xFF;
    }
    return write(b, 4);
}

int LFile::read(void* buf, size_t len) {
    requireOpen();
    char* out = static_cast<char*>(buf);
    size_t n = std::fread(out, 1, len, fp_);
    if (std::ferror(fp_)) fail(" read() failed");
    // Collapse every CR LF pair to LF; a CR at the end of the block looks one byte ahead.
    char* cr = text_ && n ? static_cast<char*>(std::memchr(out, '\r', n)) : nullptr;
    if (!cr) return int(n);
    // Bytes before the first CR are already in place, so compaction starts there. Example: a, CR,
    // LF, b reads 4 bytes, drops the CR before the LF and returns 3.
    size_t w = size_t(cr - out);
    for (size_t r = w; r < n; r++) {
        char c = out[r];
        if (c == '\r') {
            if (r + 1 < n) {
                if (out[r + 1] == '\n') continue;
            } else {
                // A CR that ends the block peeks at the stream. A following LF is consumed and
                // replaces the CR, any other byte is pushed back, and a CR at end of file stays.
                int d = getc_unlocked(fp_);
                if (d == '\n') c = '\n';
                else if (d != EOF) ungetc(d, fp_);
                else if (std::ferror(fp_)) fail(" read() failed");
            }
        }
        out[w++] = c;
    }
    return int(w);
}

void LFile::seek(int32_t offset, int origin) {
    requireOpen();
    if (std::fseek(fp_, offset, origin) != 0) fail(" seek() failed");
}

std::string LFile::readAll(const char* failure) {
    requireOpen();
    std::string all;
    char buf[1 << 16];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, fp_);
        if (std::ferror(fp_)) fail(failure);
        all.append(buf, n);
        // A short read without a stream error is taken as the end of the file.
        if (n < sizeof buf) return all;
    }
}

PartialFileGuard::~PartialFileGuard() {
    if (!name_.empty()) std::remove(name_.c_str());
}
