// Translation files: the entries of a PO or POT (gettext), CSV or JSON file, written from
// a script's string units and read back with the translators' work in them.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vornkit/strings/units.h"

enum class CatalogFormat { Po, Pot, Csv, Json };

// The format a file's name says (".po", ".pot", ".csv", ".json"), if any.
std::optional<CatalogFormat> formatOfPath(const std::string& path);
std::optional<CatalogFormat> formatNamed(const std::string& name);

struct Reference {
    std::string file;
    int32_t line = 0;
};

struct CatalogEntry {
    std::string id;
    std::string text;         // the source text, as translators see it
    std::string translation;  // empty: not translated
    std::vector<Reference> references;
    std::string note;         // where the text is used: "greet(): println, value 1"
    std::string function;
    int32_t column = 0;
    std::vector<std::string> translatorComments;  // PO "# " lines, kept by --update
    bool fuzzy = false;       // the translation is for an earlier text: not used
    std::optional<std::string> previousText;      // that earlier text (PO "#| msgid")
    bool obsolete = false;    // no script has it any more (PO "#~")
    int32_t translationLine = 0;  // where the translation stands in the file read
};

struct Catalog {
    std::vector<CatalogEntry> entries;
    std::string language;  // PO "Language:", JSON "language"
    std::string header;    // a PO header read (its msgstr), kept by --update
};

// One entry per unit, in the order of the scripts and their units.
Catalog catalogOf(const std::vector<ScriptStrings>& scripts);

// The whole file in the format, UTF-8.
std::string writeCatalog(const Catalog& catalog, CatalogFormat format);

// What a file that cannot be read as the format holds wrong: "3: ..." (its line, if known).
struct CatalogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
Catalog readCatalog(const std::string& bytes, CatalogFormat format);
// A translation file read whole. nullopt when it cannot be read or is no such file, with
// `error` the line to show: "PATH: why" or "PATH:LINE: why".
std::optional<Catalog> readCatalogFile(const std::string& path, CatalogFormat format, std::string* error);

// The new entries with the old file's work carried over, as msgmerge does: an entry of the
// same ID and text keeps its translation (and its flags and comments); a changed text, or
// a new ID whose text is close to an old one's in the same function, gets the old
// translation marked fuzzy with the old text beside it; old entries left over with a
// translation stay at the end as obsolete.
Catalog mergeCatalogs(const Catalog& fresh, const Catalog& old);
