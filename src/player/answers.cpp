/*
 * Supplies the values of built-in calls during a run from three sources. AnswerBook holds
 * "NAME(ARGS): VALUE" lines and gives each one out once, to the first call that matches it. Replay
 * takes the "> " lines of a transcript and must meet the same calls in the same order. Answerer
 * asks the replay first and otherwise the book, and automatic gives a seeded random pick or a
 * fixed fallback.
 */
#include "player/answers.h"

namespace play {

namespace {

std::string trim(const std::string& s) {
    // Only spaces, tabs and carriage returns count as blank; an all-blank string gives "".
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits at commas outside quotes.
std::vector<std::string> splitArgs(const std::string& s) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        // Inside quotes a backslash and the character after it are copied together, so an escaped
        // quote does not end the quoted part. Example: 1, "a,b", 2 gives three parts, the middle
        // one still quoted.
        if (quoted && c == '\\' && i + 1 < s.size()) {
            cur += c;
            cur += s[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            parts.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    parts.push_back(trim(cur));
    return parts;
}

}  // namespace

std::string callShown(const BuiltinCall& c) {
    std::string s = "[" + c.name;
    for (const Value& a : c.args) s += " " + valueText(a);
    return s + "]";
}

std::string callLine(const std::string& name, const std::vector<Value>& args) {
    std::string s = name;
    // A call without arguments is shown bare, as NAME, not NAME().
    if (!args.empty()) {
        s += '(';
        for (size_t i = 0; i < args.size(); i++) s += (i ? ", " : "") + valueText(args[i]);
        s += ')';
    }
    return s;
}

std::string answerLine(const std::string& name, const std::vector<Value>& args, const Value& value) {
    return callLine(name, args) + ": " + valueText(value);
}

std::optional<Answer> parseAnswerLine(const std::string& raw, std::string* why) {
    std::string line = trim(raw);
    // The value follows the last ": " outside quotes.
    size_t colon = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        // Skipping the escaped character keeps \" from toggling quoted. Example: ask("a:b"): 3
        // splits at the colon before 3, since the one inside the quotes is ignored.
        if (quoted && line[i] == '\\') {
            i++;
            continue;
        }
        if (line[i] == '"') quoted = !quoted;
        if (!quoted && line[i] == ':') colon = i;
    }
    if (colon == std::string::npos) {
        *why = "expected NAME: VALUE";
        return std::nullopt;
    }
    Answer a;
    std::string head = trim(line.substr(0, colon));
    std::optional<Value> v = parseValue(trim(line.substr(colon + 1)));
    if (!v) {
        *why = "the value is neither an integer nor a quoted string";
        return std::nullopt;
    }
    a.value = *v;
    size_t paren = head.find('(');
    a.name = trim(head.substr(0, paren));
    if (a.name.empty() || a.name.find_first_of(" \t\"") != std::string::npos) {
        *why = "expected a built-in's name";
        return std::nullopt;
    }
    // Without parentheses a.args stays empty and the answer matches any arguments; "NAME()" sets
    // an empty list, which matches only calls with none.
    if (paren != std::string::npos) {
        if (head.back() != ')') {
            *why = "the arguments have no closing parenthesis";
            return std::nullopt;
        }
        std::string inner = trim(head.substr(paren + 1, head.size() - paren - 2));
        std::vector<Value> args;
        if (!inner.empty())
            for (const std::string& part : splitArgs(inner)) {
                std::optional<Value> arg = parseValue(part);
                if (!arg) {
                    *why = "the argument " + part + " is neither an integer nor a quoted string";
                    return std::nullopt;
                }
                args.push_back(*arg);
            }
        a.args = args;
    }
    return a;
}

AnswerBook AnswerBook::parse(const std::string& text) {
    AnswerBook book;
    size_t lineNo = 0;
    // Running to at == size reads a last line that has no newline; a trailing newline only adds an
    // empty line, which is skipped. Skipped lines still count, so errors name 1-based lines of the
    // text.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(text.substr(at, end - at));
        lineNo++;
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string why;
        std::optional<Answer> a = parseAnswerLine(line, &why);
        if (!a) throw AnswersError(std::to_string(lineNo) + ": " + why);
        book.answers_.push_back(*a);
    }
    book.used_.assign(book.answers_.size(), false);
    return book;
}

std::optional<Value> AnswerBook::take(const std::string& name, const std::vector<Value>& args) {
    for (size_t i = 0; i < answers_.size(); i++) {
        const Answer& a = answers_[i];
        // The first unused answer in file order wins and is marked, so a second identical call
        // takes the next one; with none left there is no value.
        if (used_[i] || a.name != name || (a.args && *a.args != args)) continue;
        used_[i] = true;
        return a.value;
    }
    return std::nullopt;
}

Replay Replay::parse(const std::string& transcript) {
    Replay r;
    size_t lineNo = 0;
    for (size_t at = 0; at <= transcript.size();) {
        size_t end = transcript.find('\n', at);
        if (end == std::string::npos) end = transcript.size();
        std::string line = transcript.substr(at, end - at);
        lineNo++;
        at = end + 1;
        // Only lines that start exactly with "> " carry answers, so leading spaces hide a line;
        // the rest of the transcript is ignored.
        if (line.rfind("> ", 0) != 0) continue;
        std::string why;
        std::optional<Answer> a = parseAnswerLine(line.substr(2), &why);
        if (!a) throw AnswersError(std::to_string(lineNo) + ": " + why);
        r.answers_.push_back(*a);
    }
    return r;
}

std::optional<Value> Replay::next(const std::string& name, const std::vector<Value>& args, std::string* why) {
    if (next_ >= answers_.size()) {
        *why = "the replay has no answer left for " + name;
        return std::nullopt;
    }
    const Answer& a = answers_[next_];
    // A mismatch leaves next_ in place, and the message counts answers from 1.
    if (a.name != name || (a.args && *a.args != args)) {
        *why = "the run left the replay: answer " + std::to_string(next_ + 1) + " is for " +
               answerLine(a.name, a.args ? *a.args : std::vector<Value>{}, a.value) + ", the call is " + callLine(name, args);
        return std::nullopt;
    }
    next_++;
    return a.value;
}

Answerer::Answerer(std::vector<std::string> menus, Value fallback, std::optional<uint32_t> seed)
    : menus_(std::move(menus)), fallback_(std::move(fallback)) {
    if (seed) random_ = std::make_unique<std::mt19937>(*seed);
}

std::optional<Value> Answerer::written(const BuiltinCall& c, bool* stop, std::string* why) {
    *stop = false;
    // A replay takes precedence and a failed replay sets stop; a book with no answer just gives no
    // value, with stop left false.
    if (replay) {
        std::optional<Value> v = replay->next(c.name, c.args, why);
        *stop = !v;
        return v;
    }
    if (book) return book->take(c.name, c.args);
    return std::nullopt;
}

std::vector<std::string> Answerer::menuChoices(const BuiltinCall& c) const {
    std::vector<std::string> choices;
    bool menu = false;
    for (const std::string& m : menus_) menu = menu || m == c.name;
    // Only when the call's name is one of menus_; its string arguments become the choices and
    // other arguments are skipped.
    if (menu)
        for (const Value& a : c.args)
            if (a.isString) choices.push_back(a.text());
    return choices;
}

Value Answerer::automatic(const BuiltinCall& c) {
    if (!random_) return fallback_;
    size_t n = menuChoices(c).size();
    // With three choices the result is 0, 1 or 2; with none it is 0 or 1. Without a seed the
    // fallback is returned and no number is drawn.
    return Value::integer(int32_t((*random_)() % (n ? n : 2)));
}

}  // namespace play
