/*
 * Reads, writes and merges translation catalogs of script texts in three shapes: gettext PO/POT,
 * CSV and JSON. catalogOf builds a fresh Catalog from the scripts' text units, and writeCatalog
 * serialises it. readCatalog parses a file after checking that it is UTF-8, then rejects two live
 * entries with one ID. Every reader reports a problem by throwing CatalogError with a message that
 * starts with a line number, and readCatalogFile prefixes the path. mergeCatalogs carries old
 * translations into a fresh catalog by same use, then same ID, then similar text through
 * FuzzyIndex, and keeps the rest as obsolete entries.
 */
#include "strings/catalog.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "project/files.h"
#include "text/distance.h"
#include "text/string_text.h"

using Json = nlohmann::ordered_json;

namespace {

// Lowercases ASCII letters only; other bytes, including UTF-8 sequences, are left unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Describes where a text is used, prefixed by its function. The argument index is shown 1-based,
// so argument 0 reads "argument 1 of" the taker.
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
    return where + "operand";
}

// The part of an ID before its first '.', or the whole ID when it has none; the merge compares
// this with a function name.
std::string_view functionOfId(std::string_view id) { return id.substr(0, id.find('.')); }

// Every reader error goes through here, so each message starts with "line: ", which
// readCatalogFile turns into "path:line: why".
[[noreturn]] void failAt(int32_t line, const std::string& why) {
    throw CatalogError(std::to_string(line) + ": " + why);
}

// A line number as a file writes it: digits only, within int32_t.
std::optional<int32_t> lineNumber(std::string_view s) {
    // More than ten digits cannot fit int32_t, and rejecting them first keeps the int64_t sum from
    // overflowing. "2147483647" passes, while "2147483648" fails the later check.
    if (s.empty() || s.size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > INT32_MAX) return std::nullopt;
    return int32_t(n);
}

std::string_view trimmedStart(std::string_view s) {
    while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
    return s;
}

// ---- PO ----------------------------------------------------------------------------

std::string poQuote(std::string_view s) {
    // Non-printing bytes become a backslash and three octal digits; byte 0x07 gives \007, which
    // gettext reads back as the same byte.
    std::string out = "\"";
    auto octal = [&out](char c) {  // as gettext reads it: three octal digits
        out += '\\';
        for (int shift = 6; shift >= 0; shift -= 3) out += char('0' + ((uint8_t(c) >> shift) & 7));
    };
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        // A valid UTF-8 sequence is copied whole, while a lone high byte goes out as octal so the
        // file stays UTF-8.
        if (uint8_t(c) >= 0x80) {  // a byte that is not UTF-8 (from an escape) stays one, in a UTF-8 file
            size_t n = utf8At(s, i).length;
            if (n) out.append(s.substr(i, n));
            else octal(c);
            // Skips the rest of the sequence; the loop's own increment supplies the final step.
            i += n ? n - 1 : 0;
            continue;
        }
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                // DEL and the control characters without a named escape get octal.
                if (uint8_t(c) < 0x20 || c == 0x7F) octal(c);
                else out += c;
        }
    }
    return out + "\"";
}

// A string on one line, or (the header) as one line per field.
void writePoString(std::string& out, const std::string& prefix, const char* keyword, const std::string& value) {
    // A value without newlines goes on one line. Otherwise the keyword takes "" and each line
    // follows as its own quoted string ending in its newline, so "a\nb" gives "", then "a\n", then
    // "b".
    if (value.find('\n') == std::string::npos) {
        out += prefix + keyword + " " + poQuote(value) + "\n";
        return;
    }
    out += prefix + keyword + " \"\"\n";
    for (size_t start = 0; start < value.size();) {
        size_t end = value.find('\n', start);
        end = end == std::string::npos ? value.size() : end + 1;
        out += prefix + poQuote(std::string_view(value).substr(start, end - start)) + "\n";
        start = end;
    }
}

// Only Language is filled in; the other fields are left blank.
std::string defaultHeader(const std::string& language) {
    return "Project-Id-Version: \nPO-Revision-Date: \nLast-Translator: \nLanguage-Team: \nLanguage: " + language +
           "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
           "X-Generator: vornkit strings\n";
}

// templ selects POT output. That drops translations, translator comments, flags, previous texts
// and obsolete entries, and writes the default header with an empty language in place of the
// catalog's own.
std::string writePo(const Catalog& c, bool templ) {
    std::string out;
    // A header read from an existing PO keeps its own comment lines; otherwise a fixed explanation
    // is written.
    if (c.header && !templ) {
        for (const std::string& line : c.headerComments) out += line + "\n";
    } else {
        out += "# The texts of vorn scripts, for translation. The msgctxt of each entry is its ID;\n"
               "# keep every {tag} of a text in its translation, in any order.\n";
    }
    // The header is the entry with an empty msgid and no msgctxt, which is how PoReader::endEntry
    // recognises it when reading back.
    writePoString(out, "", "msgid", "");
    writePoString(out, "", "msgstr", c.header && !templ ? *c.header : defaultHeader(templ ? "" : c.language));
    for (const CatalogEntry& e : c.entries) {
        if (templ && e.obsolete) continue;
        out += "\n";
        // Obsolete entries write their keyword lines behind "#~ ", which take() reads back with
        // obsolete set.
        std::string prefix = e.obsolete ? "#~ " : "";
        if (!templ)
            for (const std::string& t : e.translatorComments) out += "#" + t + "\n";
        // Each line of a multi-line note becomes its own "#." line, matching the '\n' joins that
        // comment() makes when reading.
        for (size_t start = 0; start < e.note.size();) {
            size_t end = std::min(e.note.find('\n', start), e.note.size());
            out += "#. " + e.note.substr(start, end - start) + "\n";
            start = end + 1;
        }
        if (!e.references.empty()) {
            out += "#:";
            for (const Reference& r : e.references) out += " " + r.file + ":" + std::to_string(r.line);
            out += "\n";
        }
        if (!templ && (e.fuzzy || !e.flags.empty())) {
            // fuzzy is written first, then the other flags, comma separated: "fuzzy, c-format".
            std::string flags = e.fuzzy ? "fuzzy" : "";
            for (const std::string& f : e.flags) flags += (flags.empty() ? "" : ", ") + f;
            out += "#, " + flags + "\n";
        }
        if (e.previousText && !templ) out += "#| msgid " + poQuote(*e.previousText) + "\n";
        // msgctxt carries the ID, so an entry whose hasId is false has none.
        if (e.hasId) out += prefix + "msgctxt " + poQuote(e.id) + "\n";
        out += prefix + "msgid " + poQuote(e.text) + "\n";
        out += prefix + "msgstr " + poQuote(templ ? "" : e.translation) + "\n";
    }
    return out;
}

