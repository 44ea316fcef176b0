// Shift_JIS text, as scripts and their strings hold it, to UTF-8 and back.
#pragma once
#include <iconv.h>

#include <string>
#include <string_view>

// One direction of glibc's "CP932" converter: it covers every lead byte the language
// takes (0x81-0x9F and 0xE0-0xFC, user-defined and vendor rows included), where
// "SHIFT_JIS" stops at 0xEF.
class Recoder {
public:
    Recoder(const char* to, const char* from);
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Appends the converted form of `text` to `out` and returns true when every byte of it
    // converts; otherwise leaves `out` as it was and returns false.
    bool append(std::string_view text, std::string& out);

private:
    iconv_t cd_;
};

struct SjisToUtf8 : Recoder {
    SjisToUtf8() : Recoder("UTF-8", "CP932") {}
};

struct Utf8ToSjis : Recoder {
    Utf8ToSjis() : Recoder("CP932", "UTF-8") {}
};
