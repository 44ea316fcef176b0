// Built-in answers written down: one per line, "NAME: VALUE" or "NAME(ARG, ...): VALUE",
// values as valueText writes them (12, -3, "text"); "#" starts a comment line. The same
// line form records answers in transcripts ("> " before it) and in explore reports.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/machine.h"

namespace play {

struct AnswersError : std::runtime_error {
    using std::runtime_error::runtime_error;  // "LINE: message"
};

struct Answer {
    std::string name;
    std::optional<std::vector<Value>> args;  // matched exactly when given
    Value value;
};

// A call as the player shows it: "[choose \"a\" \"b\"]".
std::string callShown(const BuiltinCall& c);

// "choose(\"a\", \"b\")", and with the answer: "choose(\"a\", \"b\"): 1"
std::string callLine(const std::string& name, const std::vector<Value>& args);
std::string answerLine(const std::string& name, const std::vector<Value>& args, const Value& value);
// One line in that form; nullopt with `why` set when it is not.
std::optional<Answer> parseAnswerLine(const std::string& line, std::string* why);

// Queues of answers by built-in name: a call takes the first unused answer for its name
// whose arguments match (an answer without arguments matches any).
class AnswerBook {
public:
    // Every non-empty line that does not start with "#"; AnswersError names a bad line.
    static AnswerBook parse(const std::string& text);
    std::optional<Value> take(const std::string& name, const std::vector<Value>& args);

private:
    std::vector<Answer> answers_;
    std::vector<bool> used_;
};

// The answers of a transcript (its "> " lines), given back in order: each call must be the
// one recorded, or the run has left the recording.
class Replay {
public:
    static Replay parse(const std::string& transcript);
    // The recorded answer, or nullopt with `why` set.
    std::optional<Value> next(const std::string& name, const std::vector<Value>& args, std::string* why);

private:
    std::vector<Answer> answers_;
    size_t next_ = 0;
};

// Who answers a built-in call whose value the code uses, in the player's order: a replayed
// transcript, then the answer book, then the person playing (in whatever front end), then a
// random choice when a seed is given, else the default. Every front end asks this, so a
// script gets the same answers in the terminal and in the browser.
class Answerer {
public:
    Answerer(std::vector<std::string> menus, Value fallback, std::optional<uint32_t> seed = std::nullopt);

    std::optional<AnswerBook> book;
    std::optional<Replay> replay;

    // The answer written down for the call. nullopt with `*stop` true (and `why` set) when
    // the run has left the replay; with `*stop` false when nothing written answers it.
    std::optional<Value> written(const BuiltinCall& c, bool* stop, std::string* why);
    // What to ask a person: the call's string arguments as a menu when the built-in is named
    // as one (the answer is the index of the choice, from 0), else a value.
    std::vector<std::string> menuChoices(const BuiltinCall& c) const;
    bool acceptsChoice(const std::vector<std::string>& choices, const Value& v) const {
        return !v.isString && v.number >= 0 && size_t(v.number) < choices.size();
    }
    // The answer when nobody gives one.
    Value automatic(const BuiltinCall& c);
    const Value& fallback() const { return fallback_; }

private:
    std::vector<std::string> menus_;
    Value fallback_;
    std::unique_ptr<std::mt19937> random_;
};

}  // namespace play
