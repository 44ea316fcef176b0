/*
 * Turns collected string units into a translation catalog, writes it as PO, POT, CSV or JSON,
 * reads those same formats back into catalog entries, and merges a fresh catalog with an old
 * translated one. Writers and readers share the CatalogEntry fields; POT is the PO writer with
 * translations, translator comments, fuzzy marks and obsolete entries dropped. Every reader
 * reports a bad file by throwing CatalogError whose text starts with a line number, and
 * readCatalogFile turns that into a path-prefixed message and nullopt. Merging first keeps
 * translations by ID, then by the closest old text, and keeps leftover translated old entries as
 * obsolete.
 */
#include "vornkit/strings/catalog.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "vornkit/common/files.h"

using Json = nlohmann::ordered_json;

namespace {

// Only ASCII letters change, so the bytes of UTF-8 text pass through untouched.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The argument index is zero-based and shown one-based: argument 0 of taker "Say" in function
// "intro" gives "intro(): argument 1 of Say".
std::string noteOf(const vorn::StringUnit& u) {
    std::string where = u.function_name + "(): ";
    using Use = vorn::StringUnit::Use;
    switch (u.use) {
        case Use::Argument: return where + "argument " + std::to_string(u.argument + 1) + " of " + u.taker;
        case Use::Print: return where + u.taker + ", value " + std::to_string(u.argument + 1);
        case Use::Case: return where + "case label (compared with a value, never shown)";
        case Use::Return: return where + "returned value";
        case Use::Other: break;
    }
    // Use::Other breaks out of the switch and lands here, giving for example "intro(): operand".
    return where + "operand";
}

// The part of an ID before its first dot, such as "intro" for "intro.3"; an ID without a dot is
// returned whole.
std::string functionOfId(const std::string& id) { return id.substr(0, id.find('.')); }

// ---- PO ----------------------------------------------------------------------------

std::string poQuote(const std::string& s) {
    // Only backslash, quote, newline, tab and carriage return are escaped; every other byte, UTF-8
    // included, is copied as it is.
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// A string on one line, or (the header) as one line per field.
void writePoString(std::string& out, const std::string& prefix, const char* keyword, const std::string& value) {
    // A value with newlines is written as an empty first string and then one quoted piece per
    // line, each keeping its own \n: "A: 1\nB: 2\n" gives "", "A: 1\n" and "B: 2\n".
    if (value.find('\n') == std::string::npos) {
        out += prefix + keyword + " " + poQuote(value) + "\n";
        return;
    }
    out += prefix + keyword + " \"\"\n";
    for (size_t start = 0; start < value.size();) {
        size_t end = value.find('\n', start);
        end = end == std::string::npos ? value.size() : end + 1;
        out += prefix + poQuote(value.substr(start, end - start)) + "\n";
        start = end;
    }
}

std::string headerOf(const Catalog& c) {
    // A header read from an old PO file is written back exactly; otherwise a default one is built
    // with empty fields and the catalog's language.
    if (!c.header.empty()) return c.header;
    return "Project-Id-Version: \nPO-Revision-Date: \nLast-Translator: \nLanguage-Team: \nLanguage: " + c.language +
           "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
           "X-Generator: vornkit strings\n";
}

// With templ set (POT) the header is the default one with no language, obsolete entries are
// skipped, translations are empty and translator comments, fuzzy marks and previous texts are left
// out.
std::string writePo(const Catalog& c, bool templ) {
    std::string out = "# The texts of vorn scripts, for translation. The msgctxt of each entry is its ID;\n"
                      "# keep every {tag} of a text in its translation, in any order.\n";
    writePoString(out, "", "msgid", "");
    writePoString(out, "", "msgstr", templ ? headerOf(Catalog{}) : headerOf(c));
    for (const CatalogEntry& e : c.entries) {
        if (templ && e.obsolete) continue;
        out += "\n";
        std::string prefix = e.obsolete ? "#~ " : "";
        if (!templ)
            for (const std::string& t : e.translatorComments) out += "#" + (t.empty() ? "" : " " + t) + "\n";
        if (!e.note.empty()) out += "#. " + e.note + "\n";
        if (!e.references.empty()) {
            out += "#:";
            // References are written as file:line separated by spaces; the reader splits them on
            // whitespace and at the last colon.
            for (const Reference& r : e.references) out += " " + r.file + ":" + std::to_string(r.line);
            out += "\n";
        }
        if (e.fuzzy && !templ) out += "#, fuzzy\n";
        if (e.previousText && !templ) out += "#| msgid " + poQuote(*e.previousText) + "\n";
        // Only the keyword lines of an obsolete entry carry the "#~ " prefix; its comment lines
        // are written plain.
        out += prefix + "msgctxt " + poQuote(e.id) + "\n";
        out += prefix + "msgid " + poQuote(e.text) + "\n";
        out += prefix + "msgstr " + poQuote(templ ? "" : e.translation) + "\n";
    }
    return out;
}

// Reads PO line by line as a small state machine: an entry gathers its comment and keyword lines
// until a blank line, a comment or msgctxt/msgid after a msgstr, or the end of input finishes it.
// bytes is held by reference, so the string must outlive the reader; in readCatalog the reader is
// a temporary used within the same expression.
struct PoReader {
    explicit PoReader(const std::string& b) : bytes(b) {}
    const std::string& bytes;
    Catalog catalog;
    CatalogEntry entry;
    bool inEntry = false, haveId = false, haveMsgstr = false, isHeader = false;
    // Set by each keyword line, so a following line that starts with a quote appends to the string
    // of the last keyword.
    std::string* field = nullptr;  // the string continuation lines add to
    std::string ignored;
    int32_t lineNo = 0;

    // The message starts with the current line, such as "12: msgstr without msgid";
    // readCatalogFile later puts the path and a colon before it.
    [[noreturn]] void fail(const std::string& why) { throw CatalogError(std::to_string(lineNo) + ": " + why); }

    // The string runs from the first to the last quote on the line; only spaces, tabs or a
    // carriage return may follow the last one.
    std::string unquote(std::string_view s) {
        size_t a = s.find('"');
        size_t b = s.rfind('"');
        if (a == std::string_view::npos || b == a) fail("a quoted string was expected");
        for (char c : s.substr(b + 1))
            if (c != ' ' && c != '\t' && c != '\r') fail("text after the closing quote");
        std::string out;
        for (size_t i = a + 1; i < b; i++) {
            char c = s[i];
            if (c != '\\') {
                if (c == '"') fail("a quote inside a string must be written \\\"");
                out += c;
                continue;
            }
            if (++i >= b) fail("a string ends in a backslash");
            switch (s[i]) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                default:
                    // Up to three octal digits are read: "\12" gives 10, a newline. The i-- undoes
                    // the inner loop's last step so the outer loop's i++ lands on the next unread
                    // character.
                    if (s[i] >= '0' && s[i] <= '7') {
                        int v = 0, n = 0;
                        for (; n < 3 && i < b && s[i] >= '0' && s[i] <= '7'; n++, i++) v = v * 8 + (s[i] - '0');
                        i--;
                        out += char(v);
                    } else {
                        fail(std::string("unknown escape \\") + s[i]);
                    }
            }
        }
        return out;
    }

    // The header is the entry with an empty msgctxt and msgid; its msgstr is kept verbatim and its
    // Language line parsed. An entry that never had a msgid, such as comments alone, is dropped;
    // the state is reset either way.
    void finish() {
        if (inEntry && haveId) {
            if (isHeader) {
                catalog.header = entry.translation;
                std::istringstream in(entry.translation);
                for (std::string l; std::getline(in, l);)
                    if (l.rfind("Language:", 0) == 0) {
                        // 9 is the length of "Language:"; leading spaces are then trimmed, so
                        // "Language: de" gives "de".
                        catalog.language = l.substr(9);
                        catalog.language.erase(0, catalog.language.find_first_not_of(' '));
                    }
            } else {
                catalog.entries.push_back(std::move(entry));
            }
        }
        entry = CatalogEntry();
        inEntry = haveId = haveMsgstr = isHeader = false;
        field = nullptr;
    }

    // A keyword line (after "#~ " for an obsolete entry).
    void keyword(std::string_view line, bool obsolete) {
        // The keyword must be followed by a space, tab or quote, so "msgid" does not match
        // "msgid_plural" and "msgstr" does not match "msgstr[0]".
        auto starts = [&](std::string_view k) {
            return line.substr(0, k.size()) == k && line.size() > k.size() &&
                   (line[k.size()] == ' ' || line[k.size()] == '\t' || line[k.size()] == '"');
        };
        if (starts("msgctxt") || starts("msgid")) {
            // A msgctxt or msgid after a msgstr begins the next entry; if comments came first,
            // they already finished the old entry.
            if (haveMsgstr) finish();
            inEntry = true;
            entry.obsolete = obsolete;
        }
        if (starts("msgctxt")) {
            entry.id = unquote(line.substr(7));
            field = &entry.id;
        } else if (starts("msgid_plural")) {
            ignored = unquote(line.substr(12));
            field = &ignored;
        } else if (starts("msgid")) {
            entry.text = unquote(line.substr(5));
            haveId = true;
            isHeader = entry.text.empty() && entry.id.empty();
            field = &entry.text;
        } else if (starts("msgstr[0]") || starts("msgstr")) {
            if (!haveId) fail("msgstr without msgid");
            // Only the first plural form is kept as the translation.
            bool plural = starts("msgstr[0]");
            entry.translation = unquote(line.substr(plural ? 9 : 6));
            entry.translationLine = lineNo;
            haveMsgstr = true;
            field = &entry.translation;
        } else if (line.substr(0, 7) == "msgstr[") {
            field = &ignored;  // other plural forms: the language has none
            ignored = unquote(line.substr(line.find(']') + 1));
        } else if (!line.empty() && line[0] == '"') {
            if (!field) fail("a string continues nothing");
            *field += unquote(line);
        } else {
            fail("not a line of a PO file");
        }
    }

    Catalog read() {
        std::istringstream in(bytes);
        for (std::string raw; std::getline(in, raw);) {
            lineNo++;
            // Lines of CRLF files lose their carriage return before anything else looks at them.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            std::string_view line = raw;
            while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
            if (line.empty()) {
                finish();
                continue;
            }
            // "#~" lines belong to obsolete entries and go through keyword parsing with the
            // obsolete mark; a "#~" with nothing after it is skipped.
            if (line.substr(0, 2) == "#~") {
                std::string_view rest = line.substr(2);
                while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
                if (!rest.empty()) keyword(rest, true);
                continue;
            }
            if (line[0] == '#') {
                if (haveMsgstr) finish();
                inEntry = true;
                char kind = line.size() > 1 ? line[1] : ' ';
                // The second character selects the kind: "#. note" has kind '.' and rest "note",
                // while "# text" has kind ' ' and keeps everything after the "#".
                std::string_view rest = line.substr(line.size() > 1 && kind != ' ' ? 2 : 1);
                while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
                if (kind == ',') {
                    std::string flags(rest);
                    // Any flags text that contains "fuzzy" sets the flag.
                    for (size_t p = 0; (p = flags.find("fuzzy", p)) != std::string::npos; p += 5) entry.fuzzy = true;
                } else if (kind == ':') {
                    std::istringstream refs{std::string(rest)};
                    for (std::string r; refs >> r;) {
                        size_t colon = r.rfind(':');
                        Reference ref{r, 0};
                        if (colon != std::string::npos) {
                            ref.file = r.substr(0, colon);
                            ref.line = std::atoi(r.c_str() + colon + 1);
                        }
                        entry.references.push_back(ref);
                    }
                } else if (kind == '.') {
                    entry.note = std::string(rest);
                } else if (kind == '|') {
                    // Only a previous msgid is kept; other "#|" lines are ignored.
                    if (rest.substr(0, 5) == "msgid") entry.previousText = unquote(rest.substr(5));
                } else {
                    entry.translatorComments.emplace_back(rest);
                }
                continue;
            }
            keyword(line, false);
        }
        finish();
        return std::move(catalog);
    }
};

// ---- CSV (RFC 4180) ----------------------------------------------------------------

const char* const kCsvColumns[] = {"id", "file", "line", "function", "text", "translation"};

// A field is quoted when it holds a comma, quote, CR or LF, or starts or ends with a space; inner
// quotes are doubled, so say "Hi" becomes "say ""Hi""" with outer quotes.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string writeCsv(const Catalog& c) {
    std::string out;
    // The header row names the columns in kCsvColumns order; records end in CRLF.
    for (const char* col : kCsvColumns) out += std::string(out.empty() ? "" : ",") + col;
    out += "\r\n";
    for (const CatalogEntry& e : c.entries) {
        if (e.obsolete) continue;
        const Reference r = e.references.empty() ? Reference{} : e.references.front();
        out += csvField(e.id) + "," + csvField(r.file) + "," + std::to_string(r.line) + "," + csvField(e.function) +
               "," + csvField(e.text) + "," + csvField(e.translation) + "\r\n";
    }
    return out;
}

