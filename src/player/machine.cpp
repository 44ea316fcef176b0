/*
 * Builds a Program from a module and runs it on a stack machine that hands every built-in call to
 * a Host. `run` makes one Machine, whose loop steps instructions from the main entry until the
 * main frame returns, a run error, the step limit, or the host stops it. Given an Observation, the
 * machine records which instructions ran and, for each built-in call whose value is used, what its
 * answer is compared with, whether it was tested or made opaque, and a state hash. Each value
 * carries an origin, the index of the answered call it came from, so tests can be traced back to
 * answers.
 */
#include "player/machine.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "text/string_text.h"
#include "vorn/module.h"

namespace play {

using namespace vorn;  // the instructions by their names, as the machine runs them

Program Program::fromModule(const Module& m, const vorn::Builtins* builtins) {
    Program p;
    p.code = m.code;
    p.stringAreaSize = m.stringAreaSize();
    const size_t n = p.code.size();
    p.target.assign(n, -1);
    p.lineAt.assign(n, 0);
    p.functionStart.assign(n, false);
    auto indexOf = [&](int32_t position) -> int32_t {
        const Instruction* in = m.instructionAt(position);
        return in ? int32_t(in - m.code.data()) : -1;
    };
    int32_t line = 0;
    for (size_t i = 0; i < n; i++) {
        const Instruction& in = p.code[i];
        if (in.op == LINE) {
            line = in.operand;
            p.hasLines = true;
        }
        p.lineAt[i] = line;
        if (hasTarget(in.op)) {
            p.target[i] = indexOf(in.position + in.operand);
            // Only call targets and the main entry become function starts; a plain jump target
            // never does.
            if ((in.op == CALL || in.op == VOIDCALL) && p.target[i] >= 0) p.functionStart[size_t(p.target[i])] = true;
        }
    }
    p.mainIndex = indexOf(m.mainEntry);
    if (p.mainIndex >= 0) p.functionStart[size_t(p.mainIndex)] = true;
    // Strings are keyed by their offset in the string area, which is the operand a STR instruction
    // carries.
    for (const StringEntry& s : m.strings) p.strings[s.offset] = std::make_shared<const std::string>(s.text);
    if (builtins) {
        p.haveBuiltins = true;
        for (const vorn::Builtins::Function& f : builtins->functions()) {
            // The table is indexed by built-in number and grows to fit the largest one. Numbers
            // that no declaration uses keep a default entry with `declared` false.
            if (size_t(f.number) >= p.builtins.size()) p.builtins.resize(size_t(f.number) + 1);
            BuiltinInfo& b = p.builtins[size_t(f.number)];
            b.name = f.name;
            b.declared = true;
            // Parameter count is 0 for none, -1 for variadic, and otherwise the length of the
            // declared shape; for example, a shape of two entries gives 2.
            b.params = f.params == vorn::Builtins::Params::None ? 0
                       : f.params == vorn::Builtins::Params::Variadic ? -1
                                                                      : int32_t(f.shape.size());
        }
    }
    return p;
}

// A number with no declared name is shown as "#" plus the number, so 7 gives "#7".
std::string Program::builtinName(int32_t number) const {
    if (number >= 0 && size_t(number) < builtins.size() && !builtins[size_t(number)].name.empty())
        return builtins[size_t(number)].name;
    return "#" + std::to_string(number);
}

int32_t Program::position(int32_t index) const {
    if (index >= 0 && size_t(index) < code.size()) return code[size_t(index)].position;
    // An index out of range, such as -1 from an unresolved target, maps to the byte just past the
    // last instruction, or to 0 when there is no code.
    return code.empty() ? 0 : code.back().position + code.back().size;
}

// Integers are written in decimal. Strings are quoted: a quote or backslash gets a backslash in
// front, printable ASCII is kept as is, and every other byte goes through hexEscaped.
std::string valueText(const Value& v) {
    if (!v.isString) return std::to_string(v.number);
    std::string out = "\"";
    for (unsigned char c : v.text()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += hexEscaped(std::string(1, char(c)));
        }
    }
    return out + "\"";
}

