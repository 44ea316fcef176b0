// The texts a translated (or pseudo-localised) module of one script holds, unit by unit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "strings/catalog.h"
#include "strings/units.h"

struct TranslatedTexts {
    std::vector<std::optional<std::string>> texts;  // by unit; empty: the source text
    struct Message {
        int32_t line;     // in the translation file
        bool error;
        std::string text;  // "FILE:LINE: ID: why", text from the file escaped
    };
    // The first kShownMessages errors and as many warnings, in the order of the file: a
    // file of a million wrong entries must not make a million lines.
    static constexpr size_t kShownMessages = 20;
    std::vector<Message> messages;
    size_t errors = 0, warnings = 0;  // all of them, shown or not
    size_t untranslated = 0;          // units that keep their source text
    bool failed() const { return errors > 0; }
};

// The translations `catalog` (read from `catalogPath`) has for the units of `script`.
// A translation is matched by ID; where several entries share a unit's ID but for the
// "~N" that tells colliding IDs apart, the one whose reference names the script best (the
// most trailing path components in common) wins, then the one of the same text, then the
// one of the very ID. A character with no Shift_JIS form, a control character, a broken
// tag, or a text the module cannot hold is an error: in a module of `lengthPrefixed`
// strings one longer than vorn::kLongestPascalString, else one with a NUL byte (which
// would end it). A tag of the source text dropped or a tag added is a warning (an error
// with `strict`); so is an entry that names the script but matches none of its units.
// Fuzzy and empty translations are not used.
TranslatedTexts translateUnits(const std::string& script, const std::vector<TextUnit>& units,
                               const Catalog& catalog, const std::string& catalogPath, bool strict,
                               bool lengthPrefixed);

// Pseudo-localisation: every text that is shown bracketed in "［" and "］" and a third
// longer with "～", tags kept where they are; case labels (compared, never shown) keep
// theirs. Every character added is in Shift_JIS. In a module of `lengthPrefixed` strings
// a text is padded less where the padding would make it longer than the module holds, and
// left as it is where even the brackets would.
std::vector<std::optional<std::string>> pseudoTexts(const std::vector<TextUnit>& units, bool lengthPrefixed);
