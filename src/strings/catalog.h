// Translation files: the entries of a PO or POT (gettext), CSV or JSON file, written from
// a script's string units and read back with the translators' work in them.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "strings/units.h"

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
    bool hasId = true;        // false: a PO entry without msgctxt, which names no string (a glossary entry)
    std::string text;         // the source text, as translators see it
    std::string translation;  // empty: not translated
    std::vector<Reference> references;
    std::string note;         // where the text is used: "greet(): println, value 1" (lines joined by \n)
    std::string function;
    int32_t column = 0;
    std::vector<std::string> translatorComments;  // PO "#" lines as written after the "#", kept by --update
    std::vector<std::string> flags;               // PO "#," flags but fuzzy ("no-wrap"), kept by --update
    bool fuzzy = false;       // the translation is for an earlier text: not used
    std::optional<std::string> previousText;      // that earlier text (PO "#| msgid")
    bool obsolete = false;    // no script has it any more (PO "#~")
    int32_t translationLine = 0;  // where the translation stands in the file read
};

struct Catalog {
    std::vector<CatalogEntry> entries;
    std::string language;  // PO "Language:", JSON "language"
    // A PO header read (its msgstr) and the lines of comments and flags before it, as
    // written ("# Copyright ...", "#, fuzzy"): kept by --update.
    std::optional<std::string> header;
    std::vector<std::string> headerComments;
};

// One entry per unit, in the order of the scripts and their units.
Catalog catalogOf(const std::vector<ScriptStrings>& scripts);

// The whole file in the format, UTF-8.
std::string writeCatalog(const Catalog& catalog, CatalogFormat format);

// The largest translation file read: as large as a bltin.def may be, far beyond any game's
// text, and it keeps a wrong path (a device, a disk image) out.
constexpr size_t kLargestCatalog = size_t(64) << 20;

// What a file that cannot be read as the format holds wrong, as one line: "3: ..." (its
// line, if known) or ": ...". Text quoted from the file is escaped (see printable()).
struct CatalogError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Every file read must be UTF-8, with an ID at most once among the entries in use (two
// are an error naming both lines).
Catalog readCatalog(const std::string& bytes, CatalogFormat format);

// A translation file read whole. nullopt when it cannot be read or is no such file, with
// `error` the line to show: "PATH: why" or "PATH:LINE: why", and `unreadable` set when the
// file itself could not be read (rather than read as the format).
std::optional<Catalog> readCatalogFile(const std::string& path, CatalogFormat format, std::string* error,
                                       bool* unreadable = nullptr);

// The new entries with the old file's work carried over, as msgmerge does. An entry keeps
// the translation (and its flags and comments) of the old entry for the same use: the same
// file (its first reference), function and text, and the same occurrence of that text in the
// function; failing that, of the old entry with its ID (marked fuzzy if the text changed).
// A new entry left without one gets the translation of the closest old text that is left,
// marked fuzzy with the old text beside it (ties go to the same function). Old entries
// left over with a translation stay at the end as obsolete.
Catalog mergeCatalogs(Catalog fresh, Catalog old);
