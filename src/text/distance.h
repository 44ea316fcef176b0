// How far apart two texts are, for the tools that pick the nearest of many: an old
// translation for a changed text, a name for a misspelt one.
#pragma once
#include <cstddef>
#include <string_view>

namespace text {

// The edit distance of a and b (insertions, deletions and substitutions of bytes) if it is
// at most `limit`, else limit + 1: only the band of the table within `limit` of its
// diagonal is filled, so that a distant text costs little.
size_t boundedDistance(std::string_view a, std::string_view b, size_t limit);

}  // namespace text
