/*
 * Finds the scripts to work on, locates and caches each script's bltin.def, loads scripts, writes
 * compiler edits back into a file, and converts scripts between Shift_JIS and UTF-8. loadScript
 * reads the bytes and hands them to loadScriptText. That function takes the encoding from the
 * settings or the project cache, turns a UTF-8 file into the bytes the compiler reads through
 * readUtf8, and fetches built-ins through BuiltinsCache. withEdits maps compiler ranges back onto
 * the file's own bytes. convertScript and decodeScript check and convert whole files, reporting
 * the first place that fails.
 */
#include "project/scripts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "project/files.h"
#include "text/string_text.h"

namespace fs = std::filesystem;

namespace {

// 64 << 20 is 67,108,864 bytes, the most a bltin.def may hold.
constexpr size_t kLargestBuiltinList = size_t(64) << 20;
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// The "*.src" files below `dir` into `found`; every folder that cannot be listed is an error
// naming it, and the rest are still searched. Hidden folders and links to folders are left
// out.
void collectFolder(const fs::path& dir, std::vector<std::string>* found, std::vector<std::string>* errors) {
    std::error_code ec;
    std::vector<fs::path> folders;
    // Listing stops at the first error, which is reported for the whole folder; subfolders found
    // before the error are still searched.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code kind;
        // symlink_status does not follow links, so a link to a folder never counts as a folder
        // here. is_regular_file does follow links, so a link to a .src file is still collected.
        if (it->symlink_status(kind).type() == fs::file_type::directory) {
            if (p.filename().string()[0] != '.') folders.push_back(p);
        } else if (p.extension() == ".src" && it->is_regular_file(kind)) {
            found->push_back(p.string());
        }
    }
    // This folder's error is recorded before its subfolders are searched, so it precedes theirs.
    if (ec) errors->push_back(dir.string() + ": cannot read: " + ec.message());
    for (const fs::path& sub : folders) collectFolder(sub, found, errors);
}

}  // namespace

// An argument that is not a folder is taken as a script whatever its extension. A folder adds its
// .src files, sorted by path, after those of earlier arguments. stat follows links, so a link
// named directly as an argument is searched even though links below it are not.
std::vector<std::string> collectScripts(const std::vector<std::string>& paths, std::vector<std::string>* errors) {
    std::vector<std::string> scripts;
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            errors->push_back(path + ": cannot read: " + std::strerror(errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            scripts.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        collectFolder(path, &found, errors);
        std::sort(found.begin(), found.end());
        scripts.insert(scripts.end(), found.begin(), found.end());
    }
    return scripts;
}

// Walks from the script's folder up to the root and returns the first entry called `name` that is
// not a folder. It returns "" when nothing is found or when the absolute path cannot be made.
std::string nearestFileFor(const std::string& script, const char* name) {
    std::error_code ec;
    fs::path dir = fs::absolute(fs::path(script), ec).parent_path();
    for (fs::path d = dir; !ec; d = d.parent_path()) {
        fs::path candidate = d / name;
        // Whatever is there but a folder is the one: a FIFO, a device or a link to nothing is
        // then refused for what it is rather than passed over.
        std::error_code kind;
        fs::file_type type = fs::symlink_status(candidate, kind).type();
        if (!kind && type != fs::file_type::not_found && type != fs::file_type::directory) {
            // Named as the user would: relative to the script's folder when it is that one.
            return d == dir ? (fs::path(script).parent_path() / name).string() : candidate.string();
        }
        // A root's parent is itself, so the walk ends there: for /a/b/x.src it checks /a/b, /a and
        // /.
        if (d == d.root_path()) break;
    }
    return "";
}

std::string builtinsPathFor(const std::string& script, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::string nearest = nearestFileFor(script, "bltin.def");
    // With nothing found, a plain "bltin.def" is left to resolve against the working directory.
    return nearest.empty() ? "bltin.def" : nearest;
}

std::string readBuiltinsFile(const std::string& path) { return readRegularFile(path, kLargestBuiltinList); }

// Caches one entry per path string, failures included, so a missing or refused file is not read
// again until clear(). The lock is held through the read and the parse, so concurrent loads wait
// for each other. Callers get a copy of the entry.
BuiltinsCache::Entry BuiltinsCache::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    Entry e;
    try {
        auto table = vorn::Builtins::fromText(readBuiltinsFile(path));
        if (table->ok()) {
            e.table = table;
        } else {
            const vorn::Diagnostic& d = *table->error();
            // A refusal keeps the compiler's diagnostic as well as the "path:line:column: message"
            // text.
            e.refusal = d;
            e.error = path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
        }
    } catch (const FileError& err) {
        // This covers a missing file, one that is not a regular file, and one over the 64 MiB cap.
        e.error = path + ": " + err.what();
    }
    return entries_.emplace(path, std::move(e)).first->second;
}

void BuiltinsCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

namespace {

// Text that reads as UTF-8 with a character of two bytes or more: Shift_JIS text almost
// never does, since its lead bytes from 0x81 to 0x9F cannot start one.
bool looksUtf8(std::string_view s) {
    bool multiByte = false;
    for (size_t i = 0; i < s.size();) {
        size_t n;
        uint32_t cp = text::decodeUtf8(s, i, &n);
        // The text is rejected on any lone invalid byte and on any sequence longer than its value
        // needs, such as a two-byte form of a value below 0x80. Pure ASCII returns false because
        // it has no multi-byte character.
        if ((cp == 0xFFFD && n == 1) || (n > 1 && cp < (n == 2 ? 0x80u : n == 3 ? 0x800u : 0x10000u))) return false;
        multiByte = multiByte || n > 1;
        i += n;
    }
    return multiByte;
}

// A UTF-8 file's text (a byte order mark dropped) with its Shift_JIS bytes, and the places
// those fall short.
struct Utf8Read {
    std::shared_ptr<const text::SourceText> text;
    std::vector<SourceProblem> problems;
};
Utf8Read readUtf8(std::string utf8) {
    // The mark is dropped before the text is built; loadScriptText records separately whether it
    // was there.
    if (utf8.rfind(kByteOrderMark, 0) == 0) utf8.erase(0, std::strlen(kByteOrderMark));
    text::Encoding cp932("CP932");
    Utf8Read r{text::SourceText::fromUtf8(std::move(utf8), cp932), {}};
    const std::string& u = r.text->utf8();
    // Each stretch of text that CP932 cannot encode becomes a problem with a 1-based line and
    // column counted in UTF-8 bytes; endColumn is exclusive.
    for (const BadSequence& b : r.text->unencodable()) {
        text::Pos p = r.text->positionOf(b.offset);
        SourceProblem problem;
        problem.line = p.line + 1;
        problem.column = int32_t(b.offset - r.text->lineStart(size_t(p.line))) + 1;
        problem.endColumn = problem.column + int32_t(b.length);
        size_t n;
        uint32_t cp = text::decodeUtf8(u, b.offset, &n);
        // A lone invalid byte is reported as not UTF-8, while a valid character that CP932 lacks
        // gets noFormMessage's wording.
        if (cp == 0xFFFD && n == 1)
            problem.message = hexEscaped(u.substr(b.offset, 1)) + " is not UTF-8";
        else
            problem.message = text::noFormMessage(u, b.offset, b.length, "CP932");
        r.problems.push_back(std::move(problem));
    }
    return r;
}

}  // namespace

LoadedScript loadScript(const std::string& path, const ScriptSettings& settings, ProjectCache& cache) {
    std::string bytes;
    try {
        bytes = readWholeFile(path, settings.largest);
    } catch (const FileError& e) {
        LoadedScript s;
        s.path = path;
        // A read failure returns at once, before settings or built-ins are looked at.
        s.failed = LoadedScript::Failure::Script;
        s.failure = path + ": " + e.what();
        return s;
    }
    return loadScriptText(path, std::move(bytes), settings, cache);
}

