#include "strings/translate.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "text/encoding.h"
#include "text/string_text.h"

namespace {

// The components of a path that say where it is: empty and "." ones dropped, and all up to
// the last ".." (which leads somewhere the path does not say).
std::vector<std::string_view> placeOf(std::string_view path) {
    std::vector<std::string_view> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        if (part == "..") parts.clear();
        else if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// How many trailing components a path shares with the script's: 1 for the same file name
// in another folder, more the more of its folders agree.
size_t sharedTail(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[a.size() - 1 - k] == b[b.size() - 1 - k]) k++;
    return k;
}

std::string_view baseView(std::string_view id) { return id.substr(0, id.rfind('~')); }

// The tags of a text, each as written in a script ("{c=5}").
std::multiset<std::string> tagsOf(const std::string& bytes) {
    std::multiset<std::string> tags;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        vorn::TextPiece piece = vorn::textPieceAt(p + i, bytes.size() - i);
        if (piece.tag) tags.insert(sourceForm(bytes.substr(i, piece.length)));
        i += piece.length;
    }
    return tags;
}

bool hasNul(const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        vorn::TextPiece piece = vorn::textPieceAt(p + i, bytes.size() - i);
        if (p[i] == 0 && !piece.tag && !piece.doubleByte) return true;
        i += piece.length;
    }
    return false;
}

// The messages kept: the first of each kind by their place in the file.
class Messages {
public:
    explicit Messages(TranslatedTexts& out) : out_(out) {}

    void add(int32_t line, bool error, std::string text) {
        (error ? out_.errors : out_.warnings)++;
        std::vector<Kept>& kept = error ? errors_ : warnings_;
        kept.push_back({line, seq_++, std::move(text)});
        if (kept.size() >= 2 * TranslatedTexts::kShownMessages) trim(kept);
    }

    void finish() {
        trim(errors_);
        trim(warnings_);
        for (auto* kept : {&errors_, &warnings_})
            for (Kept& k : *kept) out_.messages.push_back({k.line, kept == &errors_, std::move(k.text)});
        std::stable_sort(out_.messages.begin(), out_.messages.end(),
                         [](const TranslatedTexts::Message& a, const TranslatedTexts::Message& b) {
                             return a.line < b.line;
                         });
    }

private:
    struct Kept {
        int32_t line;
        size_t seq;
        std::string text;
    };
    TranslatedTexts& out_;
    std::vector<Kept> errors_, warnings_;
    size_t seq_ = 0;

    static void trim(std::vector<Kept>& kept) {
        std::sort(kept.begin(), kept.end(),
                  [](const Kept& a, const Kept& b) { return std::tie(a.line, a.seq) < std::tie(b.line, b.seq); });
        if (kept.size() > TranslatedTexts::kShownMessages) kept.resize(TranslatedTexts::kShownMessages);
    }
};

}  // namespace