// gettext's PO syntax, an entry at a time: comments, then msgctxt, msgid (msgid_plural),
// msgstr (msgstr[N]), each string continued on the lines after it.
class PoReader {
public:
    // hasId starts false so that only a msgctxt line sets it.
    explicit PoReader(std::string_view bytes) : bytes_(bytes) { entry_.hasId = false; }

    Catalog read() {
        // An entry a line that starts with msgstr: room for the entries made once, rather
        // than moved as they grow; no more than the smallest entry (msgid "" msgstr "") allows.
        size_t msgstrs = bytes_.substr(0, 6) == "msgstr";
        for (size_t at = 0; (at = bytes_.find("\nmsgstr", at)) != std::string_view::npos; at += 7) msgstrs++;
        catalog_.entries.reserve(std::min(msgstrs, bytes_.size() / 19));
        // Each line is counted for error messages, stripped of trailing CRs and leading blanks,
        // and handed to take(). The final endEntry() stores the last entry when no blank line
        // follows it.
        for (size_t pos = 0; pos < bytes_.size();) {
            size_t end = std::min(bytes_.find('\n', pos), bytes_.size());
            std::string_view line = bytes_.substr(pos, end - pos);
            pos = end + 1;
            lineNo_++;
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            take(trimmedStart(line));
        }
        endEntry();
        return std::move(catalog_);
    }

private:
    // Comments means before any keyword, Context after msgctxt, Id after msgid, Plural after
    // msgid_plural and Str after a msgstr. Quoted continuation lines extend field_.
    enum class State { Comments, Context, Id, Plural, Str };

    std::string_view bytes_;
    Catalog catalog_;
    CatalogEntry entry_;
    std::vector<std::string> rawComments_;  // the entry's comment lines: the header keeps them
    State state_ = State::Comments;
    bool plural_ = false;
    // Points into entry_ or at ignored_. endEntry resets it, so a quoted line after a blank line
    // is an error.
    std::string* field_ = nullptr;          // the string continuation lines add to
    std::string* previous_ = nullptr;       // the "#|" string continuation lines add to
    std::string ignored_;
    // idLine_ is where the entry's msgctxt or msgid started, used for errors about an unfinished
    // entry. headerLine_ is the header's msgstr line, used for a second header.
    int32_t lineNo_ = 0, idLine_ = 0, headerLine_ = 0;

    [[noreturn]] void fail(const std::string& why) { failAt(lineNo_, why); }

