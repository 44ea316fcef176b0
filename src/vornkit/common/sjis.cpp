/*
 * Converts CP932 bytes to UTF-8 through one iconv descriptor, opened by the constructor and closed
 * by the destructor; each append starts from a reset state, converts through a 256-byte buffer,
 * and on failure cuts out back to its size on entry.
 */
#include "vornkit/common/sjis.h"

#include <cerrno>
#include <stdexcept>

SjisToUtf8::SjisToUtf8() : cd_(iconv_open("UTF-8", "CP932")) {
    if (cd_ == iconv_t(-1)) throw std::runtime_error("the C library has no CP932 converter");
}

SjisToUtf8::~SjisToUtf8() { iconv_close(cd_); }

bool SjisToUtf8::append(std::string_view text, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh state for every piece
    size_t start = out.size();
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char buf[256];
        char* to = buf;
        size_t toLeft = sizeof buf;
        size_t r = iconv(cd_, &in, &inLeft, &to, &toLeft);
        out.append(buf, size_t(to - buf));
        // E2BIG only means the buffer filled, so its bytes are kept and the loop goes on; any
        // other error, such as a lead byte cut off at the end, discards this piece's output.
        if (r == size_t(-1) && errno != E2BIG) {
            out.resize(start);
            return false;
        }
    }
    return true;
}
