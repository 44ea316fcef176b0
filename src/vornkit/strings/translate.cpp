/*
 * Fills the texts of one script's string units from a translation catalog, or makes
 * pseudo-localised texts without one. translateUnits groups the catalog's live entries by baseOf
 * of their IDs and picks, for each unit, the best-scoring entry of its group. It turns that
 * translation into script bytes with one Utf8ToSjis converter and compares the tags of source and
 * translation as multisets. Afterwards it reports entries no unit took, and sorts every message by
 * its line in the catalog file. pseudoTexts walks the same pieces that textPieceAt finds, so it
 * can wrap only the shown characters.
 */
#include "vornkit/strings/translate.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "vornkit/common/sjis.h"
#include "vornkit/common/string_text.h"

namespace {

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares whole paths first, then only the parts after the last '/', so a reference to
// "intro.src" names the script "scripts/intro.src".
bool namesScript(const CatalogEntry& e, const std::string& script) {
    return std::any_of(e.references.begin(), e.references.end(), [&](const Reference& r) {
        return r.file == script || baseName(r.file) == baseName(script);
    });
}

// The tags of a text, each as written in a script ("{c=5}").
std::multiset<std::string> tagsOf(const std::string& bytes) {
    // Each step takes one piece from textPieceAt and moves past it. A multiset keeps repeats, so
    // "{c=5}" twice in the source and once in a translation counts as one dropped tag.
    std::multiset<std::string> tags;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        TextPiece piece = textPieceAt(p + i, bytes.size() - i);
        if (piece.tag) tags.insert(sourceForm(bytes.substr(i, piece.length)));
        i += piece.length;
    }
    return tags;
}

}  // namespace

// Only error messages count; warnings alone, as tag mismatches are without strict, leave the
// result usable.
bool TranslatedTexts::failed() const {
    return std::any_of(messages.begin(), messages.end(), [](const Message& m) { return m.error; });
}

TranslatedTexts translateUnits(const std::string& script, const std::vector<TextUnit>& units,
                               const Catalog& catalog, const std::string& catalogPath, bool strict) {
    TranslatedTexts out;
    out.texts.resize(units.size());
    std::map<std::string, std::vector<size_t>> byBase;
    for (size_t i = 0; i < catalog.entries.size(); i++)
        if (!catalog.entries[i].obsolete) byBase[baseOf(catalog.entries[i].id)].push_back(i);
    std::vector<bool> matched(catalog.entries.size(), false);
    Utf8ToSjis conv;
    auto say = [&](const CatalogEntry& e, bool error, const std::string& why) {
        out.messages.push_back(
            {e.translationLine, error, catalogPath + ":" + std::to_string(e.translationLine) + ": " + e.id + ": " + why});
    };
    for (size_t u = 0; u < units.size(); u++) {
        const TextUnit& t = units[u];
        const CatalogEntry* found = nullptr;
        auto it = byBase.find(baseOf(t.id));
        if (it != byBase.end()) {
            // Best: names the script and has the very ID; then names the script; then the ID.
            int best = 0;
            for (size_t i : it->second) {
                const CatalogEntry& e = catalog.entries[i];
                int score = (namesScript(e, script) ? 2 : 0) + (e.id == t.id ? 1 : 0);
                if (score > best) {
                    best = score;
                    found = &e;
                }
            }
            if (found) matched[size_t(found - catalog.entries.data())] = true;
        }
        // Such units keep nullopt in texts, which means the source text, and are counted; a
        // translation equal to the source is not counted.
        if (!found || found->translation.empty() || found->fuzzy) {
            out.untranslated++;
            continue;
        }
        const CatalogEntry& e = *found;
        if (e.translation == t.text) continue;  // the source text, byte for byte
        TextBytes b = bytesOfForm(e.translation, conv);
        // A failed conversion is an error whatever strict says, and the unit keeps its source
        // text.
        if (!b.ok) {
            say(e, true, b.error);
            continue;
        }
        std::multiset<std::string> want = tagsOf(t.unit.text), have = tagsOf(b.bytes);
        std::vector<std::string> dropped, added;
        // On sorted multisets set_difference counts repeats: wanting {a, a, b} and having {a, c}
        // drops a and b and adds c.
        std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(dropped));
        std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(added));
        for (const std::string& tag : dropped) say(e, strict, "tag " + tag + " dropped");
        for (const std::string& tag : added) say(e, strict, "tag " + tag + " added");
        out.texts[u] = std::move(b.bytes);
    }
    for (size_t i = 0; i < catalog.entries.size(); i++) {
        const CatalogEntry& e = catalog.entries[i];
        if (matched[i] || e.obsolete) continue;
        // Entries of other scripts are no concern of this one; an entry that names no
        // script at all cannot be told apart from a mistyped ID.
        if (e.references.empty() || namesScript(e, script))
            say(e, strict, "no string of " + script + " has this ID");
    }
    // stable_sort keeps the order in which messages of the same line were said, so for one entry
    // its dropped tags stay before its added ones.
    std::stable_sort(out.messages.begin(), out.messages.end(),
                     [](const TranslatedTexts::Message& a, const TranslatedTexts::Message& b) { return a.line < b.line; });
    return out;
}

std::vector<std::optional<std::string>> pseudoTexts(const std::vector<TextUnit>& units) {
    static const std::string kOpen = "\x81\x6d", kClose = "\x81\x6e", kPad = "\x81\x60";  // ［ ］ ～
    std::vector<std::optional<std::string>> texts(units.size());
    for (size_t u = 0; u < units.size(); u++) {
        const TextUnit& t = units[u];
        if (t.unit.use == vorn::StringUnit::Use::Case) continue;
        const std::string& bytes = t.unit.text;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        // The shown characters lie between the first and the last piece that is no tag.
        size_t first = bytes.size(), end = 0, shown = 0;
        for (size_t i = 0; i < bytes.size();) {
            TextPiece piece = textPieceAt(p + i, bytes.size() - i);
            if (!piece.tag) {
                shown++;
                first = std::min(first, i);
                end = i + piece.length;
            }
            i += piece.length;
        }
        if (!shown) continue;
        // Case units were skipped above and keep nullopt. For "{c=5}Hi{c=0}", with each tag one
        // piece and H and i one piece each, first is 5, end is 7 and shown is 2. The tags stay
        // outside the brackets, and one pad follows "Hi", since (shown + 2) / 3 rounds a third up.
        std::string out = bytes.substr(0, first) + kOpen + bytes.substr(first, end - first);
        for (size_t k = 0; k < (shown + 2) / 3; k++) out += kPad;
        out += kClose + bytes.substr(end);
        texts[u] = std::move(out);
    }
    return texts;
}
