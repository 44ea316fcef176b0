// libFuzzer target for the translation file readers: whatever the bytes, reading them as
// a PO, CSV or JSON file ends in a catalog or in CatalogError, and a catalog read
//   * is written in its format and read back to the same entries, which written again give
//     the same bytes;
//   * merges with the entries of a script, as strings --update does, into a PO file that
//     reads back;
//   * gives that script translations the compiler builds into a module, with NUL-ended
//     strings (none holding a NUL) and with 2-byte-length ones (none too long).
// The first byte picks the format (0 PO, 1 CSV, 2 JSON, any other all three); the rest is
// the file. The script is examples/scene.src, as "scene.src".
//
//   fuzz/catalog_fuzz.sh [SECONDS [OUT_DIR]]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "vorn/compiler.h"
#include "text/string_text.h"
#include "strings/catalog.h"
#include "strings/translate.h"

namespace {

void require(bool holds, const char* what, const std::string& more = "") {
    if (holds) return;
    std::fprintf(stderr, "catalog_fuzz: %s%s%s\n", what, more.empty() ? "" : ": ", more.c_str());
    std::abort();
}

std::string fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    require(bool(in), "cannot read", path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Script {
    std::string source;
    std::shared_ptr<const vorn::Builtins> builtins;
    std::vector<TextUnit> units;
    Catalog fresh;
};

const Script& script() {
    static const Script s = [] {
        Script s;
        s.source = fileBytes(VORN_EXAMPLES_DIR "/scene.src");
        s.builtins = vorn::Builtins::fromText(fileBytes(VORN_EXAMPLES_DIR "/bltin.def"));
        vorn::Request req;
        req.source = s.source;
        req.name = "scene.src";
        req.builtins = s.builtins;
        req.want.module = false;
        req.want.strings = true;
        vorn::Result res = vorn::compile(req);
        require(res.ok, "examples/scene.src does not compile");
        s.units = textUnitsOf("scene.src", std::move(res.strings));
        ScriptStrings strings{"scene.src", s.source, s.builtins, s.units};
        s.fresh = catalogOf({strings});
        return s;
    }();
    return s;
}

const char* nameOf(CatalogFormat f) {
    return f == CatalogFormat::Po ? "PO" : f == CatalogFormat::Csv ? "CSV" : "JSON";
}

Catalog readBack(const std::string& bytes, CatalogFormat f, const char* what) {
    try {
        return readCatalog(bytes, f);
    } catch (const CatalogError& e) {
        require(false, what, std::string(nameOf(f)) + ": " + e.what());
    }
    return {};
}

// What a build and an update use of an entry, and what the format keeps of it.
void requireSame(const CatalogEntry& a, const CatalogEntry& b, CatalogFormat f) {
    require(a.id == b.id && a.text == b.text && a.translation == b.translation, "an entry changed on its way",
            nameOf(f));
    const Reference none;
    const Reference& ra = a.references.empty() ? none : a.references.front();
    const Reference& rb = b.references.empty() ? none : b.references.front();
    require(ra.file == rb.file && ra.line == rb.line, "a reference changed on its way", nameOf(f));
    if (f != CatalogFormat::Po) return;
    require(a.hasId == b.hasId && a.obsolete == b.obsolete && a.fuzzy == b.fuzzy && a.flags == b.flags &&
                a.previousText == b.previousText && a.translatorComments == b.translatorComments &&
                a.references.size() == b.references.size(),
            "an entry's comments or flags changed on its way");
}

void roundTrip(const Catalog& c, CatalogFormat f) {
    std::string written = writeCatalog(c, f);
    Catalog back = readBack(written, f, "a catalog written cannot be read back");
    require(writeCatalog(back, f) == written, "a catalog written, read and written again changes", nameOf(f));
    require(back.language == c.language, "the language changed on its way", nameOf(f));
    size_t k = 0;
    for (const CatalogEntry& e : c.entries) {
        if (e.obsolete && f != CatalogFormat::Po) continue;  // only PO keeps obsolete entries
        require(k < back.entries.size(), "an entry was lost on its way", nameOf(f));
        requireSame(e, back.entries[k++], f);
    }
    require(k == back.entries.size(), "an entry was added on its way", nameOf(f));
}

void translateAndBuild(const Catalog& c) {
    const Script& s = script();
    for (bool pascal : {false, true}) {
        TranslatedTexts t = translateUnits("scene.src", s.units, c, "fuzz.po", false, pascal);
        require(t.messages.size() <= 2 * TranslatedTexts::kShownMessages, "too many messages kept");
        if (t.failed()) continue;
        bool any = false;
        for (const std::optional<std::string>& text : t.texts) {
            if (!text) continue;
            any = true;
            require(!pascal || text->size() <= vorn::kLongestPascalString,
                    "a translation longer than the module holds");
            const auto* p = reinterpret_cast<const uint8_t*>(text->data());
            for (size_t i = 0; i < text->size();) {
                vorn::TextPiece piece = vorn::textPieceAt(p + i, text->size() - i);
                require(pascal || p[i] != 0 || piece.tag || piece.doubleByte, "a NUL in a NUL-ended translation");
                i += piece.length;
            }
        }
        if (!any) continue;
        vorn::Request req;
        req.source = s.source;
        req.name = "scene.src";
        req.builtins = s.builtins;
        req.options.pascalStrings = pascal;
        req.string_texts = t.texts;
        vorn::Result res = vorn::compile(req);
        require(res.ok, "a translation the compiler refuses", res.ok ? "" : vorn::render(res.diagnostics.front(), req.name));
    }
}

void check(const std::string& bytes, CatalogFormat f) {
    Catalog c;
    try {
        c = readCatalog(bytes, f);
    } catch (const CatalogError& e) {
        std::string_view why = e.what();
        require(why.find('\n') == std::string_view::npos, "an error of more than one line");
        return;
    }
    roundTrip(c, f);
    Catalog merged = mergeCatalogs(script().fresh, c);
    std::string written = writeCatalog(merged, CatalogFormat::Po);
    roundTrip(readBack(written, CatalogFormat::Po, "a merged catalog cannot be read back"), CatalogFormat::Po);
    translateAndBuild(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const CatalogFormat formats[] = {CatalogFormat::Po, CatalogFormat::Csv, CatalogFormat::Json};
    for (int k = 0; k < 3; k++)
        if (data[0] == k || data[0] > 2) check(bytes, formats[k]);
    return 0;
}
