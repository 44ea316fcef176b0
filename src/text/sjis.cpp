/*
 * Opens a fixed iconv converter, and append converts a whole piece through a 256-byte buffer,
 * appending either all of it or nothing.
 */
#include "text/sjis.h"

#include <cerrno>
#include <stdexcept>

Recoder::Recoder(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == iconv_t(-1)) throw std::runtime_error("the C library has no CP932 converter");
}

Recoder::~Recoder() { iconv_close(cd_); }

bool Recoder::append(std::string_view text, std::string& out) {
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
        // E2BIG only means the buffer filled, and the loop drains it again. Any other error,
        // including a lead byte cut off at the piece's end, undoes the append.
        if (r == size_t(-1) && errno != E2BIG) {
            out.resize(start);
            return false;
        }
    }
    return true;
}
