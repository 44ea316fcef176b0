// Built-in answers written down: one per line, "NAME: VALUE" or "NAME(ARG, ...): VALUE",
// values as valueText writes them (12, -3, "text"); "#" starts a comment line. The same
// line form records answers in transcripts ("> " before it) and in explore reports.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vornkit/play/machine.h"

namespace play {

struct AnswersError : std::runtime_error {
    using std::runtime_error::runtime_error;  // "LINE: message"
};

struct Answer {
    std::string name;
    std::optional<std::vector<Value>> args;  // matched exactly when given
    Value value;
};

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

}  // namespace play