// Works in two passes: first splits the bytes into records, counting lines inside quoted fields
// too, then maps fields to entries by the header row's column names.
Catalog readCsv(const std::string& bytes) {
    // Records of fields, each record with the line it starts on.
    std::vector<std::pair<int32_t, std::vector<std::string>>> records;
    int32_t line = 1;
    size_t i = 0;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) i = 3;  // spreadsheet programs often write a BOM
    while (i < bytes.size()) {
        std::vector<std::string> fields;
        int32_t start = line;
        for (;;) {
            std::string f;
            if (i < bytes.size() && bytes[i] == '"') {
                int32_t opened = line;
                for (i++;; i++) {
                    // An unclosed quote is reported at the line where it opened, not at the end of
                    // input.
                    if (i >= bytes.size()) throw CatalogError(std::to_string(opened) + ": quoted field not closed");
                    if (bytes[i] == '"') {
                        if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                            f += '"';
                            i++;
                            continue;
                        }
                        i++;
                        break;
                    }
                    if (bytes[i] == '\n') line++;
                    f += bytes[i];
                }
            } else {
                while (i < bytes.size() && bytes[i] != ',' && bytes[i] != '\n' && bytes[i] != '\r') f += bytes[i++];
            }
            fields.push_back(std::move(f));
            if (i < bytes.size() && bytes[i] == ',') {
                i++;
                continue;
            }
            // A record ends at LF or CRLF; any other character after a closing quote is an error.
            if (i < bytes.size() && bytes[i] == '\r') i++;
            if (i < bytes.size() && bytes[i] == '\n') {
                i++;
                line++;
            } else if (i < bytes.size()) {
                throw CatalogError(std::to_string(line) + ": text after a quoted field");
            }
            break;
        }
        records.emplace_back(start, std::move(fields));
    }
    if (records.empty()) throw CatalogError("1: no header row");
    std::map<std::string, size_t> column;
    // Column names are matched case-insensitively and in any order; if a name repeats, the later
    // column wins. Only id and translation must be present.
    for (size_t k = 0; k < records[0].second.size(); k++) column[lower(records[0].second[k])] = k;
    for (const char* need : {"id", "translation"})
        if (!column.count(need)) throw CatalogError(std::string("1: no column named \"") + need + "\"");
    auto get = [&](const std::vector<std::string>& f, const char* name) {
        auto it = column.find(name);
        // A row shorter than the header gives empty strings for its missing columns.
        return it != column.end() && it->second < f.size() ? f[it->second] : std::string();
    };
    Catalog c;
    for (size_t r = 1; r < records.size(); r++) {
        const auto& f = records[r].second;
        // A blank line parses as one record with one empty field and is skipped.
        if (f.size() == 1 && f[0].empty()) continue;  // a blank line
        CatalogEntry e;
        e.id = get(f, "id");
        e.text = get(f, "text");
        e.function = get(f, "function");
        e.translation = get(f, "translation");
        std::string file = get(f, "file");
        if (!file.empty()) e.references.push_back({file, std::atoi(get(f, "line").c_str())});
        // The record's first line is kept so later messages about this translation can point at
        // it.
        e.translationLine = records[r].first;
        c.entries.push_back(std::move(e));
    }
    return c;
}

