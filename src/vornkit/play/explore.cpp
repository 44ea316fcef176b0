#include "vornkit/play/explore.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>

#include "output/opcodes.h"
#include "vornkit/play/answers.h"

namespace play {

namespace {

// Answers the first calls from the path, the others with the default; keeps what it gave.
class PathHost : public Host {
public:
    PathHost(const std::vector<Value>& path, const Value& fallback) : path_(path), fallback_(fallback) {}
    void print(const Value&, bool) override {}
    std::optional<Value> builtin(const BuiltinCall& call) override {
        if (!call.valueUsed) return Value::integer(0);
        Value v = size_t(call.index) < path_.size() ? path_[size_t(call.index)] : fallback_;
        given.push_back(answerLine(call.name, call.args, v));
        values.push_back(v);
        return v;
    }
    std::vector<std::string> given;
    std::vector<Value> values;

private:
    const std::vector<Value>& path_;
    const Value& fallback_;
};

// The values the code tested a result against, and one more that is none of them.
std::set<Value> tryValues(const std::set<Value>& tested) {
    std::set<Value> out = tested;
    bool anyString = false, anyInteger = false;
    int32_t top = -1;
    for (const Value& v : tested) {
        (v.isString ? anyString : anyInteger) = true;
        if (!v.isString) top = std::max(top, v.number);
    }
    if (anyInteger || !anyString) {
        if (top < INT32_MAX) out.insert(Value::integer(top + 1));
    } else {
        Value other = Value::string("");
        if (out.count(other)) other = Value::string("?");
        out.insert(other);
    }
    return out;
}

// An instruction that does something a writer wrote; the compiler's own jumps and closing
// returns may be unreachable by construction (after an endless loop, say).
bool doesWork(uint8_t op) { return op != JMP && op != JMPF && op != RET && op != RET0 && op != LINE; }

}  // namespace

ExploreReport explore(const Loaded& loaded, const ExploreOptions& o) {
    const Program& p = loaded.program;
    ExploreReport report;
    report.byLine = p.hasLines;
    std::vector<bool> executed(p.code.size(), false);
    std::set<uint64_t> seen;
    std::set<std::pair<std::string, int32_t>> failureKeys;
    std::deque<std::vector<Value>> work{{}};
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    while (!work.empty()) {
        if (report.paths >= o.maxPaths ||
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > o.maxSeconds) {
            cut = true;
            break;
        }
        std::vector<Value> path = std::move(work.front());
        work.pop_front();
        report.paths++;
        PathHost host(path, o.defaultAnswer);
        Observation obs;
        obs.stopAt = &seen;
        obs.stopFrom = int32_t(path.size());
        RunResult r = run(p, host, o.limits, &obs);
        for (size_t i = 0; i < executed.size(); i++)
            if (obs.executed[i]) executed[i] = true;
        if ((r.outcome == Outcome::RunError || r.outcome == Outcome::StepLimit) &&
            failureKeys.insert({r.message, r.at.position}).second)
            report.failures.push_back({r.outcome, r.message, r.at, host.given});
        // Branch at every call this path made past its chosen answers.
        for (size_t i = path.size(); i < host.values.size(); i++) {
            if (!seen.insert(obs.stateAt[i]).second) break;  // met before: explored from there
            if (int32_t(i) >= o.maxAnswers || !obs.tested[i]) continue;
            for (const Value& v : tryValues(obs.candidates[i])) {
                if (v == host.values[i]) continue;
                std::vector<Value> next(host.values.begin(), host.values.begin() + std::ptrdiff_t(i));
                next.push_back(v);
                work.push_back(std::move(next));
            }
        }
    }
    report.exhausted = !cut;

    // Functions: a script's by their lines, a module's by their entries.
    std::set<int32_t> linesReached, linesAll;
    for (size_t i = 0; i < p.code.size(); i++)
        if (p.code[i].op == LINE) {
            linesAll.insert(p.code[i].operand);
            if (executed[i]) linesReached.insert(p.code[i].operand);
        }
    std::vector<bool> inDeadFunction(p.code.size(), false);
    for (const ScriptFunction& f : loaded.functions) {
        bool reached = false;
        if (f.position >= 0) {
            auto it = std::find_if(p.code.begin(), p.code.end(), [&](const Instruction& in) { return in.position == f.position; });
            if (it == p.code.end()) continue;
            size_t i = size_t(it - p.code.begin());
            reached = executed[i];
            if (!reached)
                for (size_t j = i; j < p.code.size() && (j == i || !p.functionStart[j]); j++) inDeadFunction[j] = true;
        } else {
            auto lo = linesAll.lower_bound(f.firstLine);
            if (lo == linesAll.end() || *lo > f.lastLine) continue;  // no statement to reach
            auto hit = linesReached.lower_bound(f.firstLine);
            reached = hit != linesReached.end() && *hit <= f.lastLine;
            if (!reached)
                for (size_t j = 0; j < p.code.size(); j++)
                    if (p.lineAt[j] >= f.firstLine && p.lineAt[j] <= f.lastLine) inDeadFunction[j] = true;
        }
        if (!reached) report.unreachedFunctions.push_back(f);
    }
    // Statements: the instructions no path ran, outside those functions, by line or as
    // ranges of code positions.
    std::set<int32_t> lines;
    for (size_t i = 0; i < p.code.size();) {
        if (executed[i] || inDeadFunction[i] || !doesWork(p.code[i].op)) {
            i++;
            continue;
        }
        if (p.hasLines) {
            lines.insert(p.lineAt[i++]);
            continue;
        }
        size_t j = i;
        while (j < p.code.size() && !executed[j] && !inDeadFunction[j]) j++;
        report.unreachedCode.push_back({p.code[i].position, p.position(int32_t(j)), 0});
        i = j;
    }
    report.unreachedLines.assign(lines.begin(), lines.end());
    return report;
}

}  // namespace play
