// Stored text read back piece by piece, by the tags the scanner turns into bytes.
#include "vorn/language.h"

namespace vorn {

TextPiece textPieceAt(const uint8_t* p, size_t available) {
    for (const TagDef& t : kTags) {
        if (t.count < 0) {
            if (p[0] == t.code) return {1, &t, false};
        } else if (p[0] == t.count + 1 && available >= size_t(t.count) + 2 && p[1] == t.code) {
            return {size_t(t.count) + 2, &t, false};
        }
    }
    if (isLeadByte(p[0]) && available >= 2) return {2, nullptr, true};
    return {1, nullptr, false};
}

}  // namespace vorn
