// The player's machine: runs a module's code the way a game's runtime plausibly would,
// bounded, and tells its host what it shows and which built-ins it calls. No terminal and
// no files here: text, built-in answers and warnings go through the Host interface, so any
// front end (a terminal, a browser) can drive it. docs/player-model.md explains the model.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vorn/compiler.h"
#include "vorn/module.h"

namespace play {

// A 32-bit integer or a string. `origin` is the index (in the run) of the built-in call
// that produced the value, or -1; the explorer uses it to see what the code tests.
struct Value {
    bool isString = false;
    int32_t number = 0;
    std::shared_ptr<const std::string> str;  // set for strings; shared, as slots copy them freely
    int32_t origin = -1;

    static Value integer(int32_t n) { return Value{false, n, nullptr, -1}; }
    static Value string(std::string s) { return Value{true, 0, std::make_shared<const std::string>(std::move(s)), -1}; }
    const std::string& text() const { return *str; }  // strings only
    bool operator==(const Value& o) const {
        return isString == o.isString && (isString ? text() == o.text() : number == o.number);
    }
    bool operator<(const Value& o) const {
        if (isString != o.isString) return !isString;
        return isString ? text() < o.text() : number < o.number;
    }
};

// A built-in as the module calls it: its number, and what bltin.def says about it.
struct BuiltinInfo {
    std::string name;  // empty when no bltin.def names it
    int32_t params = -1;  // fixed count from the declaration; -1 variadic or unknown
    bool declared = false;
};

// A module made ready to run: instructions by index, jumps resolved to indexes.
struct Program {
    std::vector<vorn::Instruction> code;
    std::vector<int32_t> target;    // for jumps and calls: the index they go to
    std::vector<int32_t> lineAt;    // source line of each instruction, 0 without line records
    std::vector<bool> functionStart;  // the main entry and every call target
    std::map<int32_t, std::shared_ptr<const std::string>> strings;  // by string-area offset
    std::vector<BuiltinInfo> builtins;  // by number, as far as bltin.def goes
    bool haveBuiltins = false;
    bool hasLines = false;
    int32_t mainIndex = 0;
    int32_t stringAreaSize = 0;

    // `builtins` may be null: built-ins are then known by number only.
    static Program fromModule(const vorn::Module& m, const vorn::Builtins* builtins);
    std::string builtinName(int32_t number) const;  // "#7" when unnamed
    int32_t position(int32_t index) const;          // the code position of an index
};

// Where something happened: the code position and, with line records, the source line.
struct Place {
    int32_t position = 0;
    int32_t line = 0;
};

// A choice the model made where the compiler leaves the meaning open; reported once per
// kind and place.
struct Warning {
    std::string kind;     // short name, e.g. "string-truth"
    std::string message;  // what was assumed
    Place at;
};

struct BuiltinCall {
    int32_t number = 0;
    std::string name;          // from bltin.def, or "#N"
    std::vector<Value> args;
    bool valueUsed = false;    // FUNC: the code uses the result; VOIDFUNC: it does not
    int32_t index = 0;         // the how-manieth value-used call of the run (from 0)
    Place at;
};

class Host {
public:
    virtual ~Host() = default;
    // A PRINT (newline false) or PRINTLN (newline true) of one value.
    virtual void print(const Value& v, bool newline) = 0;
    // Every built-in call. For a call whose value is used, the answer; nullopt stops the
    // run (with stopReason()). The answer of a call whose value is unused is ignored.
    virtual std::optional<Value> builtin(const BuiltinCall& call) = 0;
    virtual std::string stopReason() { return "stopped"; }
    virtual void warning(const Warning&) {}
};

struct Limits {
    int64_t maxSteps = 1000000;  // about a tenth of a second of a runaway loop
    int32_t maxDepth = 256;      // nested script calls
};

enum class Outcome { Finished, RunError, StepLimit, Stopped, RepeatedState };

struct RunResult {
    Outcome outcome = Outcome::Finished;
    std::string message;  // for everything but Finished
    Place at;
    int64_t steps = 0;
};

// What the explorer learns from one run. The per-call records are cleared by each run;
// `executed` keeps what earlier runs set, so one observation serves many runs.
struct Observation {
    std::vector<bool> executed;                 // by instruction index
    // Per value-used call: the values the code compares its answer with for equality (a
    // condition counts as a comparison with 0 and 1), and the integers it orders it against.
    std::vector<std::set<Value>> equalTo;
    std::vector<std::set<int32_t>> orderedAgainst;
    std::vector<bool> tested;                   // per value-used call: the code tests it at all
    // Per value-used call: the answer went where tests of it cannot be read, into
    // arithmetic, an ordering of strings or a comparison with another answer.
    std::vector<bool> opaque;
    std::vector<uint64_t> stateAt;              // per value-used call: the machine's state hash
    // The answers on the stack where the run stopped at a value-used call (a state met
    // before, or the host's stop): their place on the stack and the call that gave each.
    std::vector<std::pair<int32_t, int32_t>> carried;
    // When set: a value-used call from index `stopFrom` on whose state hash it knows, or
    // that this run met before, ends the run with RepeatedState, before the call.
    std::function<bool(uint64_t)> known;
    int32_t stopFrom = 0;
};

// Runs the program from the main entry, as a call, until it returns, fails or hits a limit.
// With `observe`, records coverage, the values each built-in result is compared with, and
// state hashes.
RunResult run(const Program& p, Host& host, const Limits& limits, Observation* observe = nullptr);

// A value as the player writes it in answers and reports: 12, -3, "text" (C escapes).
std::string valueText(const Value& v);
// Parses valueText's forms back; nullopt when `s` is neither.
std::optional<Value> parseValue(const std::string& s);

}  // namespace play