// ---- JSON --------------------------------------------------------------------------

std::string writeJson(const Catalog& c) {
    // Obsolete entries are left out, as in CSV.
    Json strings = Json::array();
    for (const CatalogEntry& e : c.entries) {
        if (e.obsolete) continue;
        const Reference r = e.references.empty() ? Reference{} : e.references.front();
        strings.push_back({{"id", e.id},
                           {"file", r.file},
                           {"line", r.line},
                           {"column", e.column},
                           {"function", e.function},
                           {"note", e.note},
                           {"text", e.text},
                           {"translation", e.translation}});
    }
    Json doc = {{"language", c.language}, {"strings", strings}};
    // The strict error handler makes dump throw on text that is not valid UTF-8.
    return doc.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

// The line of the first "translation" key after the ID's string, for messages: the
// parser keeps no positions.
int32_t jsonLineOf(const std::string& bytes, const std::string& id, size_t& from) {
    // Searches from `from` for the ID as a JSON string, then for a "translation" key before the
    // next "id" key, and returns that 1-based line, or 0 when the ID is not found. Advancing
    // `from` lets repeated lookups move forward through the file.
    std::string quoted = Json(id).dump();
    size_t at = bytes.find(quoted, from);
    if (at == std::string::npos) return 0;
    size_t t = bytes.find("\"translation\"", at);
    size_t next = bytes.find("\"id\"", at + quoted.size());
    if (t != std::string::npos && (next == std::string::npos || t < next)) at = t;
    from = at;
    return int32_t(std::count(bytes.begin(), bytes.begin() + std::ptrdiff_t(at), '\n') + 1);
}

Catalog readJson(const std::string& bytes) {
    Json doc;
    try {
        doc = Json::parse(bytes);
    } catch (const Json::parse_error& e) {
        size_t at = std::min(e.byte, bytes.size());
        auto line = std::count(bytes.begin(), bytes.begin() + std::ptrdiff_t(at), '\n') + (at ? 1 : 1);
        throw CatalogError(std::to_string(line) + ": not JSON");
    }
    Catalog c;
    size_t from = 0;
    // An item may be a bare string, taken as the translation, or an object whose string fields
    // fill the entry; anything else is an error at the ID's line.
    auto add = [&](const std::string& id, const Json& item) {
        CatalogEntry e;
        e.id = id;
        if (item.is_string()) {
            e.translation = item.get<std::string>();
        } else if (item.is_object()) {
            auto text = [&](const char* k) {
                auto it = item.find(k);
                return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            e.translation = text("translation");
            e.text = text("text");
            e.function = text("function");
            if (!text("file").empty()) {
                auto l = item.find("line");
                e.references.push_back({text("file"), l != item.end() && l->is_number_integer() ? l->get<int32_t>() : 0});
            }
        } else {
            throw CatalogError(std::to_string(jsonLineOf(bytes, id, from)) + ": the translation of " + id +
                               " is not a string");
        }
        e.translationLine = jsonLineOf(bytes, id, from);
        c.entries.push_back(std::move(e));
    };
    // Accepts {"strings": [...]} as writeJson writes it, a bare array of entry objects, or an
    // object mapping each ID to its translation.
    const Json* list = &doc;
    if (doc.is_object() && doc.contains("strings")) {
        list = &doc["strings"];
        if (doc.contains("language") && doc["language"].is_string()) c.language = doc["language"].get<std::string>();
    }
    if (list->is_array()) {
        for (const Json& item : *list) {
            if (!item.is_object() || !item.contains("id") || !item["id"].is_string())
                throw CatalogError("0: every entry needs an \"id\"");
            add(item["id"].get<std::string>(), item);
        }
    } else if (list->is_object()) {
        for (auto it = list->begin(); it != list->end(); ++it) add(it.key(), it.value());
    } else {
        throw CatalogError("1: expected an object of IDs or a list of entries");
    }
    return c;
}

// ---- merging -----------------------------------------------------------------------

// 1 for equal texts, falling to 0 as the edit distance nears the longer length.
double similarity(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in one row, scaled by the longer length: "cat" against "cart" has
    // distance 1 and length 4, giving 0.75.
    if (a == b) return 1;
    size_t n = a.size(), m = b.size();
    if (!n || !m) return 0;
    std::vector<size_t> row(m + 1);
    for (size_t j = 0; j <= m; j++) row[j] = j;
    for (size_t i = 1; i <= n; i++) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= m; j++) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return 1.0 - double(row[m]) / double(std::max(n, m));
}

// The lowest similarity for a fuzzy match; 0.75 from the example above would pass.
constexpr double kFuzzyThreshold = 0.6;
// Comparing every new text with every old one costs their product: beyond this the
// search stays within each function.
constexpr size_t kWidestSearch = 1000000;

}  // namespace