// A quoted form yields a string; inside it, backslash x with exactly two hex digits gives that
// byte, backslash n gives a newline, any other escaped character stands for itself, and a bare
// quote rejects the input. Anything else must be an integer: an optional minus followed by digits
// only, within int32. For example, "0x10" is rejected and "-2147483649" fails the range check.
std::optional<Value> parseValue(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string text;
        for (size_t i = 1; i + 1 < s.size(); i++) {
            if (s[i] != '\\') {
                if (s[i] == '"') return std::nullopt;
                text += s[i];
                continue;
            }
            // Moves onto the escaped character. If that character is the closing quote, the text
            // ended in a lone backslash and is rejected.
            if (++i + 1 >= s.size()) return std::nullopt;
            if (s[i] == 'x') {
                // With i on the x, both hex digits must come before the closing quote at index
                // size-1.
                if (i + 3 > s.size() - 1) return std::nullopt;
                std::string hex = s.substr(i + 1, 2);
                if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
                text += char(std::stoi(hex, nullptr, 16));
                i += 2;
            } else if (s[i] == 'n') {
                text += '\n';
            } else {
                text += s[i];
            }
        }
        return Value::string(text);
    }
    // The length bound keeps the number within what stoll can read: a sign and at most eleven
    // digits always fit a long long, so the range test below decides.
    if (s.empty() || s.size() > 12) return std::nullopt;
    size_t digits = s[0] == '-' ? 1 : 0;
    if (digits == s.size() || s.find_first_not_of("0123456789", digits) != std::string::npos) return std::nullopt;
    long long n = std::stoll(s);
    if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return Value::integer(int32_t(n));
}

namespace {

// A hostile module can grow the stack (SP in a loop) or a string (a slot joined to itself)
// without end; a game would run out of memory, the player stops the run.
constexpr size_t kLargestStack = size_t(1) << 20;
constexpr size_t kLongestString = size_t(1) << 20;
// What a run may hash to compare states, in values (and eight-byte pieces of strings):
// a fraction of a second.
constexpr int64_t kMostHashed = int64_t(1) << 26;

// A call's region of the stack. Its slots start at `base` and number `frameSize`, which each SP
// adds to. `valueUsed` is set for CALL, whose result is pushed after the return, and clear for
// VOIDCALL.
struct Frame {
    int32_t returnIndex;  // -1 for the main entry
    size_t base;          // first slot's index in the stack
    int32_t frameSize;
    bool valueUsed;
};

// Folds v into the running hash h. The result depends on the order in which values are folded.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0x100000001b3ull;
}

// Runs a Program once. All frames share one value stack, each frame's slots lying above the
// previous frame's temporaries. Each kind of warning is reported at most once per run.
class Machine {
public:
    // Clears the observation's per-run records but leaves `known` and `stopFrom` as the caller set
    // them. `executed` is only grown, never cleared, so marks from earlier runs with the same
    // Observation remain.
    Machine(const Program& p, Host& host, const Limits& limits, Observation* obs)
        : p_(p), host_(host), limits_(limits), obs_(obs) {
        if (!obs_) return;
        obs_->executed.resize(p.code.size(), false);
        obs_->equalTo.clear();
        obs_->orderedAgainst.clear();
        obs_->tested.clear();
        obs_->opaque.clear();
        obs_->stateAt.clear();
        obs_->carried.clear();
    }

