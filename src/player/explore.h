// Plays a program many times with built-in answers chosen to take every branch the code
// tests them for, and reports what no run reached and which runs failed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/load.h"
#include "player/machine.h"

namespace play {

struct ExploreOptions {
    Limits limits;
    int32_t maxPaths = 2000;
    double maxSeconds = 20;
    // Bytes of the explorer's own records (paths waiting, states met, answers tried),
    // counted by the explorer rather than read from the system, so the bound stops at the
    // same path every time. Memory the system refuses stops exploring too.
    int64_t maxMemory = int64_t(256) << 20;
    int32_t maxAnswers = 64;  // answers a path may choose; later calls take the default
    Value defaultAnswer = Value::integer(0);
};

struct Failure {
    Outcome outcome = Outcome::RunError;  // RunError or StepLimit
    std::string message;
    Place at;
    std::vector<std::string> answers;  // answer lines, in call order, that lead there
};

// A loop the answers can keep going round: from its first call, every answer tried leads
// back into it, and no path from there ends.
struct EndlessLoop {
    Place at;  // the answered call where a round starts
    // Answer lines that lead to `at` and then once round the loop to `at` again; the round
    // starts at `roundFrom`.
    std::vector<std::string> answers;
    int32_t roundFrom = 0;
};

enum class Bound { None, Paths, Seconds, Memory };

struct UnreachedCode {
    int32_t from = 0, to = 0;  // code positions, `to` past the last byte
    int32_t line = 0;
};

struct ExploreReport {
    int32_t paths = 0;
    Bound stoppedAt = Bound::None;  // None: every branch found was tried
    bool byLine = false;
    std::vector<ScriptFunction> unreachedFunctions;  // by name for scripts, else "at N"
    std::vector<int32_t> unreachedLines;             // outside the unreached functions
    std::vector<UnreachedCode> unreachedCode;        // without line records
    std::vector<Failure> failures;
    std::vector<EndlessLoop> endlessLoops;
};

ExploreReport explore(const Loaded& program, const ExploreOptions& options);

}  // namespace play
