/*
 * Answers an editor's questions about one Analysis: completion, hover, signature help, definition,
 * references, rename, code actions, symbols, folds and semantic tokens. Two sources feed them: the
 * compiler's outline, whose functions, calls, labels, label uses, tags, blocks and tokens are
 * matched by exact compiler position, and scanTo, a light rescan of the UTF-8 text up to the
 * cursor that tells code from comment, string or tag and tracks open call parentheses. wordAt
 * finds the identifier under the cursor, resolve says what it stands for, and occurrences lists
 * where it stands; hover, definition, references and rename all go through these three. Editor
 * positions become compiler ones through Analysis::position, and back through Analysis::range.
 */
#include "analysis/features.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "analysis/fixes.h"
#include "vorn/language.h"

namespace analysis {

namespace {

using Outline = vorn::Outline;

bool samePlace(vorn::Position a, vorn::Position b) { return a.line == b.line && a.column == b.column; }
// Strictly before: the same place is not before itself.
bool before(vorn::Position a, vorn::Position b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }

Range nameRange(const Analysis& a, vorn::Position at, const std::string& name) {
    return a.range(at, int(name.size()));
}

bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An empty name or one starting with a digit is refused; the c >= 0 test also refuses bytes above
// 127 where char is signed.
bool validIdentifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0 && identChar(c); });
}

const vorn::ConstantDef* findConstant(const std::string& name) {
    for (const vorn::ConstantDef& c : vorn::kConstants)
        if (name == c.name) return &c;
    return nullptr;
}