    RunResult run() {
        RunResult r;
        if (p_.mainIndex < 0) return fail(r, "the main entry is not an instruction", 0);
        // The main frame has return index -1 and base 0. Its return empties the frame list and
        // ends the run.
        frames_.push_back({-1, 0, 0, false});
        int32_t pc = p_.mainIndex;
        bool fellThrough = false;
        for (;;) {
            // A jump to an unresolved target (-1) also lands here, since size_t(-1) exceeds any
            // code size.
            if (size_t(pc) >= p_.code.size()) {
                warn("past-end", "ran past the end of the code; taken as a return from main", pc);
                r.outcome = Outcome::Finished;
                r.steps = steps_;
                return r;
            }
            // The limit is checked before the step is counted, so a run executes at most maxSteps
            // instructions.
            if (steps_ >= limits_.maxSteps) {
                r.outcome = Outcome::StepLimit;
                r.message = "step limit of " + std::to_string(limits_.maxSteps) + " reached";
                r.at = place(pc);
                r.steps = steps_;
                return r;
            }
            steps_++;
            if (fellThrough && p_.functionStart[size_t(pc)])
                warn("fall-through", "ran past the end of a function into the next one; it goes on there", pc);
            if (obs_) obs_->executed[size_t(pc)] = true;
            const Instruction& in = p_.code[size_t(pc)];
            int32_t next = pc + 1;
            // The stack bound is checked before each step, so no instruction runs on a stack
            // already at kLargestStack.
            std::string error = stack_.size() < kLargestStack ? step(in, pc, next, r) : "the stack holds over " + std::to_string(kLargestStack) + " values";
            // The outcome is checked before the error, because the built-in call stops a run by
            // setting the outcome and returning an empty error.
            if (r.outcome != Outcome::Finished) return r;  // stopped by the host or a repeated state
            if (!error.empty()) return fail(r, error, pc);
            if (done_) {
                r.steps = steps_;
                return r;
            }
            fellThrough = !hasTarget(in.op) && in.op != RET && in.op != RET0;  // a call of the next instruction is no fall
            lastOp_ = in.op;
            pc = next;
        }
    }

private:
    const Program& p_;
    Host& host_;
    const Limits& limits_;
    Observation* obs_;
    std::vector<Value> stack_;
    std::vector<Frame> frames_;
    std::set<std::string> warned_;
    std::set<uint64_t> ownStates_;  // states at this run's own value-used calls
    int64_t steps_ = 0;
    int64_t hashed_ = 0;
    int32_t calls_ = 0;      // value-used built-in calls so far
    // The count set by ARGNUM. It is used only when ARGNUM is the instruction just before the
    // built-in call, as `lastOp_` shows.
    int32_t pendingArgs_ = 0;
    uint8_t lastOp_ = NOP;
    bool done_ = false;
    int32_t lastReturn_ = 0;  // where the last RET goes back to

    Place place(int32_t index) const { return {p_.position(index), size_t(index) < p_.lineAt.size() ? p_.lineAt[size_t(index)] : 0}; }

    RunResult& fail(RunResult& r, const std::string& message, int32_t pc) {
        r.outcome = Outcome::RunError;
        r.message = message;
        r.at = place(pc);
        r.steps = steps_;
        return r;
    }

    void warn(const std::string& kind, const std::string& message, int32_t pc) {
        if (!warned_.insert(kind).second) return;
        host_.warning(Warning{kind, message, place(pc)});
    }

    Frame& frame() { return frames_.back(); }
    size_t frameTop() { return frame().base + size_t(frame().frameSize); }
    // Values above the current frame's slots: the temporaries of the expression being evaluated.
    size_t above() { return stack_.size() - frameTop(); }

    Value pop() {
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }

    // The stack holds the frame and nothing else: where a statement has ended.
    std::string boundary(const char* after) {
        if (above() == 0) return "";
        return "the stack holds " + std::to_string(above()) + " value(s) besides the frame after " + after;
    }

    // The constant the comparison turns on. Where answers fall apart in an ordering of
    // strings, or a comparison of two answers, cannot be listed: the answer is then opaque.
    void test(const Value& v, const Value& against, bool ordering) {
        // For example, an answer from call 3 tested EQ against 5 adds 5 to equalTo[3], while LT
        // against 5 adds 5 to orderedAgainst[3]. A string ordering records the constant and also
        // marks the answer opaque. The stored copy loses its origin, so the sets hold plain
        // values.
        if (!obs_ || v.origin < 0) return;
        size_t k = size_t(v.origin);
        if (against.origin >= 0) {
            obs_->opaque[k] = true;
            return;
        }
        obs_->tested[k] = true;
        Value c = against;
        c.origin = -1;
        if (ordering && !v.isString && !c.isString) {
            obs_->orderedAgainst[k].insert(c.number);
            return;
        }
        obs_->equalTo[k].insert(c);
        if (ordering) obs_->opaque[k] = true;
    }

    // An answer that goes into arithmetic: what the result is tested against says nothing
    // the explorer can read about the answer.
    void lose(const Value& v) {
        if (obs_ && v.origin >= 0) obs_->opaque[size_t(v.origin)] = true;
    }

