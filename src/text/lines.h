// The lines of a text, found once: lines end at LF, as the compiler counts them (a CR
// before it belongs to no column anyone asks for).
#pragma once
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

class Lines {
public:
    explicit Lines(std::string_view s) : text_(s) {
        starts_.push_back(0);
        for (size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) starts_.push_back(i + 1);
    }

    size_t count() const { return starts_.size(); }
    // The offset of line i's first byte (0-based); the text's end past the last line.
    size_t start(size_t i) const { return i < starts_.size() ? starts_[i] : text_.size(); }
    // Line i (0-based) without its line end; empty past the last line.
    std::string_view operator[](size_t i) const {
        if (i >= starts_.size()) return {};
        size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
        std::string_view l = text_.substr(starts_[i], end - starts_[i]);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return l;
    }
    // The line an offset is on (the last line for one past the end).
    size_t lineOf(size_t offset) const {
        return size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    }

private:
    std::string_view text_;
    std::vector<size_t> starts_;
};

}  // namespace text