bool isKeyword(const std::string& name) {
    for (const vorn::KeywordDef& k : vorn::kKeywords)
        if (name == k.word) return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// The text around the cursor, read as the scanner reads it: enough to know whether the
// cursor is in code, a comment, a string or a tag, and in which call's parentheses.

struct Scan {
    // The scanner's state at the end offset is what completion and signature help go by.
    enum State { Code, LineComment, BlockComment, String, Tag } state = Code;
    struct Open {
        // Empty when "(" follows no identifier, as in "x = (a, b)".
        std::string callee;  // the identifier just before "(", if any
        int commas = 0;
    };
    std::vector<Open> opens;
    // The last word of code and the one before it, cleared by any non-space punctuation.
    std::vector<std::string> words;       // the last words of code, up to two
    size_t lastWordEnd = std::string::npos;
    size_t tagStart = 0;                  // where the open tag's name begins
    std::vector<std::pair<size_t, size_t>> blockComments;  // [start, end) offsets
};

// Walks the text byte by byte up to `end`; an identifier is read whole, so one running past `end`
// sets lastWordEnd beyond it.
Scan scanTo(std::string_view s, size_t end) {
    Scan sc;
    bool afterIdent = false;
    std::string lastIdent;
    size_t commentStart = 0;
    for (size_t i = 0; i < end;) {
        char c = s[i];
        char next = i + 1 < s.size() ? s[i + 1] : '\0';
        switch (sc.state) {
        case Scan::Code:
            // A line comment runs to the newline; a block comment records its start so its full
            // span can be stored when it closes.
            if (c == '/' && next == '/') {
                sc.state = Scan::LineComment;
                i += 2;
                continue;
            }
            if (c == '/' && next == '*') {
                sc.state = Scan::BlockComment;
                commentStart = i;
                i += 2;
                continue;
            }
            if (identChar(c)) {
                size_t j = i;
                while (j < s.size() && identChar(s[j])) j++;
                std::string word(s.substr(i, j - i));
                // A run starting with a digit is a number: it is not a word and it ends
                // afterIdent.
                if (!std::isdigit(static_cast<unsigned char>(c))) {
                    sc.words.push_back(word);
                    if (sc.words.size() > 2) sc.words.erase(sc.words.begin());
                    sc.lastWordEnd = j;
                    afterIdent = true;
                    lastIdent = word;
                } else {
                    afterIdent = false;
                }
                i = j;
                continue;
            }
            // "(" takes the identifier before it as callee even across spaces ("foo (" gives foo),
            // since spaces leave afterIdent set; commas count in the innermost call; braces and
            // semicolons end a statement and drop every open call.
            if (c == '"') sc.state = Scan::String;
            else if (c == '(') sc.opens.push_back({afterIdent ? lastIdent : std::string(), 0});
            else if (c == ')' && !sc.opens.empty()) sc.opens.pop_back();
            else if (c == ',' && !sc.opens.empty()) sc.opens.back().commas++;
            else if (c == '{' || c == '}' || c == ';') sc.opens.clear();
            // Punctuation ends the words, so "goto x" keeps goto as the previous word but "goto;
            // x" does not.
            if (!std::isspace(static_cast<unsigned char>(c))) {
                afterIdent = false;
                sc.words.clear();
            }
            i++;
            continue;
        case Scan::LineComment:
            if (c == '\n') sc.state = Scan::Code;
            break;
        case Scan::BlockComment:
            if (c == '*' && next == '/') {
                sc.state = Scan::Code;
                sc.blockComments.push_back({commentStart, i + 2});
                i += 2;
                continue;
            }
            break;
        case Scan::String:
            // A backslash skips the byte after it, so \" does not close the string.
            if (c == '\\') {
                i += 2;
                continue;
            }
            // A newline ends the string as a quote does; "{" opens a tag whose name starts on the
            // next byte.
            if (c == '"' || c == '\n') sc.state = Scan::Code;
            if (c == '{') {
                sc.state = Scan::Tag;
                sc.tagStart = i + 1;
            }
            break;
        case Scan::Tag:
            // "}" returns to the string; a quote or newline inside a tag ends the string outright.
            if (c == '}') sc.state = Scan::String;
            if (c == '"' || c == '\n') sc.state = Scan::Code;
            break;
        }
        i++;
    }
    return sc;
}

// ---------------------------------------------------------------------------------------
// The name under the cursor and what it stands for

struct Word {
    std::string name;
    vorn::Position at;  // the compiler's position of its first byte
    Range range;
};

// Extends from the cursor's offset back to the line start and forward while identifier bytes go
// on, so a cursor just after a name still finds it; a run starting with a digit is a number, not a
// word.
std::optional<Word> wordAt(const Analysis& a, Pos p) {
    const std::string& s = a.text->utf8();
    size_t o = a.text->offsetOf(p);
    size_t lineStart = a.text->offsetOf({p.line, 0});
    size_t b = o, e = o;
    while (b > lineStart && identChar(s[b - 1])) b--;
    while (e < s.size() && identChar(s[e])) e++;
    if (b == e || std::isdigit(static_cast<unsigned char>(s[b]))) return std::nullopt;
    Word w;
    w.name = s.substr(b, e - b);
    w.range = {a.text->positionOf(b), a.text->positionOf(e)};
    w.at = a.position(w.range.start);
    return w;
}

struct Meaning {
    enum Kind { None, Function, Builtin, Label, Constant, Keyword } kind = None;
    std::string name;
    int function = -1;  // a label's function
};

// The function whose body holds the position, -1 if none.
int functionAt(const Outline& o, vorn::Position at) {
    for (size_t i = 0; i < o.functions.size(); i++) {
        const Outline::Function& f = o.functions[i];
        if (!before(at, f.name_at) && !before(f.body_end, at)) return int(i);
    }
    return -1;
}

// Exact outline positions win: calls, definitions, labels, then label uses, a label carrying its
// function's index so equal names in two functions stay apart. Otherwise the name alone decides,
// in order constant, keyword, script function, built-in; nothing found gives None.
Meaning resolve(const Analysis& a, const Word& w) {
    const Outline& o = a.result.outline;
    for (const Outline::Call& c : o.calls)
        if (samePlace(c.at, w.at)) return {c.builtin ? Meaning::Builtin : Meaning::Function, w.name};
    for (const Outline::Function& f : o.functions)
        if (samePlace(f.name_at, w.at)) return {Meaning::Function, w.name};
    for (const Outline::Label& l : o.labels)
        if (samePlace(l.at, w.at)) return {Meaning::Label, w.name, l.function};
    for (const Outline::LabelUse& u : o.label_uses)
        if (samePlace(u.at, w.at)) return {Meaning::Label, w.name, u.function};
    // Past the first error the outline stops: go by the name alone.
    if (findConstant(w.name)) return {Meaning::Constant, w.name};
    if (isKeyword(w.name)) return {Meaning::Keyword, w.name};
    for (const Outline::Function& f : o.functions)
        if (f.name == w.name) return {Meaning::Function, w.name};
    if (a.builtins.table && a.builtins.table->find(w.name)) return {Meaning::Builtin, w.name};
    return {};
}

const Outline::Function* findFunction(const Outline& o, const std::string& name) {
    for (const Outline::Function& f : o.functions)
        if (f.name == name) return &f;
    return nullptr;
}

// The places a symbol's name stands in the script: its definition first when it has one.
std::vector<vorn::Position> occurrences(const Analysis& a, const Meaning& sym, bool withDeclaration) {
    const Outline& o = a.result.outline;
    std::vector<vorn::Position> out;
    if (sym.kind == Meaning::Function) {
        if (withDeclaration)
            for (const Outline::Function& f : o.functions)
                if (f.name == sym.name) out.push_back(f.name_at);
        for (const Outline::Call& c : o.calls)
            if (!c.builtin && c.callee == sym.name) out.push_back(c.at);
    } else if (sym.kind == Meaning::Builtin) {
        for (const Outline::Call& c : o.calls)
            if (c.builtin && c.callee == sym.name) out.push_back(c.at);
    } else if (sym.kind == Meaning::Label) {
        if (withDeclaration)
            for (const Outline::Label& l : o.labels)
                if (l.function == sym.function && l.name == sym.name) out.push_back(l.at);
        for (const Outline::LabelUse& u : o.label_uses)
            if (u.function == sym.function && u.name == sym.name) out.push_back(u.at);
    }
    return out;
}

// A List shape "vr" reads "2 parameters: by value, by reference"; any letter but 'r' counts as by
// value.
std::string describeParams(const vorn::Builtins::Function& f) {
    if (f.params == vorn::Builtins::Params::Variadic) return "any number of values (variadic)";
    if (f.params == vorn::Builtins::Params::None) return "no parameters";
    std::string s = std::to_string(f.shape.size()) + (f.shape.size() == 1 ? " parameter: " : " parameters: ");
    for (size_t i = 0; i < f.shape.size(); i++) {
        if (i) s += ", ";
        s += f.shape[i] == 'r' ? "by reference" : "by value";
    }
    return s;
}

// "name(v, r)", "name(...)", "name()"
std::string builtinSignature(const vorn::Builtins::Function& f, std::vector<std::string>* params = nullptr) {
    std::vector<std::string> ps;
    if (f.params == vorn::Builtins::Params::Variadic) ps.push_back("...");
    if (f.params == vorn::Builtins::Params::List)
        for (char c : f.shape) ps.push_back(std::string(1, c));
    std::string s = f.name + "(";
    for (size_t i = 0; i < ps.size(); i++) s += (i ? ", " : "") + ps[i];
    if (params) *params = ps;
    return s + ")";
}

// The form a tag is written in: "{nl}", "{c=N}", "{c3=N,N,N}".
std::string tagForm(const vorn::TagDef& t) {
    std::string s = std::string("{") + t.name;
    for (int i = 0; i < t.count; i++) s += i ? ",N" : "=N";
    return s + "}";
}

// Upper-case hex, space-separated: bytes 0x02 and 0x41 become "02 41".
std::string hexBytes(const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s;
}

Hover markdown(const std::string& value, const Range& r) { return {value, r}; }

std::string builtinDocumentation(const vorn::Builtins::Function& f) {
    return "Built-in function " + std::to_string(f.number) + ", " + describeParams(f) + ".";
}

std::string lower(const std::string& s) {
    std::string out;
    for (char c : s) out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::vector<Completion> completion(const Analysis& a, Pos at) {
    // Inside a tag it offers tag names; inside a comment or string nothing; after goto, break or
    // continue the enclosing function's labels; otherwise built-ins, script functions, keywords
    // and constants.
    std::vector<Completion> items;
    size_t offset = a.text->offsetOf(at);
    Scan sc = scanTo(a.text->utf8(), offset);
    if (sc.state == Scan::Tag) {
        // Only while the name is being written: after "=" come numbers.
        std::string typed = a.text->utf8().substr(sc.tagStart, offset - sc.tagStart);
        // A byte after "=" or "," is not an identifier byte, so nothing is offered once parameters
        // begin.
        if (!std::all_of(typed.begin(), typed.end(), identChar)) return items;
        for (const vorn::TagDef& t : vorn::kTags) {
            // A tag with a count of 0 or more becomes count + 1 followed by its code (count 1
            // gives a first byte of 2); a negative count leaves the code alone.
            std::string bytes = t.count >= 0 ? std::string(1, char(t.count + 1)) + char(t.code) : std::string(1, char(t.code));
            items.push_back({t.name, CompletionKind::Tag, tagForm(t),
                             "becomes the bytes " + hexBytes(bytes) +
                                 (t.count > 0 ? " and " + std::to_string(t.count) +
                                                    (t.count == 1 ? " parameter byte" : " parameter bytes")
                                              : "")});
        }
        return items;
    }
    if (sc.state != Scan::Code) return items;

    // After goto, break or continue: the labels of the function.
    bool touching = sc.lastWordEnd == offset && !sc.words.empty();
    // When the cursor touches the last word, that word is being typed and the one before it
    // counts: "goto lo|" and "goto |" both give goto.
    std::string previous = touching ? (sc.words.size() > 1 ? sc.words[0] : "") : (sc.words.empty() ? "" : sc.words.back());
    const Outline& o = a.result.outline;
    if (previous == "goto" || previous == "break" || previous == "continue") {
        // Labels belong to the function holding the cursor; outside every function fn is -1.
        int fn = functionAt(o, a.position(at));
        for (const Outline::Label& l : o.labels)
            if (l.function == fn) items.push_back({l.name, CompletionKind::Label, "label", ""});
        return items;
    }
    if (a.builtins.table)
        for (const vorn::Builtins::Function& f : a.builtins.table->functions()) {
            // Table entries without a usable name are not offered.
            if (f.name.empty() || f.name == "-") continue;
            items.push_back({f.name, CompletionKind::Function, builtinSignature(f) + "  #" + std::to_string(f.number),
                             builtinDocumentation(f)});
        }
    for (const Outline::Function& f : o.functions)
        items.push_back({f.name, CompletionKind::Function, "script function, line " + std::to_string(f.name_at.line), ""});
    // Functions of the last version that parsed, still missing from the current outline, are
    // offered with no line.
    for (const std::string& name : a.earlierFunctions)
        if (!findFunction(o, name)) items.push_back({name, CompletionKind::Function, "script function", ""});
    // Only keywords marked inGrammar are offered.
    for (const vorn::KeywordDef& k : vorn::kKeywords)
        if (k.inGrammar) items.push_back({k.word, CompletionKind::Keyword, "", ""});
    for (const vorn::ConstantDef& c : vorn::kConstants)
        items.push_back({c.name, CompletionKind::Constant, "= " + std::to_string(c.value), ""});
    return items;
}

std::optional<Hover> hover(const Analysis& a, Pos at) {
    const Outline& o = a.result.outline;
    // A tag inside a string first: its name is not a word of the script.
    vorn::Position p = a.position(at);
    for (const Outline::Tag& t : o.tags) {
        if (t.at.line == p.line && t.at.column <= p.column && p.column < t.at.column + t.length) {
            return markdown("Tag `{" + t.name + "}` becomes the bytes `" + hexBytes(t.bytes) + "`",
                            a.range(t.at, t.length));
        }
    }
    std::optional<Word> w = wordAt(a, at);
    if (!w) return std::nullopt;
    Meaning sym = resolve(a, *w);
    switch (sym.kind) {
    case Meaning::Builtin: {
        const vorn::Builtins::Function* f = a.builtins.table ? a.builtins.table->find(sym.name) : nullptr;
        if (!f) return std::nullopt;
        return markdown("```\n" + builtinSignature(*f) + "\n```\n" + builtinDocumentation(*f), w->range);
    }
    case Meaning::Function: {
        const Outline::Function* f = findFunction(o, sym.name);
        // A name resolved as a function but with no definition in the outline.
        if (!f) return markdown("`" + sym.name + "` is not defined in this script", w->range);
        // Only calls are counted: the definition is left out.
        size_t calls = occurrences(a, sym, false).size();
        return markdown("```\n" + sym.name + "()\n```\nScript function, defined on line " +
                            std::to_string(f->name_at.line) + "; called " + std::to_string(calls) +
                            (calls == 1 ? " time." : " times."),
                        w->range);
    }
    case Meaning::Constant:
        // resolve gives Constant only after findConstant found the name, so this lookup finds it
        // again.
        return markdown("`" + sym.name + "` = " + std::to_string(findConstant(sym.name)->value), w->range);
    case Meaning::Label: {
        size_t uses = occurrences(a, sym, false).size();
        return markdown("Label `" + sym.name + "`, named by " + std::to_string(uses) + (uses == 1 ? " jump." : " jumps."),
                        w->range);
    }
    default:
        return std::nullopt;
    }
}

std::optional<Signature> signatureHelp(const Analysis& a, Pos at) {
    Scan sc = scanTo(a.text->utf8(), a.text->offsetOf(at));
    // Help comes only in code, inside an open parenthesis whose callee is a built-in.
    if (sc.state != Scan::Code || sc.opens.empty() || !a.builtins.table) return std::nullopt;
    const Scan::Open& open = sc.opens.back();
    const vorn::Builtins::Function* f = a.builtins.table->find(open.callee);
    if (!f) return std::nullopt;
    std::vector<std::string> params;
    Signature sig;
    sig.label = builtinSignature(*f, &params);
    sig.documentation = builtinDocumentation(*f);
    for (const std::string& p : params)
        sig.parameters.push_back({p, p == "r" ? "by reference" : p == "v" ? "by value" : "any number of values"});
    // Variadic calls stay on parameter 0; otherwise commas pick the parameter, held at the last:
    // "f(a, b, c" with shape "vr" has 2 commas and shows parameter 1.
    sig.activeParameter = params.empty() ? 0 : f->params == vorn::Builtins::Params::Variadic ? 0 : std::min(open.commas, int(params.size()) - 1);
    return sig;
}

std::optional<Location> definition(const Analysis& a, Pos at) {
    std::optional<Word> w = wordAt(a, at);
    if (!w) return std::nullopt;
    Meaning sym = resolve(a, *w);
    const Outline& o = a.result.outline;
    if (sym.kind == Meaning::Function) {
        const Outline::Function* f = findFunction(o, sym.name);
        // Found by name, so a call resolves to the outline's first function of that name.
        if (f) return Location{"", nameRange(a, f->name_at, f->name)};
    } else if (sym.kind == Meaning::Label) {
        for (const Outline::Label& l : o.labels)
            if (l.function == sym.function && l.name == sym.name) return Location{"", nameRange(a, l.at, l.name)};
    } else if (sym.kind == Meaning::Builtin && a.builtins.table) {
        // bltin.def is ASCII: its byte columns are the client's.
        const vorn::Builtins::Function* f = a.builtins.table->find(sym.name);
        if (f) {
            // bltin.def gives its name's 1-based line and column; the location names
            // builtins.path, not the script.
            Pos start{f->line - 1, f->column - 1};
            return Location{a.builtins.path, {start, {start.line, start.character + int(f->name.size())}}};
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Location>> references(const Analysis& a, Pos at, bool withDeclaration) {
    std::optional<Word> w = wordAt(a, at);
    if (!w) return std::nullopt;
    Meaning sym = resolve(a, *w);
    std::vector<Location> out;
    for (vorn::Position p : occurrences(a, sym, withDeclaration)) out.push_back({"", nameRange(a, p, sym.name)});
    // occurrences never lists a built-in's definition, so it is added first from bltin.def.
    if (sym.kind == Meaning::Builtin && withDeclaration) {
        if (std::optional<Location> def = definition(a, at)) out.insert(out.begin(), *def);
    }
    return out;
}

namespace {

// The symbol a rename would change, or the reason it cannot.
std::string renamable(const Analysis& a, const std::optional<Word>& w, Meaning* sym) {
    // Returns "" when the name can be renamed; *sym is set only when a word was found.
    if (!w) return "there is no name here to rename";
    *sym = resolve(a, *w);
    switch (sym->kind) {
    case Meaning::Keyword: return "\"" + sym->name + "\" is a keyword";
    case Meaning::Constant: return "\"" + sym->name + "\" is a predefined constant";
    case Meaning::Builtin: return "\"" + sym->name + "\" is a built-in function: rename it in bltin.def";
    case Meaning::None: return "\"" + sym->name + "\" is neither a function nor a label of this script";
    case Meaning::Function:
        if (sym->name == "main") return "main is where the script starts: it keeps its name";
        if (!findFunction(a.result.outline, sym->name)) return "\"" + sym->name + "\" is not defined in this script";
        break;
    default:
        break;
    }
    return "";
}

// Why the symbol may not take the name, or "".
std::string clash(const Analysis& a, const Meaning& sym, const std::string& newName) {
    // A function may not take another function's or a built-in's name or main; a label may not
    // take another label's in its function; keeping the same name passes.
    if (!validIdentifier(newName)) return "\"" + newName + "\" is not a name";
    if (isKeyword(newName)) return "\"" + newName + "\" is a keyword";
    if (findConstant(newName)) return "\"" + newName + "\" is a predefined constant";
    const Outline& o = a.result.outline;
    if (sym.kind == Meaning::Function) {
        if (newName != sym.name && findFunction(o, newName)) return "a function \"" + newName + "\" already exists";
        if (a.builtins.table && a.builtins.table->find(newName)) return "\"" + newName + "\" is a built-in function";
        if (newName == "main") return "main is where the script starts: no other function takes its name";
    } else {
        for (const Outline::Label& l : o.labels)
            if (l.function == sym.function && l.name == newName && newName != sym.name)
                return "a label \"" + newName + "\" already exists in this function";
    }
    return "";
}

}  // namespace

Answer<RenameTarget> prepareRename(const Analysis& a, Pos at) {
    std::optional<Word> w = wordAt(a, at);
    Meaning sym;
    std::string why = renamable(a, w, &sym);
    // The range offered is the word under the cursor, not the definition.
    if (!why.empty()) return Answer<RenameTarget>::refused(why);
    return {RenameTarget{w->range, sym.name}, ""};
}

Answer<std::vector<TextEdit>> rename(const Analysis& a, Pos at, const std::string& newName) {
    std::optional<Word> w = wordAt(a, at);
    Meaning sym;
    std::string why = renamable(a, w, &sym);
    if (why.empty()) why = clash(a, sym, newName);
    if (!why.empty()) return Answer<std::vector<TextEdit>>::refused(why);
    std::vector<TextEdit> edits;
    // Every occurrence, definition included, is replaced over the old name's byte length.
    for (vorn::Position p : occurrences(a, sym, true)) edits.push_back({nameRange(a, p, sym.name), newName});
    return {edits, ""};
}

std::vector<CodeAction> codeActions(const Analysis& a, Range range) {
    // Strictly later, so a diagnostic that only touches the range's edge still counts as
    // overlapping.
    auto after = [](Pos x, Pos y) { return x.line != y.line ? x.line > y.line : x.character > y.character; };
    std::vector<CodeAction> out;
    std::optional<FixFinder> finder;  // made for the first diagnostic that needs it
    for (size_t i = 0; i < a.diagnostics.size(); i++) {
        const Diagnostic& d = a.diagnostics[i];
        const vorn::Diagnostic* c = a.origin(d);
        // Only diagnostics that stand for a compiler diagnostic can have fixes.
        if (!c || after(d.range.start, range.end) || after(range.start, d.range.end)) continue;
        if (!finder) finder.emplace(FixSource{a.text->bytes(), a.result.outline, a.builtins.table.get()});
        std::vector<CodeFix> fixes = finder->fixes(*c);
        for (const CodeFix& f : fixes) {
            // The action keeps the diagnostic's index and is preferred when it is that
            // diagnostic's only fix.
            CodeAction action{a.encoding->decode(f.title), {}, i, fixes.size() == 1};
            for (const vorn::Fix& e : f.edits)
                action.edits.push_back({a.range({e.range.line, e.range.column}, e.range.end_column - e.range.column),
                                        a.encoding->decode(e.replacement)});
            out.push_back(std::move(action));
        }
    }
    return out;
}

std::vector<Symbol> documentSymbols(const Analysis& a) {
    const Outline& o = a.result.outline;
    std::vector<Symbol> out;
    for (size_t i = 0; i < o.functions.size(); i++) {
        const Outline::Function& f = o.functions[i];
        Range sel = nameRange(a, f.name_at, f.name);
        // A function spans from its name through the byte at body_end; its labels are its children
        // by function index.
        Symbol fn{f.name, SymbolKind::Function, "()", {sel.start, a.range(f.body_end, 1).end}, sel, {}};
        for (const Outline::Label& l : o.labels) {
            if (l.function != int(i)) continue;
            Range r = nameRange(a, l.at, l.name);
            fn.children.push_back({l.name, SymbolKind::Label, "label", r, r, {}});
        }
        out.push_back(std::move(fn));
    }
    return out;
}

std::vector<Symbol> workspaceSymbols(const Analysis& a, const std::string& query) {
    // Case-insensitive substring match; an empty query lists every function.
    std::string q = lower(query);
    std::vector<Symbol> out;
    for (const Outline::Function& f : a.result.outline.functions) {
        if (lower(f.name).find(q) == std::string::npos) continue;
        Range r = nameRange(a, f.name_at, f.name);
        out.push_back({f.name, SymbolKind::Function, "", r, r, {}});
    }
    return out;
}

std::vector<Fold> foldingRanges(const Analysis& a) {
    std::vector<Fold> out;
    // The closing brace stays in view: a fold ends on the line before it.
    for (const Outline::Block& b : a.result.outline.blocks)
        if (b.close.line - 1 > b.open.line) out.push_back({b.open.line - 1, b.close.line - 2, false});
    Scan sc = scanTo(a.text->utf8(), a.text->utf8().size());
    for (const auto& c : sc.blockComments) {
        Pos s = a.text->positionOf(c.first), e = a.text->positionOf(c.second);
        // Block comments fold only when they span lines, their last line included.
        if (e.line > s.line) out.push_back({s.line, e.line, true});
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Semantic tokens: what the outline knows beyond a grammar's patterns (which names are
// functions, built-ins or labels, and where tags stand in strings).

namespace {

using T = TokenType;

// Line in the high 32 bits, column in the low, so each position has its own key.
int64_t key(vorn::Position p) { return int64_t(p.line) << 32 | uint32_t(p.column); }

}  // namespace

const std::vector<std::string> kTokenTypeNames = {"keyword", "function", "variable", "number",
                                                   "string",  "macro",    "label",    "enumMember"};
const std::vector<std::string> kTokenModifierNames = {"declaration", "defaultLibrary"};

std::vector<Token> semanticTokens(const Analysis& a) {
    const Outline& o = a.result.outline;
    std::map<int64_t, std::pair<T, unsigned>> names;  // position -> type, modifiers
    // Later writes win: a label use at a call's position would replace the call's entry.
    for (const Outline::Function& f : o.functions) names[key(f.name_at)] = {T::Function, kDeclaration};
    for (const Outline::Call& c : o.calls) names[key(c.at)] = {T::Function, c.builtin ? kDefaultLibrary : 0u};
    for (const Outline::Label& l : o.labels) names[key(l.at)] = {T::Label, kDeclaration};
    for (const Outline::LabelUse& u : o.label_uses) names[key(u.at)] = {T::Label, 0u};

    std::vector<Token> out;
    auto emit = [&](vorn::Position at, int bytes, T type, unsigned mods) {
        // Nothing is emitted for a zero width or for a range collapsed by Analysis::range, such as
        // one running onto another line.
        if (bytes <= 0) return;
        Range r = a.range(at, bytes);
        int length = r.end.character - r.start.character;
        if (length <= 0) return;
        out.push_back({r.start, length, type, mods});
    };
    // The tag cursor only moves forward, shared across all string tokens.
    size_t tag = 0;
    for (const Outline::Token& t : o.tokens) {
        using K = Outline::TokenKind;
        switch (t.kind) {
        case K::Keyword: emit(t.at, t.length, T::Keyword, 0); break;
        case K::Number: emit(t.at, t.length, T::Number, 0); break;
        case K::Constant: emit(t.at, t.length, T::EnumMember, kDefaultLibrary); break;
        case K::Identifier: {
            auto found = names.find(key(t.at));
            if (found == names.end()) emit(t.at, t.length, T::Variable, 0);
            else emit(t.at, t.length, found->second.first, found->second.second);
            break;
        }
        case K::String: {
            // The string in pieces around its tags: tokens may not overlap.
            int col = t.at.column, end = t.at.column + t.length;
            while (tag < o.tags.size() && before(o.tags[tag].at, t.at)) tag++;
            // A string at column 10 of length 12 with a tag at column 14 of length 4 gives string
            // 10 to 14, macro 14 to 18, string 18 to 22.
            for (; tag < o.tags.size() && o.tags[tag].at.line == t.at.line && o.tags[tag].at.column < end; tag++) {
                const Outline::Tag& g = o.tags[tag];
                emit({t.at.line, col}, g.at.column - col, T::String, 0);
                emit(g.at, g.length, T::Macro, 0);
                col = g.at.column + g.length;
            }
            emit({t.at.line, col}, end - col, T::String, 0);
            break;
        }
        // Punctuation gets no token.
        case K::Punctuation: break;
        }
    }
    return out;
}

}  // namespace analysis