LoadedScript loadScriptText(const std::string& path, std::string bytes, const ScriptSettings& settings,
                            ProjectCache& cache) {
    LoadedScript s;
    s.path = path;
    s.source = std::move(bytes);
    SettingsRead project = cache.settings.forScript(path);
    // A settings error stops the load before the encoding is chosen or built-ins are loaded.
    if (!project.error.empty()) {
        s.failed = LoadedScript::Failure::Settings;
        s.failure = project.error;
        return s;
    }
    // An encoding given in `settings` overrides the project's.
    s.encoding = settings.encoding.value_or(project.settings.encoding);
    if (s.encoding == SourceEncoding::Utf8) {
        s.byteOrderMark = s.source.rfind(kByteOrderMark, 0) == 0;
        Utf8Read r = readUtf8(std::move(s.source));
        s.text = std::move(r.text);
        s.problems = std::move(r.problems);
        // `source` becomes the text's encoded bytes, the ones the compiler reads, while `text`
        // keeps the UTF-8 form.
        s.source = s.text->bytes();
    }
    s.builtinsPath = builtinsPathFor(path, settings.builtins);
    s.builtins = cache.builtins.load(s.builtinsPath);
    // A built-ins failure is recorded, but the script is still returned with its text and
    // problems.
    if (!s.builtins.table) {
        s.failed = LoadedScript::Failure::Builtins;
        s.failure = s.builtins.error;
    }
    return s;
}

std::string fileBytes(const LoadedScript& script) {
    if (!script.text) return script.source;
    // The file as it is stored: raw bytes for a Shift_JIS script, and for a UTF-8 one the text
    // with its byte order mark restored.
    return (script.byteOrderMark ? kByteOrderMark : "") + script.text->utf8();
}

std::string withEdits(const LoadedScript& script, std::vector<vorn::Fix> edits) {
    // Sorting by start lets each edit be checked for overlap against just the last one kept.
    std::sort(edits.begin(), edits.end(), [](const vorn::Fix& a, const vorn::Fix& b) {
        const vorn::Range &x = a.range, &y = b.range;
        return std::tie(x.line, x.column, x.end_column) < std::tie(y.line, y.column, y.end_column);
    });
    std::string file = fileBytes(script);
    // `compiled` checks ranges against the bytes the compiler saw, and `own` places them in the
    // file's bytes.
    text::Lines compiled(script.source), own(file);
    size_t bom = script.byteOrderMark ? std::strlen(kByteOrderMark) : 0;
    SjisToUtf8 conv;
    // Each edit as [from, to) of the file and its bytes, in the order they stand.
    struct Placed {
        size_t from, to;
        std::string bytes;
    };
    std::vector<Placed> placed;
    for (const vorn::Fix& f : edits) {
        const vorn::Range& r = f.range;
        if (r.line < 1 || size_t(r.line) > compiled.count() || r.column < 1 || r.end_column < r.column ||
            size_t(r.end_column - 1) > compiled[size_t(r.line - 1)].size() || f.replacement.find('\n') != std::string::npos)
            continue;
        size_t line = size_t(r.line - 1);
        Placed p{own.start(line) + size_t(r.column - 1), own.start(line) + size_t(r.end_column - 1), f.replacement};
        if (script.text) {
            size_t start = own.start(line) + (line == 0 ? bom : 0);
            p.from = start + size_t(script.text->atByte(line, r.column - 1).utf8);
            p.to = start + size_t(script.text->atByte(line, r.end_column - 1).utf8);
            p.bytes.clear();
            // The replacement is in the compiler's encoding and is converted to UTF-8; an edit
            // that cannot be converted is skipped.
            if (!conv.append(f.replacement, p.bytes)) continue;
        }
        // An edit that starts inside the last edit kept is skipped; two edits that only touch at a
        // boundary both apply.
        if (!placed.empty() && p.from < placed.back().to) continue;
        placed.push_back(std::move(p));
    }
    // Edits are applied from the end of the file, so the offsets of earlier ones stay valid.
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) file.replace(p->from, p->to - p->from, p->bytes);
    return file;
}

std::string problemLine(const std::string& path, const SourceProblem& p) {
    return path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message;
}

namespace {

// The first literal that holds UTF-8 text, else the first character beyond ASCII of a
// script that is all UTF-8 (the tokens stop at the compiler's first error, which UTF-8 read
// as Shift_JIS soon makes: a character's last byte takes the closing quote with it).
vorn::Position firstUtf8Text(std::string_view source, const vorn::Outline& outline) {
    text::Lines lines(source);
    for (const vorn::Outline::Token& t : outline.tokens) {
        if (t.kind != vorn::Outline::TokenKind::String || t.at.line < 1 || size_t(t.at.line) > lines.count()) continue;
        std::string_view literal = lines[size_t(t.at.line - 1)].substr(size_t(t.at.column - 1), size_t(t.length));
        if (looksUtf8(literal)) return t.at;
    }
    // With no such literal, the whole source must pass looksUtf8, and the position given is that
    // of its first byte from 0x80 up.
    if (!looksUtf8(source)) return {};
    size_t first = size_t(std::find_if(source.begin(), source.end(), [](char c) { return uint8_t(c) >= 0x80; }) -
                          source.begin());
    size_t line = lines.lineOf(first);
    return {int32_t(line + 1), int32_t(first - lines.start(line) + 1)};
}

}  // namespace

