// bltin.def: pairs of tokens, a name and its parameter word, numbered in file order.
// A name "-" uses up a number. Tokens run on across line ends; a line without tokens
// where a name is expected ends the list.
#include "builtins/builtins.h"

#include <cstring>
#include <unordered_set>

#include "ground/error.h"

namespace {

// The file read as fixed-size line buffers and cut into tokens the way a C line reader
// and strtok do: a line longer than the buffer arrives in pieces, a NUL ends what the
// tokenizer sees of a piece, and the next piece is read only when the current one has no
// token left.
class TokenReader {
public:
    explicit TokenReader(std::string_view text) : text_(text) {}

    using Token = BuiltinSpelling;

    // The next token, or false. A piece without tokens gives false once; the call after
    // that reads the next piece.
    bool next(Token* t) {
        if (!haveLine_ || !scanToken(t)) {
            haveLine_ = readPiece();
            if (!haveLine_ || !scanToken(t)) {
                haveLine_ = false;
                return false;
            }
        }
        return true;
    }

private:
    static constexpr size_t kCapacity = 1024;  // the line buffer, its NUL included

    static bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

    // One piece: up to kCapacity - 1 characters or through the next line end, without it.
    bool readPiece() {
        piece_.clear();
        columns_.clear();
        size_t n = 0;
        bool any = false;
        while (n < kCapacity - 1 && pos_ < text_.size()) {
            char c = text_[pos_];
            int32_t line = line_, column = column_;
            size_t step = 1;
            if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
                c = '\n';
                step = 2;
            }
            pos_ += step;
            any = true;
            n++;
            if (c == '\n') {
                line_++;
                column_ = 1;
                break;
            }
            column_ += int32_t(step);
            piece_ += c;
            columns_.push_back(Pos{line, column});
        }
        if (!any) return false;
        // What a C string of the piece holds: up to the first NUL.
        size_t nul = piece_.find('\0');
        if (nul != std::string::npos) piece_.resize(nul);
        at_ = 0;
        return true;
    }

    bool scanToken(Token* t) {
        while (at_ < piece_.size() && isDelimiter(piece_[at_])) at_++;
        if (at_ >= piece_.size()) return false;
        size_t start = at_;
        while (at_ < piece_.size() && !isDelimiter(piece_[at_])) at_++;
        t->text.assign(piece_, start, at_ - start);
        t->line = columns_[start].line;
        t->column = columns_[start].column;
        if (at_ < piece_.size()) at_++;  // the delimiter after the token goes with it
        return true;
    }

    struct Pos {
        int32_t line, column;
    };
    std::string_view text_;
    size_t pos_ = 0;
    int32_t line_ = 1, column_ = 1;
    std::string piece_;
    std::vector<Pos> columns_;
    size_t at_ = 0;
    bool haveLine_ = false;
};

}  // namespace

[[noreturn]] static void fail(const BuiltinSpelling& at, DiagId id, const std::string& name) {
    LExcept e;
    e.id = id;
    e.line = at.line;
    e.column = at.column;
    e.endColumn = at.column > 0 ? at.column + int32_t(at.text.size()) : 0;
    if (!name.empty()) e.args.push_back(name);
    throw e;
}

// "-": no parameters; "...": any number; otherwise one v or r per parameter.
static void setParameters(BuiltinFunc& f, const BuiltinSpelling* word) {
    if (!word) return;
    f.word = word->text;
    if (word->text == "-") return;
    if (word->text == "...") {
        f.variadic = true;
        return;
    }
    for (char c : word->text)
        if (c != 'v' && c != 'r') fail(*word, DiagId::IllegalParameterType, "");
    f.params = word->text;
}

void BuiltinTableBuilder::checkName(const BuiltinSpelling& name) const {
    if (name.text == "init" || name.text == "main" || name.text == "event") fail(name, DiagId::ReservedName, name.text);
}

void BuiltinTableBuilder::add(const BuiltinSpelling& name, const BuiltinSpelling* word) {
    int32_t number = next_++;
    if (name.text == "-") return;  // a placeholder: its parameter word means nothing
    if (!names_.insert(name.text).second) fail(name, DiagId::DuplicateBuiltin, name.text);
    BuiltinFunc f;
    f.name = name.text;
    f.number = number;
    f.line = name.line;
    f.column = name.column;
    setParameters(f, word);
    table_.funcs.push_back(std::move(f));
}

BuiltinTable BuiltinTableBuilder::finish() && {
    // The names stay where they are from here on.
    for (const BuiltinFunc& f : table_.funcs) table_.byName.emplace(f.name, &f);
    return std::move(table_);
}

BuiltinTable loadBuiltinTable(std::string_view text) {
    BuiltinTableBuilder table;
    TokenReader in(text);
    BuiltinSpelling name, word;
    while (in.next(&name)) {
        table.checkName(name);  // before the parameter word is read, as it always was
        bool haveWord = in.next(&word);
        table.add(name, haveWord ? &word : nullptr);
    }
    return std::move(table).finish();
}