    // A switch on a built-in's result: the case tests that follow the LOAD (VAR slot, the
    // case value, NE, JMPF) stop at the first match, so the values are read from the code.
    void switchCases(int32_t pc, int32_t slot, const Value& v) {
        // Reads the code after the LOAD without running it. For example, "VAR 2, INT 1, NE, JMPF,
        // VAR 2, INT 2, NE, JMPF" records 1 and 2 for the answer stored in slot 2. LINE
        // instructions are skipped, and the first instruction that breaks the pattern ends the
        // scan.
        if (!obs_) return;
        size_t i = size_t(pc) + 1;
        auto skipLines = [&] {
            while (i < p_.code.size() && p_.code[i].op == LINE) i++;
        };
        auto is = [&](uint8_t op) { return i < p_.code.size() && p_.code[i].op == op; };
        for (;;) {
            skipLines();
            if (!is(VAR) || p_.code[i].operand != slot) return;
            i++;
            skipLines();
            Value c;
            if (is(INT)) c = Value::integer(p_.code[i].operand);
            else if (is(STR) && p_.strings.count(p_.code[i].operand)) c = Value{true, 0, p_.strings.at(p_.code[i].operand), -1};
            else return;
            i++;
            if (!is(NE)) return;
            i++;
            if (!is(JMPF)) return;
            i++;
            test(v, c, false);
        }
    }

    // An integer answer tested for truth gets 0 and 1 recorded, one false value and one true value
    // to try. A string answer is marked opaque instead.
    void testTruth(const Value& v) {
        if (!obs_ || v.origin < 0) return;
        size_t k = size_t(v.origin);
        if (v.isString) {
            obs_->opaque[k] = true;
            return;
        }
        obs_->tested[k] = true;
        obs_->equalTo[k].insert(Value::integer(0));
        obs_->equalTo[k].insert(Value::integer(1));
    }

    // An integer is true when nonzero.
    bool truth(const Value& v, int32_t pc) {
        if (!v.isString) return v.number != 0;
        warn("string-truth", "a string tested as a condition: an empty string is false, any other true", pc);
        return !v.text().empty();
    }

    // The whole machine at a call: position, stack and frames. Its cost (a value, or eight
    // bytes of a string) counts toward kMostHashed.
    uint64_t stateHash(int32_t pc) {
        // The hash starts from the position, then takes each stack value's kind, whether it is an
        // answer, and its text or number. After that it takes each frame's return index and base.
        uint64_t h = mix(0xcbf29ce484222325ull, uint64_t(pc));
        hashed_ += int64_t(stack_.size() + frames_.size());
        for (const Value& v : stack_) {
            // Whether a value is an answer counts: the tests of it that follow are read
            // only from an answer.
            h = mix(h, uint64_t(v.isString) | uint64_t(v.origin >= 0) << 1);
            if (v.isString) {
                h = mix(h, std::hash<std::string>()(v.text()));
                hashed_ += int64_t(v.text().size() / 8);
            } else {
                h = mix(h, uint32_t(v.number));
            }
        }
        for (const Frame& f : frames_) h = mix(mix(h, uint32_t(f.returnIndex)), f.base);
        return h;
    }

    // Records which stack slots still hold answers, and from which call each came, when a run
    // stops at a repeated state or by the host.
    void noteCarried() {
        obs_->carried.clear();
        for (size_t i = 0; i < stack_.size(); i++)
            if (stack_[i].origin >= 0) obs_->carried.push_back({int32_t(i), stack_[i].origin});
    }