std::optional<CatalogFormat> formatNamed(const std::string& name) {
    if (name == "po") return CatalogFormat::Po;
    if (name == "pot") return CatalogFormat::Pot;
    if (name == "csv") return CatalogFormat::Csv;
    if (name == "json") return CatalogFormat::Json;
    return std::nullopt;
}

std::optional<CatalogFormat> formatOfPath(const std::string& path) {
    size_t dot = path.rfind('.');
    // The dot must be in the last path component, so "v1.2/out" gives nullopt; the extension is
    // lowered, so "OUT.PO" gives Po.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    return formatNamed(lower(path.substr(dot + 1)));
}

// One entry per unit, in script and unit order, referring to the script's path and the unit's
// line.
Catalog catalogOf(const std::vector<ScriptStrings>& scripts) {
    Catalog c;
    for (const ScriptStrings& s : scripts) {
        for (const TextUnit& t : s.units) {
            CatalogEntry e;
            e.id = t.id;
            e.text = t.text;
            e.references.push_back({s.path, t.unit.at.line});
            e.column = t.unit.at.column;
            e.function = t.unit.function_name;
            e.note = noteOf(t.unit);
            c.entries.push_back(std::move(e));
        }
    }
    return c;
}

std::string writeCatalog(const Catalog& catalog, CatalogFormat format) {
    switch (format) {
        case CatalogFormat::Po: return writePo(catalog, false);
        case CatalogFormat::Pot: return writePo(catalog, true);
        case CatalogFormat::Csv: return writeCsv(catalog);
        case CatalogFormat::Json: return writeJson(catalog);
    }
    return "";
}