    // Parses one C-style quoted string: named escapes, up to three octal digits, and only blanks
    // after the closing quote. Any other escape, or a missing closing quote, fails at the current
    // line.
    std::string unquote(std::string_view s) {
        s = trimmedStart(s);
        if (s.empty() || s[0] != '"') fail("a quoted string was expected");
        std::string out;
        size_t i = 1;
        for (;; i++) {
            if (i >= s.size()) fail("a string is not closed");
            char c = s[i];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i >= s.size()) fail("a string ends in a backslash");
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
                    if (s[i] >= '0' && s[i] <= '7') {
                        int v = 0, n = 0;
                        // Reads at most three octal digits, so \1018 gives byte 65 followed by
                        // '8'.
                        for (; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; n++, i++) v = v * 8 + (s[i] - '0');
                        // Steps back because the outer loop's i++ moves past the last digit.
                        i--;
                        out += char(v);
                    } else {
                        fail("unknown escape \\" + printable(s.substr(i, std::max<size_t>(utf8At(s, i).length, 1))));
                    }
            }
        }
        for (char c : s.substr(i + 1))
            if (c != ' ' && c != '\t') fail("text after the closing quote");
        return out;
    }

    // Runs at a blank line, at a comment or keyword that starts a new entry, and at end of input.
    // An entry stopped before its msgstr fails, an entry in Str is stored, and the state resets.
    void endEntry() {
        if (state_ == State::Context || state_ == State::Id || state_ == State::Plural)
            failAt(idLine_, state_ == State::Context ? "msgctxt without msgid" : "msgid without msgstr");
        if (state_ == State::Str) {
            // The header has no msgctxt, an empty msgid and is not obsolete. Its translation and
            // raw comment lines become catalog_.header and headerComments, and its "Language:"
            // line sets the language.
            if (!entry_.hasId && entry_.text.empty() && !entry_.obsolete) {
                if (catalog_.header)
                    failAt(entry_.translationLine,
                           "a second header (the first is at line " + std::to_string(headerLine_) + ")");
                headerLine_ = entry_.translationLine;
                catalog_.header = std::move(entry_.translation);
                catalog_.headerComments = std::move(rawComments_);
                std::string_view h = *catalog_.header;
                for (size_t start = 0; start < h.size();) {
                    size_t end = std::min(h.find('\n', start), h.size());
                    std::string_view l = h.substr(start, end - start);
                    // "Language: de" gives "de"; trailing blanks are kept.
                    if (l.substr(0, 9) == "Language:") catalog_.language = std::string(trimmedStart(l.substr(9)));
                    start = end + 1;
                }
            } else {
                catalog_.entries.push_back(std::move(entry_));
            }
        }
        entry_ = CatalogEntry();
        entry_.hasId = false;
        rawComments_.clear();
        state_ = State::Comments;
        plural_ = false;
        field_ = previous_ = nullptr;
    }

    // The word must be followed by a blank or a quote. So "msgid_plural" does not count as
    // "msgid", and "msgidx" matches neither.
    static bool startsWord(std::string_view line, std::string_view word) {
        return line.substr(0, word.size()) == word && line.size() > word.size() &&
               (line[word.size()] == ' ' || line[word.size()] == '\t' || line[word.size()] == '"');
    }

    void comment(std::string_view line) {
        // A comment after a msgstr begins the next entry, while one inside msgctxt or msgid is an
        // error.
        if (state_ == State::Str) endEntry();
        if (state_ != State::Comments) fail("a comment inside an entry");
        rawComments_.emplace_back(line);
        // The second character picks the kind; a lone "#" counts as a translator comment.
        char kind = line.size() > 1 ? line[1] : ' ';
        std::string_view rest = trimmedStart(line.substr(std::min<size_t>(line.size(), 2)));
        switch (kind) {
            case ',':
                // "#, fuzzy, c-format" sets fuzzy and keeps "c-format", and empty pieces are
                // dropped. The <= reads the piece after the last comma.
                for (size_t start = 0; start <= rest.size();) {
                    size_t end = std::min(rest.find(',', start), rest.size());
                    std::string_view flag = trimmedStart(rest.substr(start, end - start));
                    while (!flag.empty() && (flag.back() == ' ' || flag.back() == '\t')) flag.remove_suffix(1);
                    if (flag == "fuzzy") entry_.fuzzy = true;
                    else if (!flag.empty()) entry_.flags.emplace_back(flag);
                    start = end + 1;
                }
                break;
            case ':':
                for (size_t start = 0; start < rest.size();) {
                    size_t end = std::min(rest.find_first_of(" \t", start), rest.size());
                    std::string_view r = rest.substr(start, end - start);
                    start = end + 1;
                    if (r.empty()) continue;
                    size_t colon = r.rfind(':');
                    std::optional<int32_t> n =
                        colon == std::string_view::npos ? std::nullopt : lineNumber(r.substr(colon + 1));
                    if (n) entry_.references.push_back({std::string(r.substr(0, colon)), *n});
                    else entry_.references.push_back({std::string(r), 0});
                }
                break;
            case '.':
                if (!entry_.note.empty()) entry_.note += '\n';
                entry_.note += rest;
                break;
            case '|': previousLine(rest); break;
            // Skips the three characters of "#~|" to reach the text.
            case '~': previousLine(trimmedStart(line.substr(3))); break;  // "#~|"
            // The text after '#' is kept as is, leading blank included, so writePo can restore the
            // line exactly.
            default: entry_.translatorComments.emplace_back(line.substr(1));
        }
    }

    // "#| msgid ..." and its continuations: the text the fuzzy translation was made for.
    void previousLine(std::string_view rest) {
        // Only the msgid of a "#|" block is kept, and continuation lines then extend previousText
        // through previous_.
        if (startsWord(rest, "msgid")) {
            entry_.previousText = unquote(rest.substr(5));
            previous_ = &*entry_.previousText;
        } else if (!rest.empty() && rest[0] == '"') {
            if (!previous_) fail("a string continues nothing");
            *previous_ += unquote(rest);
        } else {
            // ignored_ also takes the other fields nobody reads.
            previous_ = &ignored_;  // "#| msgctxt", "#| msgid_plural": not kept
            size_t quote = rest.find('"');
            if (quote != std::string_view::npos) ignored_ = unquote(rest.substr(quote));
        }
    }

    // obsolete is true for lines that came after "#~". Only the entry's first msgctxt or msgid
    // sets the obsolete flag and idLine_.
    void keyword(std::string_view line, bool obsolete) {
        bool starts = startsWord(line, "msgctxt") || startsWord(line, "msgid");
        // A msgctxt or msgid after a msgstr closes the previous entry even without a blank line in
        // between.
        if (starts && state_ == State::Str) endEntry();
        if (starts && state_ == State::Comments) {
            entry_.obsolete = obsolete;
            idLine_ = lineNo_;
        }
        if (startsWord(line, "msgctxt")) {
            if (state_ != State::Comments) fail(state_ == State::Context ? "a second msgctxt" : "msgid without msgstr");
            entry_.id = unquote(line.substr(7));
            entry_.hasId = true;
            field_ = &entry_.id;
            state_ = State::Context;
        } else if (startsWord(line, "msgid_plural")) {
            if (state_ != State::Id) fail("msgid_plural without msgid");
            // The plural text is parsed so its syntax is checked, then dropped.
            ignored_ = unquote(line.substr(12));
            field_ = &ignored_;
            state_ = State::Plural;
            plural_ = true;
        } else if (startsWord(line, "msgid")) {
            if (state_ != State::Comments && state_ != State::Context) fail("msgid without msgstr");
            idLine_ = lineNo_;
            entry_.text = unquote(line.substr(5));
            field_ = &entry_.text;
            state_ = State::Id;
        } else if (startsWord(line, "msgstr")) {
            if (state_ == State::Str) fail("a second msgstr");
            if (state_ != State::Id && state_ != State::Plural) fail("msgstr without msgid");
            entry_.translation = unquote(line.substr(6));
            entry_.translationLine = lineNo_;
            field_ = &entry_.translation;
            state_ = State::Str;
        } else if (line.substr(0, 7) == "msgstr[") {
            // Plural forms: the first is the translation; the language has no others.
            size_t close = line.find(']');
            std::optional<int32_t> n =
                close == std::string_view::npos ? std::nullopt : lineNumber(line.substr(7, close - 7));
            if (!n) fail("msgstr[ without a number and ]");
            if (state_ != State::Id && state_ != State::Plural && !(state_ == State::Str && plural_))
                fail("msgstr without msgid");
            plural_ = true;
            std::string text = unquote(line.substr(close + 1));
            // The translation is msgstr[0], or else the entry's first msgstr[N] whatever N is;
            // later forms go to ignored_.
            if (*n == 0 || state_ != State::Str) {
                entry_.translation = std::move(text);
                entry_.translationLine = lineNo_;
                field_ = &entry_.translation;
            } else {
                ignored_ = std::move(text);
                field_ = &ignored_;
            }
            state_ = State::Str;
        } else if (!line.empty() && line[0] == '"') {
            // A quoted line continues the last keyword's string, joined without a separator.
            if (!field_) fail("a string continues nothing");
            *field_ += unquote(line);
        } else {
            fail("not a line of a PO file");
        }
    }

    // take() receives lines already trimmed on the left and dispatches on their first characters.
    void take(std::string_view line) {
        if (line.empty()) {
            endEntry();
        } else if (line.substr(0, 2) == "#~") {
            std::string_view rest = line.substr(2);
            if (!rest.empty() && rest[0] == '|') {  // the earlier text of an obsolete entry
                // "#~|" goes to comment(), which parses it as an obsolete entry's previous text.
                comment(line);
            } else if (!trimmedStart(rest).empty()) {
                keyword(trimmedStart(rest), true);
            }
        } else if (line[0] == '#') {
            comment(line);
        } else {
            keyword(line, false);
        }
    }
};

