// The texts a translated (or pseudo-localised) module of one script holds, unit by unit.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "vornkit/strings/catalog.h"
#include "vornkit/strings/units.h"

struct TranslatedTexts {
    std::vector<std::optional<std::string>> texts;  // by unit; empty: the source text
    struct Message {
        int32_t line;     // in the translation file
        bool error;
        std::string text;  // "FILE:LINE: ID: why"
    };
    std::vector<Message> messages;  // in the order of the file
    size_t untranslated = 0;        // units that keep their source text
    bool failed() const;
};

// The translations `catalog` (read from `catalogPath`) has for the units of `script`.
// A translation is matched by ID; where several entries share a unit's ID but for the
// "~N" that tells colliding IDs apart, the one whose references name the script wins. A
// character with no Shift_JIS form or a broken tag is an error; a tag of the source text
// dropped or a tag added is a warning (an error with `strict`); so is an entry that names
// the script but matches none of its units. Fuzzy and empty translations are not used.
TranslatedTexts translateUnits(const std::string& script, const std::vector<TextUnit>& units,
                               const Catalog& catalog, const std::string& catalogPath, bool strict);

// Pseudo-localisation: every text that is shown bracketed in "［" and "］" and a third
// longer with "～", tags kept where they are; case labels (compared, never shown) keep
// theirs. Every character added is in Shift_JIS.
std::vector<std::optional<std::string>> pseudoTexts(const std::vector<TextUnit>& units);
