// Shift_JIS text, as scripts and their strings hold it, to UTF-8.
#pragma once
#include <iconv.h>

#include <string>
#include <string_view>

// glibc's "CP932" converter: it covers every lead byte the language takes (0x81-0x9F and
// 0xE0-0xFC, user-defined and vendor rows included), where "SHIFT_JIS" stops at 0xEF.
class SjisToUtf8 {
public:
    SjisToUtf8();
    ~SjisToUtf8();
    SjisToUtf8(const SjisToUtf8&) = delete;
    SjisToUtf8& operator=(const SjisToUtf8&) = delete;

    // Appends the UTF-8 form of `text` to `out` and returns true when every byte of it
    // converts; otherwise leaves `out` as it was and returns false.
    bool append(std::string_view text, std::string& out);

private:
    iconv_t cd_;
};