TranslatedTexts translateUnits(const std::string& script, const std::vector<TextUnit>& units,
                               const Catalog& catalog, const std::string& catalogPath, bool strict,
                               bool lengthPrefixed) {
    TranslatedTexts out;
    out.texts.resize(units.size());
    Messages messages(out);
    auto say = [&](const CatalogEntry& e, bool error, const std::string& why) {
        messages.add(e.translationLine, error,
                     catalogPath + ":" + std::to_string(e.translationLine) + ": " + printable(e.id) + ": " + why);
    };
    // Each unit's entry, found in one pass over the catalog: the best by (how well its
    // reference names the script, the same text, the very ID).
    std::unordered_map<std::string_view, std::vector<size_t>> unitsByBase;
    for (size_t u = 0; u < units.size(); u++) unitsByBase[baseView(units[u].id)].push_back(u);
    const std::vector<std::string_view> place = placeOf(script);
    auto namesScript = [&](const CatalogEntry& e) {
        size_t best = 0;
        for (const Reference& r : e.references) best = std::max(best, sharedTail(placeOf(r.file), place));
        return best;
    };
    using Score = std::tuple<size_t, bool, bool>;
    std::vector<std::pair<Score, size_t>> found(units.size(), {Score{}, SIZE_MAX});
    std::vector<size_t> shared(catalog.entries.size(), 0);  // trailing components its reference shares
    size_t closest = 0;                                       // the most any entry's reference shares
    for (size_t i = 0; i < catalog.entries.size(); i++) {
        const CatalogEntry& e = catalog.entries[i];
        if (e.obsolete || !e.hasId) continue;
        shared[i] = namesScript(e);
        closest = std::max(closest, shared[i]);
        auto it = unitsByBase.find(baseView(e.id));
        if (it == unitsByBase.end()) continue;
        for (size_t u : it->second) {
            bool exact = e.id == units[u].id;
            if (!shared[i] && !exact) continue;
            Score score{shared[i], e.text == units[u].text, exact};
            if (found[u].second == SIZE_MAX || score > found[u].first) found[u] = {score, i};
        }
    }
    std::vector<bool> matched(catalog.entries.size(), false);
    Utf8ToSjis conv;
    for (size_t u = 0; u < units.size(); u++) {
        const TextUnit& t = units[u];
        const CatalogEntry* e = found[u].second == SIZE_MAX ? nullptr : &catalog.entries[found[u].second];
        if (e) matched[found[u].second] = true;
        if (!e || e->translation.empty() || e->fuzzy) {
            out.untranslated++;
            continue;
        }
        if (e->translation == t.text) continue;  // the source text, byte for byte
        TextBytes b = bytesOfForm(e->translation, conv);
        if (!b.ok) {
            say(*e, true, b.error);
            continue;
        }
        if (lengthPrefixed && b.bytes.size() > vorn::kLongestPascalString) {
            say(*e, true,
                "the translation is " + std::to_string(b.bytes.size()) + " bytes; a string of this module holds " +
                    std::to_string(vorn::kLongestPascalString) + " at most");
            continue;
        }
        if (!lengthPrefixed && hasNul(b.bytes)) {
            say(*e, true, "a NUL byte (\\x00) would end the text: this module's strings end in one");
            continue;
        }
        std::multiset<std::string> want = tagsOf(t.unit.text), have = tagsOf(b.bytes);
        std::vector<std::string> dropped, added;
        std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(dropped));
        std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(added));
        for (const std::string& tag : dropped) say(*e, strict, "tag " + tag + " dropped");
        for (const std::string& tag : added) say(*e, strict, "tag " + tag + " added");
        out.texts[u] = std::move(b.bytes);
    }
    for (size_t i = 0; i < catalog.entries.size(); i++) {
        const CatalogEntry& e = catalog.entries[i];
        if (matched[i] || e.obsolete || !e.hasId) continue;
        // Entries of other scripts are no concern of this one (nor those of a script of the
        // same name in another folder, when some reference names this one better); an entry
        // that names no script at all cannot be told apart from a mistyped ID.
        if (e.references.empty() || (shared[i] && shared[i] == closest))
            say(e, strict, "no string of " + script + " has this ID");
    }
    messages.finish();
    return out;
}

std::vector<std::optional<std::string>> pseudoTexts(const std::vector<TextUnit>& units, bool lengthPrefixed) {
    const size_t longest = lengthPrefixed ? vorn::kLongestPascalString : SIZE_MAX;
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
            vorn::TextPiece piece = vorn::textPieceAt(p + i, bytes.size() - i);
            if (!piece.tag) {
                shown++;
                first = std::min(first, i);
                end = i + piece.length;
            }
            i += piece.length;
        }
        if (!shown) continue;
        if (bytes.size() + kOpen.size() + kClose.size() > longest) continue;
        std::string out = bytes.substr(0, first) + kOpen + bytes.substr(first, end - first);
        size_t room = (longest - bytes.size() - kOpen.size() - kClose.size()) / kPad.size();
        for (size_t k = 0; k < std::min((shown + 2) / 3, room); k++) out += kPad;
        out += kClose + bytes.substr(end);
        texts[u] = std::move(out);
    }
    return texts;
}