// ---- CSV (RFC 4180) ----------------------------------------------------------------

const char* const kCsvColumns[] = {"id", "file", "line", "function", "text", "translation"};

// Quotes a field that holds a comma, a quote, CR or LF, or that starts or ends with a space, and
// doubles each quote inside. So a"b becomes "a""b", while anything else is written bare.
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

// One record at a time: its fields and the line it starts on.
class CsvRecords {
public:
    explicit CsvRecords(std::string_view bytes) : bytes_(bytes) {
        // The BOM is skipped here because readCatalog leaves it in place for CSV.
        if (bytes_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // spreadsheet programs often write a BOM
    }

    // Returns false at end of input. Otherwise it fills fields and sets start to the record's
    // first line, and newlines inside quoted fields advance the count so later records keep
    // correct lines.
    bool next(std::vector<std::string>& fields, int32_t& start) {
        fields.clear();
        if (i_ >= bytes_.size()) return false;
        start = line_;
        for (;;) {
            std::string& f = fields.emplace_back();
            // Inside quotes a doubled quote stands for one quote, and the field ends at the next
            // lone quote.
            if (i_ < bytes_.size() && bytes_[i_] == '"') {
                int32_t opened = line_;
                for (i_++;; i_++) {
                    if (i_ >= bytes_.size()) failAt(opened, "quoted field not closed");
                    if (bytes_[i_] == '"') {
                        if (i_ + 1 < bytes_.size() && bytes_[i_ + 1] == '"') {
                            f += '"';
                            i_++;
                            continue;
                        }
                        i_++;
                        break;
                    }
                    if (bytes_[i_] == '\n') line_++;
                    f += bytes_[i_];
                }
            } else {
                // An unquoted field runs to the next comma, CR or LF, quotes included.
                size_t end = std::min(bytes_.find_first_of(",\r\n", i_), bytes_.size());
                f.assign(bytes_.substr(i_, end - i_));
                i_ = end;
            }
            if (i_ < bytes_.size() && bytes_[i_] == ',') {
                i_++;
                continue;
            }
            if (i_ < bytes_.size() && bytes_[i_] == '\r') i_++;  // CR LF, or a lone CR
            if (i_ < bytes_.size() && bytes_[i_] == '\n') i_++;
            else if (i_ < bytes_.size() && bytes_[i_ - 1] != '\r') failAt(line_, "text after a quoted field");
            line_++;
            return true;
        }
    }

private:
    std::string_view bytes_;
    size_t i_ = 0;
    int32_t line_ = 1;
};

// The header row may name the columns in any order and case, and only id and translation are
// required. A repeated column name maps to its first position.
Catalog readCsv(std::string_view bytes) {
    CsvRecords records(bytes);
    std::vector<std::string> fields;
    int32_t start = 0;
    if (!records.next(fields, start)) failAt(1, "no header row");
    std::map<std::string, size_t> column;
    for (size_t k = 0; k < fields.size(); k++) column.emplace(lower(fields[k]), k);
    for (const char* need : {"id", "translation"})
        if (!column.count(need)) failAt(1, std::string("no column named \"") + need + "\"");
    auto get = [&](const char* name) {
        auto it = column.find(name);
        // Each field is moved out once per record, and a short row gives empty strings for its
        // missing columns.
        return it != column.end() && it->second < fields.size() ? std::move(fields[it->second]) : std::string();
    };
    Catalog c;
    while (records.next(fields, start)) {
        // An empty line reads as one empty field and is skipped.
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        CatalogEntry e;
        e.id = get("id");
        e.text = get("text");
        e.function = get("function");
        e.translation = get("translation");
        std::string file = get("file");
        if (!file.empty()) e.references.push_back({std::move(file), lineNumber(get("line")).value_or(0)});
        e.translationLine = start;
        c.entries.push_back(std::move(e));
    }
    return c;
}

// ---- JSON --------------------------------------------------------------------------

std::string writeJson(const Catalog& c) {
    // Obsolete entries are left out; each object has the fields that JsonCatalogReader takes from
    // list entries.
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
    // A file name that is not UTF-8 shows as U+FFFD rather than fail the whole file.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The bytes nlohmann's parser reads, one at a time, with the line of the last one that is
// not blank: where the token an event reports ends.
struct JsonLines {
    // line counts the newlines read so far. tokenLine is the line of the last non-blank byte,
    // which after a token is where that token ended.
    int32_t line = 1;
    int32_t tokenLine = 1;
};

// An input iterator over the raw bytes for Json::sax_parse. Each increment updates the shared
// JsonLines so that events can report lines, and iterators compare by pointer only.
class JsonInput {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    JsonInput(const char* p, JsonLines* lines) : p_(p), lines_(lines) {}
    reference operator*() const { return *p_; }
    JsonInput& operator++() {
        if (*p_ == '\n') lines_->line++;
        else if (*p_ != ' ' && *p_ != '\t' && *p_ != '\r') lines_->tokenLine = lines_->line;
        ++p_;
        return *this;
    }
    bool operator==(const JsonInput& o) const { return p_ == o.p_; }
    bool operator!=(const JsonInput& o) const { return p_ != o.p_; }

private:
    const char* p_;
    JsonLines* lines_;
};

// The entries of either shape, as the parser meets them: a list of entry objects (alone or
// as "strings" of an object with a "language"), or an object of ID -> translation (or ->
// entry object), alone or as "strings". The entries of an object without "strings" are
// kept until the object ends: a "strings" found later makes them its other keys.
class JsonCatalogReader {
public:
    JsonCatalogReader(std::string_view bytes) : bytes_(bytes) {}

    Catalog read() {
        JsonLines lines;
        // lines_ points at a local that lives only during this call, which is enough because every
        // event arrives inside sax_parse.
        lines_ = &lines;
        try {
            Json::sax_parse(JsonInput(bytes_.data(), &lines), JsonInput(bytes_.data() + bytes_.size(), &lines), this);
        } catch (const Json::exception& e) {
            // Errors thrown by the parser are placed at the last token's line.
            failAt(lines.tokenLine, "not JSON: " + reason(e));
        }
        return std::move(catalog_);
    }

    // The parser's events.
    bool null() { return scalar(Scalar::Other); }
    bool boolean(bool) { return scalar(Scalar::Other); }
    bool number_integer(int64_t n) { return integer(n); }
    // Unsigned numbers above INT32_MAX count as neither a string nor a usable integer.
    bool number_unsigned(uint64_t n) { return n <= uint64_t(INT32_MAX) ? integer(int64_t(n)) : scalar(Scalar::Other); }
    bool number_float(double, const std::string&) { return scalar(Scalar::Other); }
    bool binary(Json::binary_t&) { return scalar(Scalar::Other); }
    bool string(std::string& s) {
        string_ = std::move(s);
        return scalar(Scalar::String);
    }
    bool start_object(size_t) { return open(true); }
    bool start_array(size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // While skipping, key_ keeps the key of the value being skipped.
    bool key(std::string& k) {
        if (skipDepth_ == 0) {
            key_ = std::move(k);
            keyLine_ = lines_->tokenLine;
        }
        return true;
    }
    // The parser calls this on bad input; the line counts newlines before the byte at position -
    // 1. Id 406 is nlohmann's out_of_range error for a number that does not fit.
    bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
        // The line of the last byte read: the one the parser stopped at.
        size_t end = std::min(position, bytes_.size());
        auto line = int32_t(std::count(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(end ? end - 1 : 0), '\n') + 1);
        failAt(line, (e.id == 406 ? "a number out of range: " : "not JSON: ") + reason(e));
    }

private:
    enum class Role { Top, List, Map, Entry };
    enum class Scalar { String, Integer, Other };
    struct Frame {
        Role role;
        bool tentative;  // the entries of a top object that may yet turn out to have "strings"
    };

    std::string_view bytes_;
    JsonLines* lines_ = nullptr;
    Catalog catalog_;
    // Entries of a top-level object that has no "strings" so far, kept apart until that object
    // closes.
    std::vector<CatalogEntry> tentative_;
    // The first error among the tentative entries, raised only if no "strings" key turns up.
    std::optional<std::pair<int32_t, std::string>> tentativeError_;
    bool haveStrings_ = false;
    std::vector<Frame> frames_;
    // Depth of the containers being skipped, 0 when nothing is being skipped.
    size_t skipDepth_ = 0;  // inside a value of no concern
    std::string key_, string_;
    int32_t keyLine_ = 0;
    int64_t integer_ = 0;
    // The entry object being read.
    CatalogEntry entry_;
    bool entryHasId_ = false, entryHasFile_ = false;
    // entryLine_ is where the entry object began, used for a missing-id error and as the default
    // translationLine. entryBadLine_ marks a non-string translation, and is 0 when there is none.
    int32_t entryLine_ = 0, entryBadLine_ = 0;
    std::string entryFile_;
    int32_t entryFileLine_ = 0;

    // nlohmann's message without its "[json.exception...] parse error at line 1, column 2: ".
    static std::string reason(const std::exception& e) {
        std::string_view what = e.what();
        size_t column = what.find("column ");
        // Looks for the ": " after "column N" when there is one, and otherwise after the "] " that
        // closes the exception id. "...column 2: syntax error" gives "syntax error".
        size_t colon = what.find(": ", column == std::string_view::npos ? what.find("] ") : column);
        if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
        else if (what.find("] ") != std::string_view::npos) what.remove_prefix(what.find("] ") + 2);
        return printable(what);
    }

    // Errors of tentative entries wait, and only the first is kept; every other error throws at
    // once.
    void error(int32_t line, const std::string& why, bool tentative) {
        if (!tentative) failAt(line, why);
        if (!tentativeError_) tentativeError_.emplace(line, why);
    }

    std::vector<CatalogEntry>& target(bool tentative) { return tentative ? tentative_ : catalog_.entries; }

    // Runs for each '{' and '['. It picks the new container's role from the enclosing frame and
    // key_, or starts skipping it.
    bool open(bool object) {
        if (skipDepth_) {
            skipDepth_++;
            return true;
        }
        if (frames_.empty()) {
            // A top object is tentative because "strings" may come after its other keys; a top
            // array is a list of entries.
            frames_.push_back({object ? Role::Top : Role::List, object});
            return true;
        }
        Frame f = frames_.back();
        // "strings" under the top object settles the shape: the object's other keys, earlier or
        // later, are dropped at close().
        if (f.role == Role::Top && key_ == "strings") {
            haveStrings_ = true;
            frames_.push_back({object ? Role::Map : Role::List, false});
        } else if ((f.role == Role::Top || f.role == Role::Map || f.role == Role::List) && object &&
                   !(f.role == Role::Top && key_ == "language")) {
            entry_ = CatalogEntry();
            entryHasId_ = f.role != Role::List;
            if (entryHasId_) entry_.id = key_;
            entryHasFile_ = false;
            entryBadLine_ = 0;
            entryLine_ = f.role == Role::List ? lines_->tokenLine : keyLine_;
            frames_.push_back({Role::Entry, f.tentative});
        } else if (f.role == Role::List) {
            failAt(lines_->tokenLine, "an entry of the list is not an object with an \"id\"");
        } else if (f.role == Role::Map || (f.role == Role::Top && key_ != "language")) {
            error(keyLine_, "the translation of " + printable(key_) + " is not a string", f.tentative);
            skipDepth_ = 1;
        } else {
            // Containers inside an entry are skipped, and one under "translation" is remembered so
            // it can be reported at close().
            if (f.role == Role::Entry && key_ == "translation") entryBadLine_ = keyLine_;
            skipDepth_ = 1;  // a field of an entry, or a language, that holds more than a value
        }
        return true;
    }

    // Runs for each '}' and ']'; while skipping, it only unwinds the skip depth.
    bool close() {
        if (skipDepth_) {
            skipDepth_--;
            return true;
        }
        Frame f = frames_.back();
        frames_.pop_back();
        if (f.role == Role::Entry) {
            // List entries need an "id" field, whereas map entries took theirs from the key.
            if (!entryHasId_) failAt(entryLine_, "an entry without an \"id\"");
            if (entryBadLine_)
                error(entryBadLine_, "the translation of " + printable(entry_.id) + " is not a string", f.tentative);
            // An entry without a translation field is placed at the entry's own start line.
            if (!entry_.translationLine) entry_.translationLine = entryLine_;
            if (entryHasFile_) entry_.references.push_back({std::move(entryFile_), entryFileLine_});
            target(f.tentative).push_back(std::move(entry_));
        } else if (f.role == Role::Top) {
            // With no "strings", the top object's keys were the entries: its postponed error is
            // raised now, or its entries become the catalog. With "strings", both are discarded.
            if (!haveStrings_) {
                if (tentativeError_) failAt(tentativeError_->first, tentativeError_->second);
                catalog_.entries = std::move(tentative_);
            }
            tentative_.clear();
        }
        return true;
    }

    bool integer(int64_t n) {
        integer_ = n;
        // Integers outside int32_t are handled like any other non-integer value.
        return scalar(n >= INT32_MIN && n <= INT32_MAX ? Scalar::Integer : Scalar::Other);
    }

    // Handles strings, numbers, booleans and null according to the enclosing frame. A lone scalar
    // document or a list element fails, and the top's "language" sets the language if it is a
    // string. Under an ID key a string is a translation, and inside an entry the value is a field.
    bool scalar(Scalar kind) {
        if (skipDepth_) return true;
        if (frames_.empty()) failAt(lines_->tokenLine, "expected an object of IDs or a list of entries");
        Frame f = frames_.back();
        int32_t line = lines_->tokenLine;
        switch (f.role) {
            // failAt throws, so control never falls through into the next case.
            case Role::List: failAt(line, "an entry of the list is not an object with an \"id\"");
            case Role::Top:
                if (key_ == "language") {
                    if (kind == Scalar::String) catalog_.language = std::move(string_);
                    return true;
                }
                if (key_ == "strings") failAt(line, "\"strings\" is neither an object of IDs nor a list of entries");
                // Any other key of the top object is an ID and is handled as in a map.
                [[fallthrough]];
            case Role::Map:
                if (kind != Scalar::String) {
                    error(keyLine_, "the translation of " + printable(key_) + " is not a string", f.tentative);
                    return true;
                }
                {
                    CatalogEntry e;
                    e.id = key_;
                    e.translation = std::move(string_);
                    e.translationLine = keyLine_;
                    target(f.tentative).push_back(std::move(e));
                }
                return true;
            case Role::Entry: entryField(kind, line); return true;
        }
        return true;
    }

    // Unknown keys and values of the wrong kind are ignored, except a non-string translation,
    // which close() reports.
    void entryField(Scalar kind, int32_t line) {
        const std::string& k = key_;
        if (k == "translation") {
            if (kind != Scalar::String) entryBadLine_ = keyLine_;
            else entry_.translation = std::move(string_);
            // translationLine is set even when the translation is not a string.
            entry_.translationLine = line;
        } else if (kind == Scalar::Integer) {
            if (k == "line") entryFileLine_ = int32_t(integer_);
            else if (k == "column") entry_.column = int32_t(integer_);
        } else if (kind == Scalar::String) {
            // "id" is read only for list entries, since in a map the key already gave the ID.
            // frames_ ends with this entry, so the frame before it is its container.
            if (k == "id" && frames_.size() > 1 && frames_[frames_.size() - 2].role == Role::List) {
                entry_.id = std::move(string_);
                entryHasId_ = true;
            } else if (k == "text") {
                entry_.text = std::move(string_);
            } else if (k == "function") {
                entry_.function = std::move(string_);
            } else if (k == "note") {
                entry_.note = std::move(string_);
            } else if (k == "file") {
                entryFile_ = std::move(string_);
                // An empty file name adds no reference.
                entryHasFile_ = !entryFile_.empty();
            }
        }
    }
};

// ---- checks on every file read -----------------------------------------------------

void requireUtf8(std::string_view bytes) {
    // ASCII bytes pass one at a time, and a high byte must begin a sequence that utf8At accepts.
    // Otherwise the error's line is the number of newlines before that byte, plus one.
    for (size_t i = 0; i < bytes.size();) {
        if (uint8_t(bytes[i]) < 0x80) {
            i++;
            continue;
        }
        size_t n = utf8At(bytes, i).length;
        if (!n) {
            auto line = std::count(bytes.begin(), bytes.begin() + std::ptrdiff_t(i), '\n') + 1;
            failAt(int32_t(line), "not UTF-8 (a byte " + printable(bytes.substr(i, 1)) + "): save the file as UTF-8");
        }
        i += n;
    }
}

// Two entries in use with one ID: which one a build took would be chance.
void requireUniqueIds(const Catalog& c) {
    // Collects live entries with a non-empty ID. Stable sorting by ID keeps equal IDs in file
    // order, so each duplicate sits right after its earlier twin.
    std::vector<uint32_t> order;
    for (size_t i = 0; i < c.entries.size(); i++)
        if (!c.entries[i].obsolete && c.entries[i].hasId && !c.entries[i].id.empty()) order.push_back(uint32_t(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return c.entries[a].id < c.entries[b].id; });
    const CatalogEntry* first = nullptr;
    const CatalogEntry* second = nullptr;
    for (size_t k = 1; k < order.size(); k++) {
        const CatalogEntry& a = c.entries[order[k - 1]];
        const CatalogEntry& b = c.entries[order[k]];
        // The pair whose later entry comes first in the file is reported. With IDs a, b, a, b at
        // indices 0 to 3, the error is at entry 2, "also at" entry 0.
        if (a.id == b.id && (!second || order[k] < uint32_t(second - c.entries.data()))) {
            first = &a;
            second = &b;
        }
    }
    if (second)
        failAt(second->translationLine, "duplicate ID " + printable(second->id) + " (also at line " +
                                            std::to_string(first->translationLine) + ")");
}

// ---- merging -----------------------------------------------------------------------

constexpr double kFuzzyThreshold = 0.6;

// Old translations a changed text can take, found by the three-byte pieces its text shares
// with theirs: only the few that share the most are compared in full, so that a change of
// thousands of texts costs about as much per text as a change of one.
class FuzzyIndex {
public:
    // The lists of the entries each piece is in, one after another in one vector (counted
    // first, then filled): a list per piece would cost more than the entries themselves.
    FuzzyIndex(const std::vector<CatalogEntry>& entries, std::vector<bool>& used) : entries_(entries), used_(used) {
        // One count per old entry; closest uses it as scratch and zeroes what it touches.
        counts_.resize(entries.size());
        // Feeds each piece of each unused old entry with a translation to take. It runs twice,
        // once to count and once to fill, so both passes see the same pieces.
        auto each = [&](auto take) {
            for (size_t i = 0; i < entries.size(); i++)
                if (!used[i] && !entries[i].translation.empty())
                    for (uint32_t g : gramsOf(entries[i].text)) take(g, uint32_t(i));
        };
        std::vector<uint32_t> sizes;
        each([&](uint32_t g, uint32_t) {
            // A new piece gets the next list number, and sizes counts the entries that have it.
            auto [it, added] = slots_.emplace(g, uint32_t(sizes.size()));
            if (added) sizes.push_back(0);
            sizes[it->second]++;
        });
        starts_.assign(sizes.size() + 1, 0);
        // Prefix sums give list k the range [starts_[k], starts_[k+1]) of postings_, so sizes 3,
        // 1, 2 give starts 0, 3, 4, 6.
        for (size_t k = 0; k < sizes.size(); k++) starts_[k + 1] = starts_[k] + sizes[k];
        postings_.resize(starts_.back());
        std::vector<size_t> fill(starts_.begin(), starts_.end() - 1);
        // fill advances within each list, so postings stay in entry order.
        each([&](uint32_t g, uint32_t i) { postings_[fill[slots_[g]]++] = i; });
    }

    // The unused old entry whose text is most like `text` (ties: the same function, then the
    // earlier entry), if one is alike enough.
    std::optional<size_t> closest(const std::string& text, std::string_view function) {
        std::vector<std::pair<size_t, size_t>> lists;  // [from, to) of postings_
        // Pieces that no indexed entry has are ignored.
        for (uint32_t g : gramsOf(text)) {
            auto it = slots_.find(g);
            if (it != slots_.end()) lists.emplace_back(starts_[it->second], starts_[it->second + 1]);
        }
        // The rarest pieces first: they tell texts apart; the commonest may be skipped.
        std::sort(lists.begin(), lists.end(),
                  [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
        std::vector<uint32_t> touched;
        size_t scanned = 0;
        for (auto [from, to] : lists) {
            // The budget is checked before each list, so the list that crosses 8192 is still read
            // whole.
            if (scanned >= kScanBudget) break;
            scanned += to - from;
            for (size_t k = from; k < to; k++) {
                uint32_t i = postings_[k];
                // used_ is the merge's own vector, so entries taken after this index was built are
                // skipped here.
                if (used_[i]) continue;
                // counts_ ends up holding how many of the text's pieces each old entry shares, and
                // touched records each entry the first time it is seen.
                if (!counts_[i]++) touched.push_back(i);
            }
        }
        auto sameFunction = [&](uint32_t i) { return functionOfId(entries_[i].id) == function; };
        auto rank = [&](uint32_t a, uint32_t b) {
            if (counts_[a] != counts_[b]) return counts_[a] > counts_[b];
            if (sameFunction(a) != sameFunction(b)) return sameFunction(a);
            return a < b;
        };
        // Only the 16 best-ranked candidates get a full edit distance.
        size_t keep = std::min(touched.size(), kCompared);
        std::partial_sort(touched.begin(), touched.begin() + std::ptrdiff_t(keep), touched.end(), rank);
        std::optional<size_t> pick;
        double best = kFuzzyThreshold;
        bool bestSame = false;
        for (size_t k = 0; k < keep; k++) {
            uint32_t i = touched[k];
            const std::string& other = entries_[i].text;
            size_t longer = std::max(text.size(), other.size());
            // No worse than the best so far: the first, best ranked, narrows the rest.
            auto limit = size_t(double(longer) * (1 - best) + 1e-9);
            size_t d = text::boundedDistance(text, other, limit);
            if (d > limit) continue;
            double s = 1.0 - double(d) / double(longer);
            bool same = sameFunction(i);
            // Ties prefer the same function, then the lower index. Because the first candidate at
            // exactly the threshold is accepted, 0.6 itself is enough to match.
            if (s > best || (s == best && (!pick || (same && !bestSame) || (same == bestSame && i < *pick)))) {
                best = s;
                pick = i;
                bestSame = same;
            }
        }
        // Clears the scratch counts so the next call starts from zero.
        for (uint32_t i : touched) counts_[i] = 0;
        return pick;
    }

private:
    static constexpr size_t kScanBudget = 8192;  // postings read per text
    static constexpr size_t kCompared = 16;       // texts compared in full per text

    const std::vector<CatalogEntry>& entries_;
    std::vector<bool>& used_;
    std::unordered_map<uint32_t, uint32_t> slots_;  // piece -> its list
    std::vector<size_t> starts_;                     // where each list starts in postings_
    std::vector<uint32_t> postings_;
    // Per old entry, the pieces it shares with the text being matched; all zero between calls.
    std::vector<uint32_t> counts_;

    // The distinct three-byte pieces of the text, padded at both ends so that short texts
    // have some.
    static std::vector<uint32_t> gramsOf(std::string_view text) {
        // Two NUL bytes at each end give the edges pieces of their own. "ab" yields four: NUL NUL
        // a, NUL a b, a b NUL, and b NUL NUL, each packed into the low 24 bits.
        std::string padded = std::string(2, '\0') + std::string(text) + std::string(2, '\0');
        std::vector<uint32_t> grams;
        for (size_t i = 0; i + 3 <= padded.size(); i++)
            grams.push_back(uint32_t(uint8_t(padded[i])) << 16 | uint32_t(uint8_t(padded[i + 1])) << 8 |
                            uint8_t(padded[i + 2]));
        std::sort(grams.begin(), grams.end());
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
        return grams;
    }
};

// What identifies a use of a text: its file, function and text, and which such use in
// the function it is.
struct UseKey {
    // Views into the entries' strings, so a key is valid only while those entries stay unchanged.
    std::string_view file, function, text;
    uint32_t occurrence;
    bool operator<(const UseKey& o) const {
        return std::tie(file, function, text, occurrence) < std::tie(o.file, o.function, o.text, o.occurrence);
    }
};

// The keys of the entries that name a file, in their order.
std::vector<std::optional<UseKey>> useKeys(const std::vector<CatalogEntry>& entries) {
    std::vector<std::optional<UseKey>> keys(entries.size());
    std::map<UseKey, uint32_t> seen;
    for (size_t i = 0; i < entries.size(); i++) {
        const CatalogEntry& e = entries[i];
        // Obsolete entries, entries without an ID and entries without a reference get no key.
        if (e.obsolete || !e.hasId || e.references.empty()) continue;
        UseKey k{e.references.front().file, functionOfId(e.id), e.text, 0};
        // occurrence is 0 when looked up, so seen counts uses of the same file, function and text;
        // the third such use gets 2.
        k.occurrence = seen[k]++;
        keys[i] = k;
    }
    return keys;
}

}  // namespace

// Only exact lowercase names are accepted; formatOfPath lowercases before calling.
std::optional<CatalogFormat> formatNamed(const std::string& name) {
    if (name == "po") return CatalogFormat::Po;
    if (name == "pot") return CatalogFormat::Pot;
    if (name == "csv") return CatalogFormat::Csv;
    if (name == "json") return CatalogFormat::Json;
    return std::nullopt;
}

std::optional<CatalogFormat> formatOfPath(const std::string& path) {
    size_t dot = path.rfind('.');
    // A dot followed by a later '/' belongs to a directory, so "dir.po/file" has no format, while
    // "A.PO" gives Po.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    return formatNamed(lower(path.substr(dot + 1)));
}

// One entry per text unit, in script order then unit order, each with a single reference to its
// script and line.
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

// The UTF-8 check covers the whole input before the BOM is dropped, and CSV keeps its BOM for
// CsvRecords to skip. Duplicate IDs are rejected after parsing, whatever the format.
Catalog readCatalog(const std::string& bytes, CatalogFormat format) {
    std::string_view text = bytes;
    requireUtf8(text);
    if (format != CatalogFormat::Csv && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Catalog c;
    switch (format) {
        case CatalogFormat::Po:
        case CatalogFormat::Pot: c = PoReader(text).read(); break;
        case CatalogFormat::Csv: c = readCsv(text); break;
        case CatalogFormat::Json: c = JsonCatalogReader(text).read(); break;
    }
    requireUniqueIds(c);
    return c;
}

// fresh supplies the entries and their order. old supplies the header, the language when it has
// one, and the translations, carried in three passes, each over what the last left.
Catalog mergeCatalogs(Catalog fresh, Catalog old) {
    Catalog out = std::move(fresh);
    out.header = old.header;
    out.headerComments = old.headerComments;
    out.language = old.language.empty() ? fresh.language : old.language;
    std::vector<bool> used(old.entries.size(), false);
    // Copies the translation along with its comments and flags. A fuzzy carry marks the entry
    // fuzzy and records the old text as previousText, while an exact carry keeps the old entry's
    // own fuzzy flag and previousText.
    auto carry = [](CatalogEntry& e, const CatalogEntry& o, bool fuzzy) {
        e.translation = o.translation;
        e.translatorComments = o.translatorComments;
        e.flags = o.flags;
        e.fuzzy = fuzzy || o.fuzzy;
        e.previousText = fuzzy ? std::optional<std::string>(o.text) : o.previousText;
    };
    std::vector<bool> done(out.entries.size(), false);

    // First the same use of the same text.
    std::vector<std::optional<UseKey>> oldKeys = useKeys(old.entries), newKeys = useKeys(out.entries);
    std::map<UseKey, size_t> oldByUse;
    for (size_t i = 0; i < old.entries.size(); i++)
        if (oldKeys[i]) oldByUse.emplace(*oldKeys[i], i);
    // A matching use key means the same file, function, text and occurrence, which is an exact
    // carry.
    for (size_t k = 0; k < out.entries.size(); k++) {
        auto it = newKeys[k] ? oldByUse.find(*newKeys[k]) : oldByUse.end();
        if (it == oldByUse.end()) continue;
        used[it->second] = done[k] = true;
        carry(out.entries[k], old.entries[it->second], false);
    }
    oldByUse.clear();

    // Then the same ID.
    std::unordered_map<std::string_view, size_t> oldById;
    for (size_t i = 0; i < old.entries.size(); i++)
        if (old.entries[i].hasId && !used[i]) oldById.emplace(old.entries[i].id, i);
    std::vector<size_t> pending;
    for (size_t k = 0; k < out.entries.size(); k++) {
        if (done[k]) continue;
        CatalogEntry& e = out.entries[k];
        auto it = oldById.find(e.id);
        if (it == oldById.end() || used[it->second]) {
            pending.push_back(k);
            continue;
        }
        const CatalogEntry& o = old.entries[it->second];
        used[it->second] = true;
        // Same ID and same text is an exact carry; a changed text is a fuzzy carry if there is a
        // translation. Either way the old entry is used up, even when nothing is carried.
        if (o.text == e.text) carry(e, o, false);
        else if (!o.translation.empty()) carry(e, o, true);
    }

    // Then the closest text left.
    std::optional<FuzzyIndex> index;
    for (size_t k : pending) {
        CatalogEntry& e = out.entries[k];
        // The index is built only when some entry needs it, after the first two passes have marked
        // their entries used.
        if (!index) index.emplace(old.entries, used);
        std::optional<size_t> pick = index->closest(e.text, functionOfId(e.id));
        if (!pick) continue;
        used[*pick] = true;
        carry(e, old.entries[*pick], true);
    }
    // Destroyed before the old entries are moved below, since it refers to their texts.
    index.reset();
    size_t left = 0;
    // Counted first so that the appends below need one reservation.
    for (size_t i = 0; i < old.entries.size(); i++) left += !used[i] && !old.entries[i].translation.empty();
    out.entries.reserve(out.entries.size() + left);
    // Old translations that no new entry took stay as obsolete entries without references; old
    // entries with no translation are dropped.
    for (size_t i = 0; i < old.entries.size(); i++) {
        if (used[i] || old.entries[i].translation.empty()) continue;
        CatalogEntry o = std::move(old.entries[i]);
        o.obsolete = true;
        o.references.clear();
        out.entries.push_back(std::move(o));
    }
    return out;
}

std::optional<Catalog> readCatalogFile(const std::string& path, CatalogFormat format, std::string* error,
                                       bool* unreadable) {
    // error must point to a string, while unreadable may be null. On failure the function returns
    // nullopt with *error set, and *unreadable separates a read failure from a parse failure.
    if (unreadable) *unreadable = false;
    std::string bytes;
    try {
        bytes = readWholeFile(path, kLargestCatalog);
    } catch (const FileError& e) {
        *error = path + ": " + e.what();
        if (unreadable) *unreadable = true;
        return std::nullopt;
    }
    try {
        // CatalogError messages start with their line, so path + ":" + "12: why" reads "path:12:
        // why".
        return readCatalog(bytes, format);
    } catch (const CatalogError& e) {
        *error = path + ":" + e.what();
    } catch (const std::bad_alloc&) {
        *error = path + ": out of memory";
    }
    return std::nullopt;
}
