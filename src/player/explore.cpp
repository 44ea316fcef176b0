#include "player/explore.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <new>
#include <set>
#include <unordered_map>

#include "vorn/module.h"
#include "player/answers.h"

namespace play {

using namespace vorn;  // the instructions by their names, as the machine runs them

namespace {

// Answers the first calls from the path, the others with the default (or, with
// `pathOnly`, stops there); keeps what it gave and where.
class PathHost : public Host {
public:
    PathHost(const std::vector<Value>& path, const Value& fallback, bool pathOnly = false)
        : path_(path), fallback_(fallback), pathOnly_(pathOnly) {}
    void print(const Value&, bool) override {}
    std::optional<Value> builtin(const BuiltinCall& call) override {
        if (!call.valueUsed) return Value::integer(0);
        if (pathOnly_ && size_t(call.index) >= path_.size()) return std::nullopt;
        Value v = size_t(call.index) < path_.size() ? path_[size_t(call.index)] : fallback_;
        given.push_back(answerLine(call.name, call.args, v));
        values.push_back(v);
        at.push_back(call.at);
        return v;
    }
    std::vector<std::string> given;
    std::vector<Value> values;
    std::vector<Place> at;

private:
    const std::vector<Value>& path_;
    const Value& fallback_;
    bool pathOnly_;
};

// The values the code compared a result with for equality, those it ordered it against
// with one on either side, and one more that is none of them; and then, between two
// constants it was ordered against, where every value tried is one it was compared equal
// to, a value that is none of them: every answer then goes the way one of these goes.
std::set<Value> tryValues(const std::set<Value>& equalTo, const std::set<int32_t>& orderedAgainst) {
    std::set<Value> out = equalTo;
    for (int32_t c : orderedAgainst) {
        out.insert(Value::integer(c));
        if (c > INT32_MIN) out.insert(Value::integer(c - 1));
        if (c < INT32_MAX) out.insert(Value::integer(c + 1));
    }
    bool anyString = false, anyInteger = false;
    int32_t top = -1;
    for (const Value& v : out) {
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
    if (orderedAgainst.empty()) return out;
    std::vector<int64_t> bounds{int64_t(INT32_MIN) - 1};
    bounds.insert(bounds.end(), orderedAgainst.begin(), orderedAgainst.end());
    bounds.push_back(int64_t(INT32_MAX) + 1);
    auto equal = [&](int64_t x) { return equalTo.count(Value::integer(int32_t(x))) != 0; };
    for (size_t i = 0; i + 1 < bounds.size(); i++) {
        const int64_t lo = bounds[i], hi = bounds[i + 1];
        bool covered = hi - lo < 2;
        for (auto it = out.lower_bound(Value::integer(int32_t(lo + 1)));
             !covered && it != out.end() && !it->isString && it->number < hi; ++it)
            covered = !equal(it->number);
        int64_t x = lo + 1;
        while (!covered && x < hi && equal(x)) x++;
        if (!covered && x < hi) out.insert(Value::integer(int32_t(x)));
    }
    return out;
}

// An instruction that does something a writer wrote; the compiler's own jumps and closing
// returns may be unreachable by construction (after an endless loop, say).
bool doesWork(uint8_t op) { return op != JMP && op != JMPF && op != RET && op != RET0 && op != LINE; }

constexpr int32_t kEnd = -1;      // the run ended there: finished, a run error, the step limit
constexpr int32_t kPending = -2;  // a path that answers so waits to be played

// One answer after the answers of `parent` (-1: none): the paths, waiting or played, are
// a tree of these, so a path costs one node whatever its length.
struct Node {
    int32_t parent;
    uint32_t value;
};

// A machine state met at an answered call, and what the explorer knows of it. The same
// state goes on the same way whichever path meets it, so it is played from once.
struct State {
    int32_t prefix = -1;  // node of the answers that lead to it (first met)
    int32_t index = 0;    // how many answers they are
    int32_t position = 0;  // of the call
    bool tested = false;
    bool opaque = false;
    std::vector<uint32_t> equalTo;         // values the answer is compared equal to, sorted
    std::vector<int32_t> orderedAgainst;   // integers it is ordered against, sorted
    std::vector<std::pair<uint32_t, int32_t>> next;  // answer tried: the next state, kEnd or kPending
    // States whose answer stood, on a path stopped at a state met before, where an answer
    // of this one stood when that state was first met: the tests of it from there on are
    // this state's, and theirs as well.
    std::vector<int32_t> sharesWith;
};

// What the explorer's records cost, as it counts them: the elements, and for what is
// allocated one by one (an entry of a map, a list's first block) the allocation.
constexpr int64_t kAllocation = 32;
// A state: its entry in the index, its first answer's block, and what the search for
// endless loops needs of it at the end.
constexpr int64_t kStateCost = 2 * kAllocation + 40;
constexpr int64_t kValueCost = 3 * kAllocation;  // its entry in the pool, a string's block
constexpr int64_t kFailureCost = int64_t(sizeof(Failure)) + kAllocation;
constexpr int64_t kCarriedCost = 2 * kAllocation;

class Explorer {
public:
    Explorer(const Loaded& loaded, const ExploreOptions& o) : p_(loaded.program), o_(o) {}

    // Plays paths until none is left or a bound is met; the coverage goes to `executed`.
    void play(ExploreReport& report, std::vector<bool>& executed) {
        Observation obs;
        obs.known = [this](uint64_t h) { return index_.count(h) != 0; };
        obs.executed.assign(p_.code.size(), false);
        std::set<std::pair<std::string, int32_t>> failureKeys;
        const auto start = std::chrono::steady_clock::now();
        // Memory the system will not give ends exploring as the bound does. The run being
        // recorded then was recorded in part, so no loop is claimed endless.
        try {
            push(-1);
            while (!work_.empty()) {
                if (report.paths >= o_.maxPaths) report.stoppedAt = Bound::Paths;
                else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > o_.maxSeconds)
                    report.stoppedAt = Bound::Seconds;
                else if (used() > o_.maxMemory)
                    report.stoppedAt = Bound::Memory;
                if (report.stoppedAt != Bound::None) break;
                const int32_t node = work_.front();
                work_.pop_front();
                bytes_ -= int64_t(sizeof(int32_t));
                std::vector<int32_t> chain = chainOf(node);
                std::vector<Value> path = valuesOf(chain);
                report.paths++;
                PathHost host(path, o_.defaultAnswer);
                obs.stopFrom = int32_t(path.size());
                RunResult r = run(p_, host, o_.limits, &obs);
                if ((r.outcome == Outcome::RunError || r.outcome == Outcome::StepLimit) &&
                    failureKeys.insert({r.message, r.at.position}).second) {
                    report.failures.push_back({r.outcome, r.message, r.at, host.given});
                    bytes_ += kFailureCost + int64_t(r.message.size());
                    for (const std::string& a : host.given) bytes_ += int64_t(sizeof a + a.size());
                }
                record(chain, host, obs, r.outcome == Outcome::RepeatedState);
            }
        } catch (const std::bad_alloc&) {
            report.stoppedAt = Bound::Memory;
            whole_ = false;
        }
        executed = std::move(obs.executed);
    }

    // The loops no explored answer leads out of: the states from which no path ends,
    // grouped where they reach each other, once per call where a round starts.
    void findEndlessLoops(ExploreReport& report) {
        if (!whole_) return;
        const size_t n = states_.size();
        // Which states reach an end; one not played out in full counts as one that may.
        std::vector<int32_t> firstPred(n + 1, 0), preds;
        for (const State& s : states_)
            for (const auto& e : s.next)
                if (e.second >= 0) firstPred[size_t(e.second) + 1]++;
        for (size_t i = 0; i < n; i++) firstPred[i + 1] += firstPred[i];
        preds.resize(size_t(firstPred[n]));
        std::vector<int32_t> fill(firstPred.begin(), firstPred.end() - 1);
        std::vector<bool> ends(n, false);
        std::vector<int32_t> queue;
        for (size_t i = 0; i < n; i++) {
            const State& s = states_[i];
            bool end = !certain(s);
            for (const auto& e : s.next) {
                if (e.second >= 0) preds[size_t(fill[size_t(e.second)]++)] = int32_t(i);
                else end = true;  // kEnd; kPending is not certain
            }
            if (end) {
                ends[i] = true;
                queue.push_back(int32_t(i));
            }
        }
        while (!queue.empty()) {
            int32_t t = queue.back();
            queue.pop_back();
            for (int32_t k = firstPred[size_t(t)]; k < firstPred[size_t(t) + 1]; k++)
                if (!ends[size_t(preds[size_t(k)])]) {
                    ends[size_t(preds[size_t(k)])] = true;
                    queue.push_back(preds[size_t(k)]);
                }
        }
        // Every answer of a state left leads to another state left: the rest is closed.
        // Its strongly connected parts that hold a cycle are the loops.
        std::vector<int32_t> component = components(ends);
        std::vector<bool> reported(n, false);
        std::set<int32_t> places;
        for (size_t entry = 0; entry < n; entry++) {
            if (ends[entry] || reported[size_t(component[entry])]) continue;
            reported[size_t(component[entry])] = true;
            if (places.count(states_[entry].position)) continue;
            std::vector<uint32_t> round = roundFrom(int32_t(entry), component);
            if (round.empty()) continue;  // a state passed through, no loop
            std::vector<Value> answers = valuesOf(chainOf(states_[entry].prefix));
            const size_t roundStart = answers.size();
            for (uint32_t v : round) answers.push_back(values_[v]);
            PathHost host(answers, o_.defaultAnswer, true);
            Observation obs;
            RunResult r = run(p_, host, o_.limits, &obs);
            // Played again, the answers lead round the loop to the call where it starts.
            if (r.outcome != Outcome::Stopped || host.values.size() != answers.size() ||
                obs.stateAt.size() != answers.size() + 1 || obs.stateAt[roundStart] != obs.stateAt.back())
                continue;
            places.insert(states_[entry].position);
            report.endlessLoops.push_back({host.at[roundStart], host.given, int32_t(roundStart)});
        }
    }

private:
    const Program& p_;
    const ExploreOptions& o_;
    // Deques: they grow without moving what they hold, so memory grows by small blocks.
    std::deque<Node> nodes_;
    std::deque<State> states_;
    std::unordered_map<uint64_t, int32_t> index_;  // states by hash
    std::map<Value, uint32_t> valueIds_;
    std::vector<Value> values_;
    std::deque<int32_t> work_;  // nodes of the paths to play
    int64_t bytes_ = 0;
    bool whole_ = true;  // every run played was recorded in full
    std::vector<int32_t> learning_;  // states whose knowledge grew, to branch from
    std::vector<bool> isLearning_;
    // For a state a path stopped at: the answers on the stack when it was first met, as
    // stack slot and the state that gave each.
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> carriedAt_;

    int64_t used() const {
        return bytes_ + int64_t(states_.size() * sizeof(State) + isLearning_.capacity() / 8 +
                                nodes_.size() * sizeof(Node) + values_.capacity() * sizeof(Value) +
                                index_.bucket_count() * sizeof(void*));
    }

    void push(int32_t node) {
        work_.push_back(node);
        bytes_ += int64_t(sizeof(int32_t));
    }

    int32_t addNode(int32_t parent, uint32_t value) {
        nodes_.push_back({parent, value});
        return int32_t(nodes_.size() - 1);
    }

    uint32_t valueId(Value v) {
        v.origin = -1;
        auto it = valueIds_.find(v);
        if (it != valueIds_.end()) return it->second;
        values_.push_back(v);
        bytes_ += kValueCost + int64_t(v.isString ? v.text().size() : 0);
        return valueIds_.emplace(v, uint32_t(values_.size() - 1)).first->second;
    }

    // The nodes from the root to `node`: entry i is the node of the first i answers.
    std::vector<int32_t> chainOf(int32_t node) const {
        std::vector<int32_t> chain;
        for (int32_t k = node; k >= 0; k = nodes_[size_t(k)].parent) chain.push_back(k);
        chain.push_back(-1);
        std::reverse(chain.begin(), chain.end());
        return chain;
    }

    std::vector<Value> valuesOf(const std::vector<int32_t>& chain) const {
        std::vector<Value> out;
        for (size_t i = 1; i < chain.size(); i++) out.push_back(values_[nodes_[size_t(chain[i])].value]);
        return out;
    }

    int32_t stateFor(uint64_t hash, int32_t prefix, size_t index) {
        auto it = index_.find(hash);
        if (it != index_.end()) return it->second;
        State s;
        s.prefix = prefix;
        s.index = int32_t(index);
        states_.push_back(std::move(s));
        isLearning_.push_back(false);
        bytes_ += kStateCost;
        return index_.emplace(hash, int32_t(states_.size() - 1)).first->second;
    }

    void setNext(int32_t state, uint32_t value, int32_t to) {
        auto& next = states_[size_t(state)].next;
        for (auto& e : next)
            if (e.first == value) {
                e.second = to;
                return;
            }
        next.push_back({value, to});
        bytes_ += int64_t(sizeof next[0] + sizeof(int32_t));  // and its entry in the search's list
    }

    // The states of one run, the answers between them, and what its tests taught.
    void record(const std::vector<int32_t>& chain, const PathHost& host, const Observation& obs, bool repeated) {
        const size_t given = chain.size() - 1;  // answers the path chose
        const size_t calls = host.values.size();
        if (calls < given) return;  // the path ended before its answers ran out: nothing new
        std::vector<int32_t> ids(calls);
        std::vector<uint32_t> answers(calls);
        int32_t prefix = chain.back();
        for (size_t i = 0; i < calls; i++) {
            answers[i] = valueId(host.values[i]);
            if (i > given) prefix = addNode(prefix, answers[i - 1]);
            ids[i] = stateFor(obs.stateAt[i], i <= given ? chain[i] : prefix, i);
            states_[size_t(ids[i])].position = host.at[i].position;
        }
        int32_t stop = kEnd;
        if (repeated && obs.stateAt.size() > calls) {
            auto it = index_.find(obs.stateAt[calls]);
            if (it != index_.end()) stop = it->second;  // else taken as an end, which reports nothing
        }
        auto after = [&](size_t i) { return i + 1 < calls ? ids[i + 1] : stop; };
        for (size_t i = given == 0 ? 0 : given - 1; i < calls; i++) setNext(ids[i], answers[i], after(i));
        // The run stopped at a state met before: each answer on its stack stands where
        // another stood then, and shares what that one learns from there on.
        if (stop >= 0 && !obs.carried.empty()) {
            const auto& was = carriedWhenMet(stop);
            for (const auto& c : obs.carried)
                for (const auto& w : was)
                    if (w.first == c.first && size_t(c.second) < calls) share(w.second, ids[size_t(c.second)]);
        }
        for (size_t i = 0; i < calls; i++) {
            State& s = states_[size_t(ids[i])];
            bool grew = false;
            if (obs.tested[i] && !s.tested) grew = s.tested = true;
            if (obs.opaque[i] && !s.opaque) grew = s.opaque = true;
            for (const Value& v : obs.equalTo[i]) grew = addTo(s.equalTo, valueId(v)) || grew;
            for (int32_t c : obs.orderedAgainst[i]) grew = addTo(s.orderedAgainst, c) || grew;
            if (grew) learned(ids[i]);
        }
        for (int32_t id : learning_) {
            isLearning_[size_t(id)] = false;
            branch(id);
        }
        learning_.clear();
    }

    // The answers on the stack when `state` was first met, from a run of the answers that
    // led there.
    const std::vector<std::pair<int32_t, int32_t>>& carriedWhenMet(int32_t state) {
        auto it = carriedAt_.find(state);
        if (it != carriedAt_.end()) return it->second;
        std::vector<std::pair<int32_t, int32_t>>& out = carriedAt_[state];
        std::vector<Value> answers = valuesOf(chainOf(states_[size_t(state)].prefix));
        PathHost host(answers, o_.defaultAnswer, true);
        Observation obs;
        run(p_, host, o_.limits, &obs);
        auto id = [&](size_t call) {
            auto found = call < obs.stateAt.size() ? index_.find(obs.stateAt[call]) : index_.end();
            return found == index_.end() ? -1 : found->second;
        };
        if (obs.stateAt.size() != answers.size() + 1 || id(answers.size()) != state) return out;
        for (const auto& c : obs.carried)
            if (id(size_t(c.second)) >= 0) out.push_back({c.first, id(size_t(c.second))});
        bytes_ += kCarriedCost + int64_t(out.size() * sizeof out[0]);
        return out;
    }

    template <typename T>
    bool addTo(std::vector<T>& sorted, T value) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), value);
        if (it != sorted.end() && *it == value) return false;
        bytes_ += int64_t(sizeof value) + (sorted.empty() ? kAllocation : 0);
        sorted.insert(it, value);
        return true;
    }

    // What `from` knows goes to `to`; true when `to` learned something.
    bool teach(int32_t from, int32_t to) {
        bool grew = false;
        if (states_[size_t(from)].tested && !states_[size_t(to)].tested) grew = states_[size_t(to)].tested = true;
        if (states_[size_t(from)].opaque && !states_[size_t(to)].opaque) grew = states_[size_t(to)].opaque = true;
        for (size_t k = 0; k < states_[size_t(from)].equalTo.size(); k++)
            grew = addTo(states_[size_t(to)].equalTo, states_[size_t(from)].equalTo[k]) || grew;
        for (size_t k = 0; k < states_[size_t(from)].orderedAgainst.size(); k++)
            grew = addTo(states_[size_t(to)].orderedAgainst, states_[size_t(from)].orderedAgainst[k]) || grew;
        return grew;
    }

    void share(int32_t from, int32_t to) {
        auto& with = states_[size_t(from)].sharesWith;
        if (from == to || std::find(with.begin(), with.end(), to) != with.end()) return;
        bytes_ += int64_t(sizeof to) + (with.empty() ? kAllocation : 0);
        with.push_back(to);
        if (teach(from, to)) learned(to);
    }

    // A state learned something: so do the states that share its tests, and each of them
    // branches on what it now knows.
    void learned(int32_t state) {
        std::vector<int32_t> todo{state};
        while (!todo.empty()) {
            int32_t s = todo.back();
            todo.pop_back();
            if (!isLearning_[size_t(s)]) {
                isLearning_[size_t(s)] = true;
                learning_.push_back(s);
            }
            for (size_t k = 0; k < states_[size_t(s)].sharesWith.size(); k++) {
                int32_t t = states_[size_t(s)].sharesWith[k];
                if (teach(s, t)) todo.push_back(t);
            }
        }
    }

    // A path for every value worth trying at a state that no path has answered with yet.
    void branch(int32_t id) {
        if (!states_[size_t(id)].tested || states_[size_t(id)].index >= o_.maxAnswers) return;
        std::set<Value> equalTo;
        for (uint32_t v : states_[size_t(id)].equalTo) equalTo.insert(values_[v]);
        const auto& ordered = states_[size_t(id)].orderedAgainst;
        for (const Value& v : tryValues(equalTo, std::set<int32_t>(ordered.begin(), ordered.end()))) {
            uint32_t value = valueId(v);
            const auto& next = states_[size_t(id)].next;
            if (std::any_of(next.begin(), next.end(), [&](const auto& e) { return e.first == value; })) continue;
            setNext(id, value, kPending);
            push(addNode(states_[size_t(id)].prefix, value));
        }
    }

    // Every answer worth trying at the state was played, and the explorer could read what
    // the code does with it.
    bool certain(const State& s) const {
        return !s.opaque && !(s.tested && s.index >= o_.maxAnswers) && !s.next.empty();
    }

    // The strongly connected parts of the states not marked (Tarjan's, without recursion):
    // a number per state, -1 for the marked ones.
    std::vector<int32_t> components(const std::vector<bool>& skip) const {
        const size_t n = states_.size();
        std::vector<int32_t> order(n, -1), low(n, 0), component(n, -1), stack;
        std::vector<bool> onStack(n, false);
        std::vector<std::pair<int32_t, size_t>> calls;  // state, next edge to follow
        int32_t counter = 0, components = 0;
        for (size_t root = 0; root < n; root++) {
            if (skip[root] || order[root] >= 0) continue;
            calls.push_back({int32_t(root), 0});
            while (!calls.empty()) {
                const int32_t v = calls.back().first;
                size_t& edge = calls.back().second;
                if (edge == 0 && order[size_t(v)] < 0) {
                    order[size_t(v)] = low[size_t(v)] = counter++;
                    stack.push_back(v);
                    onStack[size_t(v)] = true;
                }
                const auto& next = states_[size_t(v)].next;
                if (edge < next.size()) {
                    const int32_t w = next[edge++].second;
                    if (w < 0 || skip[size_t(w)]) continue;
                    if (order[size_t(w)] < 0) calls.push_back({w, 0});
                    else if (onStack[size_t(w)]) low[size_t(v)] = std::min(low[size_t(v)], order[size_t(w)]);
                    continue;
                }
                if (low[size_t(v)] == order[size_t(v)]) {
                    int32_t w;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        onStack[size_t(w)] = false;
                        component[size_t(w)] = components;
                    } while (w != v);
                    components++;
                }
                calls.pop_back();
                if (!calls.empty()) {
                    const int32_t u = calls.back().first;
                    low[size_t(u)] = std::min(low[size_t(u)], low[size_t(v)]);
                }
            }
        }
        return component;
    }

    // The answers of a shortest round from `entry` back to it inside its component; empty
    // when there is none.
    std::vector<uint32_t> roundFrom(int32_t entry, const std::vector<int32_t>& component) const {
        std::map<int32_t, std::pair<int32_t, uint32_t>> from;  // state: the state and answer before it
        std::deque<int32_t> queue{entry};
        while (!queue.empty()) {
            int32_t s = queue.front();
            queue.pop_front();
            for (const auto& e : states_[size_t(s)].next) {
                if (e.second < 0 || component[size_t(e.second)] != component[size_t(entry)]) continue;
                if (e.second == entry) {
                    std::vector<uint32_t> round{e.first};
                    for (int32_t k = s; k != entry; k = from.at(k).first) round.push_back(from.at(k).second);
                    std::reverse(round.begin(), round.end());
                    return round;
                }
                if (from.emplace(e.second, std::make_pair(s, e.first)).second) queue.push_back(e.second);
            }
        }
        return {};
    }
};

}  // namespace

ExploreReport explore(const Loaded& loaded, const ExploreOptions& o) {
    const Program& p = loaded.program;
    ExploreReport report;
    report.byLine = p.hasLines;
    std::vector<bool> executed;
    Explorer explorer(loaded, o);
    explorer.play(report, executed);
    try {
        explorer.findEndlessLoops(report);
    } catch (const std::bad_alloc&) {
        report.endlessLoops.clear();  // claims none rather than some
    }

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