    // Comparisons record the constant for the answer on either side, and other arithmetic makes
    // answers opaque. && and || test the truth of both operands, since both have already been
    // evaluated, and push 1 or 0.
    std::string binary(uint8_t op, int32_t pc) {
        if (above() < 2) return std::string(kOpcodeNames[op]) + " needs two values; the stack holds " + std::to_string(above()) + " besides the frame";
        Value l = pop();  // the left operand is evaluated last, so it is on top
        Value r = pop();
        bool ordering = op == LT || op == LE || op == GT || op == GE;
        if (op >= EQ && op <= GE) {
            test(l, r, ordering);
            test(r, l, ordering);
        }
        if (!(op >= EQ && op <= GE) && op != ANDAND && op != OROR) {
            lose(l);
            lose(r);
        }
        if (op == ANDAND || op == OROR) {
            testTruth(l);
            testTruth(r);
            bool a = truth(l, pc), b = truth(r, pc);
            stack_.push_back(Value::integer(op == ANDAND ? (a && b) : (a || b)));
            return "";
        }
        // "+" with any string operand joins the texts in operand order: "a" + 5 gives "a5". Other
        // operators accept a string only in a comparison.
        if (l.isString || r.isString) {
            if (op == ADD) {
                warn("string-join", "\"+\" with a string joins the texts; an integer is written in decimal", pc);
                auto text = [](const Value& v) { return v.isString ? v.text() : std::to_string(v.number); };
                std::string joined = text(l) + text(r);
                if (joined.size() > kLongestString) return "a string longer than " + std::to_string(kLongestString) + " bytes";
                stack_.push_back(Value::string(std::move(joined)));
                return "";
            }
            if (op >= EQ && op <= GE) {
                int cmp;
                if (l.isString && r.isString) {
                    warn("string-compare", "strings compared byte by byte, as the compiler compares constants", pc);
                    cmp = compareBytes(l.text(), r.text());
                } else {
                    // A string and an integer are never equal, so EQ gives 0 and NE gives 1.
                    // Ordering them is a run error.
                    if (ordering) return std::string(kOpcodeNames[op]) + " of a string and an integer";
                    warn("string-integer", "a string compared with an integer: never equal", pc);
                    stack_.push_back(Value::integer(op == NE));
                    return "";
                }
                bool res = op == EQ ? cmp == 0 : op == NE ? cmp != 0 : op == LT ? cmp < 0 : op == LE ? cmp <= 0 : op == GT ? cmp > 0 : cmp >= 0;
                stack_.push_back(Value::integer(res));
                return "";
            }
            return std::string(kOpcodeNames[op]) + " of a string";
        }
        const int32_t a = l.number, b = r.number;
        // Arithmetic is done on unsigned copies so that overflow wraps: INT32_MAX + 1 gives
        // INT32_MIN.
        const uint32_t ua = uint32_t(a), ub = uint32_t(b);
        int32_t v = 0;
        switch (op) {
        case ADD: v = int32_t(ua + ub); break;
        case SUB: v = int32_t(ua - ub); break;
        case MUL: v = int32_t(ua * ub); break;
        case DIV:
        case MOD:
            if (b == 0) return "division by zero";
            // A divisor of -1 is handled apart because INT32_MIN / -1 overflows int32. Division
            // negates through unsigned arithmetic, and any value mod -1 is 0.
            if (b == -1) v = op == DIV ? int32_t(0u - ua) : 0;  // INT32_MIN / -1 wraps
            else v = op == DIV ? a / b : a % b;
            break;
        // The shift count is taken mod 32, so a shift by 33 shifts by 1.
        case LSHFT: v = int32_t(ua << (ub & 31)); break;
        case RSHFT: v = a >> (ub & 31); break;
        case AND: v = a & b; break;
        case OR: v = a | b; break;
        case XOR: v = a ^ b; break;
        case EQ: v = a == b; break;
        case NE: v = a != b; break;
        case LT: v = a < b; break;
        case LE: v = a <= b; break;
        case GT: v = a > b; break;
        case GE: v = a >= b; break;
        default: break;
        }
        stack_.push_back(Value::integer(v));
        return "";
    }

