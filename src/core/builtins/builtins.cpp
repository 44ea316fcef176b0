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

    struct Token {
        std::string text;
        int32_t line, column;
    };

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

[[noreturn]] void fail(const TokenReader::Token& at, std::string msg, const std::string& name) {
    LExcept e;
    e.kind = ErrorKind::Builtins;
    e.line = at.line;
    e.column = at.column;
    e.message = msg;
    e.token = name;
    e.text = std::move(msg);
    throw e;
}

// "-": no parameters; "...": any number; otherwise one v or r per parameter.
void setParameters(BuiltinFunc& f, const TokenReader::Token* word) {
    if (!word) return;
    f.word = word->text;
    if (word->text == "-") return;
    if (word->text == "...") {
        f.variadic = true;
        return;
    }
    for (char c : word->text)
        if (c != 'v' && c != 'r') fail(*word, "illegal parameter type", "");
    f.params = word->text;
}

}  // namespace

BuiltinTable loadBuiltinTable(std::string_view text) {
    BuiltinTable table;
    std::unordered_set<std::string> names;
    TokenReader in(text);
    TokenReader::Token name, word;
    for (int32_t number = 0; in.next(&name); number++) {
        if (name.text == "init" || name.text == "main" || name.text == "event")
            fail(name, "\"" + name.text + "\" is reserved name", name.text);
        bool haveWord = in.next(&word);
        if (name.text == "-") continue;  // a placeholder: its parameter word means nothing
        if (!names.insert(name.text).second)
            fail(name, "duplicate builtin func name\"" + printableToken(name.text.c_str()) + "\"", name.text);
        BuiltinFunc f;
        f.name = name.text;
        f.number = number;
        f.line = name.line;
        f.column = name.column;
        setParameters(f, haveWord ? &word : nullptr);
        table.funcs.push_back(std::move(f));
    }
    // The names stay where they are from here on.
    for (const BuiltinFunc& f : table.funcs) table.byName.emplace(f.name, &f);
    return table;
}