std::optional<vorn::Diagnostic> utf8TextWarning(std::string_view source, const vorn::Outline& outline) {
    vorn::Position at = firstUtf8Text(source, outline);
    // A line below 1 means firstUtf8Text found nothing.
    if (at.line < 1) return std::nullopt;
    vorn::Diagnostic w;
    w.severity = vorn::Severity::Warning;
    w.kind = vorn::DiagnosticKind::Warning;
    w.code = "encoding";
    w.line = at.line;
    // The warning has zero width, placed at the first UTF-8 text found.
    w.column = w.end_column = at.column;
    w.message = "this string holds UTF-8 text, but the script is read as Shift_JIS: save it as Shift_JIS, or set "
                "encoding = \"utf-8\" under [scripts] in vorn.toml";
    return w;
}

Converted convertScript(std::string_view bytes, SourceEncoding to) {
    Converted c;
    // Converting to Shift_JIS gives the UTF-8 file's encoded bytes, or the first problem's place
    // and message. Converting the other way refuses text that is already UTF-8 and otherwise
    // decodes it as Shift_JIS.
    if (to == SourceEncoding::ShiftJis) {
        Utf8Read r = readUtf8(std::string(bytes));
        if (r.problems.empty()) {
            c.bytes = r.text->bytes();
        } else {
            c.line = r.problems.front().line;
            c.column = r.problems.front().column;
            c.error = r.problems.front().message;
        }
        return c;
    }
    if (looksUtf8(bytes)) {
        c.error = "already UTF-8";
        return c;
    }
    return decodeScript(bytes, SourceEncoding::ShiftJis);
}

Converted decodeScript(std::string_view bytes, SourceEncoding from) {
    Converted c;
    // Turns a byte offset into a 1-based line and column: offset 10 on a line starting at offset 7
    // is column 4. It captures `bytes` by reference, so UTF-8 offsets count from after a removed
    // byte order mark.
    auto failAt = [&](size_t offset, std::string message) {
        text::Lines lines(bytes);
        size_t line = lines.lineOf(offset);
        c.line = int32_t(line + 1);
        c.column = int32_t(offset - lines.start(line) + 1);
        c.error = std::move(message);
        return c;
    };
    if (from == SourceEncoding::Utf8) {
        if (bytes.rfind(kByteOrderMark, 0) == 0) bytes.remove_prefix(std::strlen(kByteOrderMark));
        // Only lone invalid bytes fail here; the output is the input itself, minus any byte order
        // mark.
        for (size_t i = 0, n; i < bytes.size(); i += n)
            if (text::decodeUtf8(bytes, i, &n) == 0xFFFD && n == 1)
                return failAt(i, hexEscaped(bytes.substr(i, 1)) + " is not UTF-8");
        c.bytes = std::string(bytes);
        return c;
    }
    // Read as Shift_JIS, UTF-8 text is mojibake that the writer would only see garbled.
    if (looksUtf8(bytes)) {
        auto first = std::find_if(bytes.begin(), bytes.end(), [](char b) { return uint8_t(b) >= 0x80; });
        return failAt(size_t(first - bytes.begin()), "the file is saved as UTF-8, not as Shift_JIS");
    }
    text::Encoding cp932("CP932");
    BadSequence bad;
    auto t = text::SourceText::fromBytes(std::string(bytes), cp932, OnBad::Fail, &bad);
    // With OnBad::Fail, no text is made and `bad` holds the offset of the first sequence that
    // fails.
    if (!t) return failAt(bad.offset, hexEscaped(bytes.substr(bad.offset, 1)) + " is not Shift_JIS");
    c.bytes = t->utf8();
    return c;
}