    // Compares bytes as unsigned values, and a prefix sorts first: "ab" comes before "abc".
    static int compareBytes(const std::string& a, const std::string& b) {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; i++)
            if (a[i] != b[i]) return uint8_t(a[i]) < uint8_t(b[i]) ? -1 : 1;
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }

    // Counts the arguments in one of three ways. ARGNUM just before the call gives the count.
    // Otherwise a declared built-in takes its parameter count if that many values are above the
    // frame, and none if fewer are; for example, 2 declared with only 1 value above gives 0 and a
    // warning. An undeclared built-in takes every value above the frame.
    std::string builtin(const Instruction& in, int32_t pc, RunResult& r) {
        const bool used = in.op == FUNC;
        const BuiltinInfo* info = in.operand >= 0 && size_t(in.operand) < p_.builtins.size() ? &p_.builtins[size_t(in.operand)] : nullptr;
        size_t argc;
        if (lastOp_ == ARGNUM) {
            argc = size_t(pendingArgs_);
        } else if (info && info->declared) {
            // A call written without arguments pushes none, whatever the declaration says.
            argc = info->params > 0 && size_t(info->params) <= above() ? size_t(info->params) : 0;
            if (info->params > 0 && argc == 0)
                warn("missing-arguments", "a built-in declared with parameters called without arguments: none passed", pc);
        } else {
            argc = above();
            warn("unknown-builtin", "a built-in that no bltin.def declares takes every value above the frame", pc);
        }
        BuiltinCall call;
        call.number = in.operand;
        call.name = p_.builtinName(in.operand);
        call.valueUsed = used;
        call.at = place(pc);
        // Only FUNC calls get an index, numbered in order. The observation's per-call vectors grow
        // with them, so entry k belongs to call k.
        if (used) {
            call.index = calls_++;
            if (obs_) {
                obs_->equalTo.emplace_back();
                obs_->orderedAgainst.emplace_back();
                obs_->tested.push_back(false);
                obs_->opaque.push_back(false);
                // The state is hashed before the arguments are popped.
                obs_->stateAt.push_back(stateHash(pc));
                // A stack built up over a long run (only a hand-made module does that)
                // would make comparing states the run's whole cost.
                if (hashed_ > kMostHashed) {
                    r.outcome = Outcome::StepLimit;
                    r.message = "the states at answered calls hold over " + std::to_string(kMostHashed) +
                                " values in all: too large to explore";
                    r.at = call.at;
                    r.steps = steps_;
                    return "";
                }
            }
            // A state met before, in an earlier run or in this one, goes on as it did then.
            if (obs_ && obs_->known && call.index >= obs_->stopFrom &&
                (obs_->known(obs_->stateAt.back()) || !ownStates_.insert(obs_->stateAt.back()).second)) {
                noteCarried();
                r.outcome = Outcome::RepeatedState;
                r.message = "a state met before";
                r.at = call.at;
                r.steps = steps_;
                return "";
            }
        }
        // The arguments are the top argc values in push order. Their origins are cleared, so the
        // host sees plain values.
        call.args.assign(stack_.end() - std::ptrdiff_t(argc), stack_.end());
        stack_.resize(stack_.size() - argc);
        for (Value& a : call.args) a.origin = -1;
        std::optional<Value> answer = host_.builtin(call);
        // The host's reply to a VOIDFUNC is discarded, even when it gives none.
        if (!used) return "";
        // No answer to a used call means the host stopped the run.
        if (!answer) {
            if (obs_) noteCarried();
            r.outcome = Outcome::Stopped;
            r.message = host_.stopReason();
            r.at = call.at;
            r.steps = steps_;
            return "";
        }
        // Tagging the answer with its call index is what lets later tests be traced to this call.
        answer->origin = call.index;
        stack_.push_back(*answer);
        return "";
    }

    // The operand is the frame size plus a value flag. With a frame of 3 slots, RET 4 returns the
    // single value above the frame, RET 3 returns none, and any other operand is an error. RET0
    // passes 0, so it fits only a frame with no slots.
    std::string ret(int32_t operand, int32_t pc) {
        Frame f = frame();
        const int32_t flag = operand - f.frameSize;
        std::optional<Value> value;
        if (flag == 1) {
            if (above() != 1) return "RET with a value finds " + std::to_string(above()) + " value(s) besides the frame, 1 expected";
            value = pop();
        } else if (flag == 0) {
            if (above() == 1) {
                warn("value-flag", "a function returned a value without the value flag (a conditional expression): the value is its result", pc);
                value = pop();
            } else if (above() != 0) {
                return "RET finds " + std::to_string(above()) + " value(s) besides the frame";
            }
        } else {
            return "RET " + std::to_string(operand) + " does not fit a frame of " + std::to_string(f.frameSize) + " slot(s)";
        }
        // Drops the frame's slots and everything above them. Returning from the main frame ends
        // the run.
        stack_.resize(f.base);
        frames_.pop_back();
        lastReturn_ = f.returnIndex;
        if (frames_.empty()) {
            done_ = true;
            return "";
        }
        // A frame made by CALL pushes the returned value. If there is none, 0 is pushed with a
        // warning placed at the call instruction, just before the return index.
        if (f.valueUsed) {
            if (!value) {
                warn("no-value", "the value of a call that returned none is used: 0", f.returnIndex - 1);
                value = Value::integer(0);
            }
            stack_.push_back(*value);
        }
        return "";
    }

    // Runs one instruction; sets `next` for jumps, calls and returns. A run error is returned.
    std::string step(const Instruction& in, int32_t pc, int32_t& next, RunResult& r) {
        switch (in.op) {
        case SP:
            // The bound is written as a subtraction so that the sum cannot overflow. A frame may
            // take several SP instructions, each adding zeroed slots.
            if (in.operand < 0 || size_t(in.operand) > kLargestStack - stack_.size())
                return "SP " + std::to_string(in.operand) + " is no frame size here";
            stack_.resize(stack_.size() + size_t(in.operand), Value::integer(0));
            frame().frameSize += in.operand;
            return "";
        case INT: stack_.push_back(Value::integer(in.operand)); return "";
        case STR: {
            auto it = p_.strings.find(in.operand);
            if (it == p_.strings.end()) return "STR " + std::to_string(in.operand) + " names no string";
            stack_.push_back(Value{true, 0, it->second, -1});
            return "";
        }
        case VAR:
        case LOAD: {
            // Slot numbers count from the frame's base.
            if (in.operand < 0 || in.operand >= frame().frameSize)
                return std::string(kOpcodeNames[in.op]) + " " + std::to_string(in.operand) + " outside a frame of " +
                       std::to_string(frame().frameSize) + " slot(s)";
            Value& slot = stack_[frame().base + size_t(in.operand)];
            if (in.op == VAR) {
                stack_.push_back(slot);
                return "";
            }
            if (above() == 0) return "LOAD finds no value to store";
            slot = pop();
            // An answer stored in a variable may be the subject of a switch, so the case constants
            // that follow are read.
            if (slot.origin >= 0) switchCases(pc, in.operand, slot);
            return boundary("LOAD");
        }
        case ARGNUM:
            if (in.operand < 0 || size_t(in.operand) > above())
                return "ARGNUM " + std::to_string(in.operand) + " but " + std::to_string(above()) + " value(s) besides the frame";
            pendingArgs_ = in.operand;
            return "";
        case FUNC:
        case VOIDFUNC: return builtin(in, pc, r);
        // An unresolved target leaves next at -1, which the run loop treats as running past the
        // end.
        case JMP: next = p_.target[size_t(pc)]; return "";
        case JMPF: {
            if (above() == 0) return "JMPF finds no value to test";
            Value v = pop();
            testTruth(v);
            // JMPF jumps when the value is false and falls through otherwise.
            if (!truth(v, pc)) next = p_.target[size_t(pc)];
            return "";
        }
        case CALL:
        case VOIDCALL:
            // The frame count includes the main frame.
            if (int32_t(frames_.size()) > limits_.maxDepth)
                return "call depth over " + std::to_string(limits_.maxDepth);
            // The callee's frame starts at the current top of the stack, and the caller resumes at
            // the next instruction.
            frames_.push_back({pc + 1, stack_.size(), 0, in.op == CALL});
            next = p_.target[size_t(pc)];
            return "";
        case RET:
        case RET0: {
            std::string e = ret(in.op == RET0 ? 0 : in.operand, pc);
            // `ret` leaves the return index in lastReturn_. After the main frame returns there is
            // nowhere to go, and `done_` ends the loop.
            if (e.empty() && !done_) next = lastReturn_;
            return e;
        }
        case MINUS:
        case CMPL:
        case NOT: {
            if (above() == 0) return std::string(kOpcodeNames[in.op]) + " finds no value";
            Value v = pop();
            if (in.op == NOT) {
                testTruth(v);
                stack_.push_back(Value::integer(!truth(v, pc)));
                return "";
            }
            lose(v);
            if (v.isString) return std::string(kOpcodeNames[in.op]) + " of a string";
            // Negation goes through unsigned arithmetic, so negating INT32_MIN gives INT32_MIN.
            stack_.push_back(Value::integer(in.op == MINUS ? int32_t(0u - uint32_t(v.number)) : ~v.number));
            return "";
        }
        case PRINT:
        case PRINTLN: {
            if (above() == 0) return std::string(kOpcodeNames[in.op]) + " finds no value";
            Value v = pop();
            v.origin = -1;
            host_.print(v, in.op == PRINTLN);
            return boundary(kOpcodeNames[in.op]);
        }
        case LINE: return "";
        default:
            // The binary operators are exactly the opcodes from ADD to OROR in opcode order.
            if (in.op >= ADD && in.op <= OROR) return binary(in.op, pc);
            return std::string(kOpcodeNames[in.op]) + " is not an instruction the compiler writes";
        }
    }

};

}  // namespace

// Each call builds a fresh Machine, so stack, frames, warnings and counters start empty every run.
RunResult run(const Program& p, Host& host, const Limits& limits, Observation* observe) {
    Machine m(p, host, limits, observe);
    return m.run();
}

}  // namespace play