Catalog readCatalog(const std::string& bytes, CatalogFormat format) {
    switch (format) {
        case CatalogFormat::Po:
        case CatalogFormat::Pot: return PoReader(bytes).read();
        case CatalogFormat::Csv: return readCsv(bytes);
        case CatalogFormat::Json: return readJson(bytes);
    }
    return {};
}

// Entries come from fresh, in fresh's order; old supplies the header, the language when it has
// one, translations and translator comments. A match by ID comes first, then the closest old text
// among old entries not yet used.
Catalog mergeCatalogs(const Catalog& fresh, const Catalog& old) {
    Catalog out = fresh;
    out.header = old.header;
    out.language = old.language.empty() ? fresh.language : old.language;
    std::map<std::string, size_t> oldById;
    // emplace keeps the first index when old has the same ID twice.
    for (size_t i = 0; i < old.entries.size(); i++) oldById.emplace(old.entries[i].id, i);
    std::vector<bool> used(old.entries.size(), false);
    std::vector<CatalogEntry*> pending;
    // An exact match keeps the old entry's fuzzy mark and previous text; a fuzzy carry marks the
    // entry fuzzy and records the old text as the previous one.
    auto carry = [](CatalogEntry& e, const CatalogEntry& o, bool fuzzy) {
        e.translation = o.translation;
        e.translatorComments = o.translatorComments;
        e.fuzzy = fuzzy || o.fuzzy;
        e.previousText = fuzzy ? std::optional<std::string>(o.text) : o.previousText;
    };
    for (CatalogEntry& e : out.entries) {
        auto it = oldById.find(e.id);
        if (it == oldById.end()) {
            pending.push_back(&e);
            continue;
        }
        const CatalogEntry& o = old.entries[it->second];
        used[it->second] = true;
        // An ID whose text changed but whose old translation is empty carries nothing, yet stays
        // used, so it is neither fuzzy-matched nor kept as obsolete.
        if (o.text == e.text) carry(e, o, false);
        else if (!o.translation.empty()) carry(e, o, true);
    }
    size_t candidates = 0;
    for (size_t i = 0; i < old.entries.size(); i++) candidates += !used[i] && !old.entries[i].translation.empty();
    bool wide = pending.size() * candidates <= kWidestSearch;
    for (CatalogEntry* e : pending) {
        // A score equal to the threshold is accepted, and with >= a later equal score replaces an
        // earlier one; the 1e-9 lets an entry of the same function win a tie.
        double best = kFuzzyThreshold;
        size_t pick = old.entries.size();
        for (size_t i = 0; i < old.entries.size(); i++) {
            const CatalogEntry& o = old.entries[i];
            if (used[i] || o.translation.empty()) continue;
            if (!wide && functionOfId(o.id) != functionOfId(e->id)) continue;
            double s = similarity(o.text, e->text);
            if (functionOfId(o.id) == functionOfId(e->id)) s += 1e-9;  // ties go to the same function
            if (s >= best) {
                best = s;
                pick = i;
            }
        }
        // No old text scored high enough: the entry stays untranslated.
        if (pick == old.entries.size()) continue;
        used[pick] = true;
        carry(*e, old.entries[pick], true);
    }
    // Leftover old entries with translations are appended as obsolete, without references;
    // untranslated leftovers are dropped.
    for (size_t i = 0; i < old.entries.size(); i++) {
        if (used[i] || old.entries[i].translation.empty()) continue;
        CatalogEntry o = old.entries[i];
        o.obsolete = true;
        o.references.clear();
        out.entries.push_back(std::move(o));
    }
    return out;
}

std::optional<Catalog> readCatalogFile(const std::string& path, CatalogFormat format, std::string* error) {
    // Far beyond any game's text; a bound keeps a wrong path (a device, a disk image) out.
    constexpr size_t kLargestCatalog = size_t(1) << 30;
    try {
        return readCatalog(readWholeFile(path, kLargestCatalog), format);
    } catch (const FileError& e) {
        *error = path + ": " + e.what();
    } catch (const CatalogError& e) {
        *error = path + ":" + e.what();
    }
    return std::nullopt;
}
