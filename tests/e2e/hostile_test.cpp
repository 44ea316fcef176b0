// Hostile inputs: random bytes, huge files, huge lines, million-term chains, nesting past
// the parser's limit, control and high bytes everywhere, odd built-in lists. Whatever the
// input, a run ends with status 0 and a sound module, or with exactly one error line
// "<source>: <message>" and status 1: never a signal, a hang or a stack overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string_view>

#include "support/module_reader.h"
#include "support/process.h"

namespace {

// Far above what any run here needs: only a hang gets there.
constexpr int kHangSeconds = 30;

// A literal's bytes, NUL bytes included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

std::string repeat(const std::string& s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) r += s;
    return r;
}

// n copies of `term` joined by `sep`.
std::string joined(const std::string& term, const std::string& sep, size_t n) {
    std::string r;
    r.reserve((term.size() + sep.size()) * n);
    for (size_t i = 0; i < n; i++) {
        if (i) r += sep;
        r += term;
    }
    return r;
}

struct Outcome {
    RunResult result;
    std::string module;  // BaseName.bin after the run, empty when there is none
    bool hasModule = false;
};

// Compiles prog.src (or the last argument) in `dir`.
Outcome compile(const TempDir& dir, std::vector<std::string> args, const std::string& argv0 = "vorn_d",
                long stackLimit = -1) {
    if (args.empty() || args.back()[0] == '-') args.push_back("prog.src");
    RunOptions o;
    o.cwd = dir.path();
    o.timeoutSeconds = kHangSeconds;
    o.stackLimit = stackLimit;
    Outcome run;
    run.result = runVorn(argv0, args, o);
    std::string base = args.back().substr(0, args.back().rfind('.'));
    run.hasModule = dir.exists(base + ".bin");
    if (run.hasModule) run.module = dir.read(base + ".bin");
    return run;
}

std::string unquote(const std::string& q) {  // the string form of the disassembly
    std::string s;
    for (size_t i = 1; i + 1 < q.size(); i++) {
        if (q[i] == '\\' && q[i + 1] == 'x') {
            s += char(std::stoi(q.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            s += q[i];
        }
    }
    return s;
}

// What a module holds, read back whole.
struct Module {
    // Instructions by name and operand ("ARGNUM 3", "PRINT"); jumps and calls by name only.
    std::map<std::string, size_t> count;
    std::vector<std::string> strings;  // the texts of the string area, in order
    int32_t codeSize = 0;
};

// Decodes a module and checks it is sound: it reads to its end, the CRC matches, the header
// holds what the compiler always writes, every jump and call lands on an instruction, main
// is an instruction, and every STR operand is the start of a string.
::testing::AssertionResult soundModule(const std::string& bytes, Module* out) {
    ModuleImage img = readModule(bytes);
    if (!img.error.empty()) return ::testing::AssertionFailure() << "module: " << img.error;
    if (img.storedCrc != img.computedCrc) return ::testing::AssertionFailure() << "CRC mismatch";
    if (img.eventEntry != -1 || img.initCount != 0)
        return ::testing::AssertionFailure() << "event " << img.eventEntry << " init " << img.initCount;
    Module m;
    m.codeSize = img.stringsOffset - 24;
    std::vector<char> starts(size_t(m.codeSize) + 1, 0);
    std::vector<long> targets, strRefs;
    std::set<long> stringStarts;
    const std::string dis = disassembleModule(bytes);
    size_t pos = dis.find('\n') + 1;  // past the header line
    while (pos < dis.size()) {
        size_t end = dis.find('\n', pos);
        std::string_view line(dis.data() + pos, end - pos);
        const char* numberEnd = nullptr;
        auto number = [&numberEnd](std::string_view at) {
            char* e;
            long v = std::strtol(at.data(), &e, 10);
            numberEnd = e;
            return v;
        };
        pos = end + 1;
        if (line.substr(0, 4) == "str ") {
            stringStarts.insert(number(line.substr(4)));
            size_t quote = size_t(numberEnd - line.data()) + 1;
            m.strings.push_back(unquote(std::string(line.substr(quote))));
            continue;
        }
        long at = number(line);
        if (line.substr(size_t(numberEnd - line.data()), 2) != ": " || at < 0 || at >= m.codeSize)
            return ::testing::AssertionFailure() << "module does not read back: " << line;
        starts[size_t(at)] = 1;
        std::string_view text = line.substr(size_t(numberEnd - line.data()) + 2);
        size_t arrow = text.find(" (->");
        if (arrow != std::string_view::npos) {
            targets.push_back(number(text.substr(arrow + 4)));
            text = text.substr(0, text.find(' '));
        } else if (text.substr(0, 4) == "STR ") {
            strRefs.push_back(number(text.substr(4)));
        }
        m.count[std::string(text)]++;
    }
    for (long t : targets)
        if (t < 0 || t >= m.codeSize || !starts[size_t(t)])
            return ::testing::AssertionFailure()
                   << "a jump or call lands at " << t << ", not on an instruction";
    if (img.mainEntry < 0 || img.mainEntry >= m.codeSize || !starts[size_t(img.mainEntry)])
        return ::testing::AssertionFailure() << "main entry " << img.mainEntry;
    for (long s : strRefs)
        if (!stringStarts.count(s)) return ::testing::AssertionFailure() << "STR " << s << " is no string";
    if (out) *out = std::move(m);
    return ::testing::AssertionSuccess();
}

// The run failed with exactly `line` on standard error and left no module.
::testing::AssertionResult failedWith(const Outcome& run, const std::string& line) {
    const RunResult& r = run.result;
    if (r.signaled) return ::testing::AssertionFailure() << "killed by signal " << r.status - 128;
    if (r.status != 1 || r.err != line || !r.out.empty() || run.hasModule) {
        std::string err = r.err.size() > 300 ? r.err.substr(0, 300) + "..." : r.err;
        return ::testing::AssertionFailure()
               << "status " << r.status << ", stderr \"" << err << "\", stdout \"" << r.out << "\", module "
               << (run.hasModule ? "left" : "absent");
    }
    return ::testing::AssertionSuccess();
}

// The run succeeded silently and wrote a sound module.
::testing::AssertionResult compiledTo(const Outcome& run, Module* m = nullptr) {
    const RunResult& r = run.result;
    if (r.signaled) return ::testing::AssertionFailure() << "killed by signal " << r.status - 128;
    if (r.status != 0 || !r.err.empty() || !r.out.empty() || !run.hasModule) {
        std::string err = r.err.size() > 300 ? r.err.substr(0, 300) + "..." : r.err;
        return ::testing::AssertionFailure() << "status " << r.status << ", stderr \"" << err << "\"";
    }
    return soundModule(run.module, m);
}

// Every message the compiler can give, in its three forms, each one line. A token text
// shows its control bytes as escapes: no byte below 0x20 and no 0x7F is left in it.
const std::regex kScannerOrParser(
    "(\\d+) (syntax error|memory exhausted|invalid integer constant|string not closed|"
    "embedded tag error|embedded tag not closed|too few tag parameters|invalid tag parameter) "
    "\"[^\\x00-\\x1f\\x7f]*\"\n");
const std::regex kCheckOrCodegen(
    "(\\d+): (statement with no effect|expression with no effect|case label not integer or string|"
    "cannot be used as a function|string length too long|invalid operator|divide by zero|"
    "too few arguments|too many arguments|illegal reference|duplicate case value|"
    "type of case value not unified|multiple default statements in a switch|"
    "break statement not within loop or switch|continue statement not within loop|"
    "(case|default) statement not within a switch|event\\(\\) has only one parameter|"
    "duplicate (declaration|label) \"[A-Za-z_][A-Za-z0-9_]*\"|"
    "\"[A-Za-z_][A-Za-z0-9_]*\" (variable not found|function not defined|label not defined))\n");
const std::regex kLoader(
    "(\"[^\\x00-\\x20\\x7f]+\" is reserved name|duplicate builtin func name\"[^\\x00-\\x20\\x7f]+\"|"
    "illegal parameter type|main\\(\\) not found)\n");

// Whatever the input: a sound module, or one known error line with a line number that
// exists in the source, status 1 and no module.
void expectRuleKept(const Outcome& run, const std::string& source) {
    const RunResult& r = run.result;
    ASSERT_FALSE(r.signaled) << "killed by signal " << r.status - 128;
    if (r.status == 0) {
        EXPECT_TRUE(compiledTo(run));
        return;
    }
    ASSERT_EQ(1, r.status);
    EXPECT_FALSE(run.hasModule);
    EXPECT_EQ("", r.out);
    ASSERT_EQ("prog.src: ", r.err.substr(0, 10)) << r.err;
    std::string msg = r.err.substr(10);
    std::smatch m;
    long line = -1;
    if (std::regex_match(msg, m, kScannerOrParser) || std::regex_match(msg, m, kCheckOrCodegen)) {
        line = std::stol(m[1]);
    } else {
        EXPECT_TRUE(std::regex_match(msg, kLoader)) << "unknown error line: " << r.err;
        return;
    }
    long lines = 1 + long(std::count(source.begin(), source.end(), '\n'));
    EXPECT_GE(line, 1) << r.err;
    EXPECT_LE(line, lines) << r.err;
}

// ---------------------------------------------------------------------------------------
// Random input

std::string randomBytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char(rng() & 0xFF);
    return s;
}

// Tokens of the language (and a few that are not) strung together at random.
std::string randomTokens(std::mt19937& rng, size_t n) {
    // clang-format off
    static const char* const kTokens[] = {
        "main", "f", "g", "out", "(", ")", "{", "}", ";", ",", ":", "?", "+", "-", "*", "/",
        "%", "<<", ">>", "&", "|", "^", "~", "==", "!=", "<", ">=", "!", "&&", "||", "if",
        "else", "while", "do", "switch", "case", "default", "break", "continue", "goto",
        "return", "print", "println", "0", "1", "0x7f", "09", "4294967296", "\"s\"",
        "\"{c3=1,2,3}\"", "\"{nl\"", "\"\\\"\"", "/*", "*/", "//", "\n", " ", "=", "[", "L",
        "TRUE", "P_TEXT_WAIT", "event", "init"};
    // clang-format on
    std::string s = "main() {\n";
    for (size_t i = 0; i < n; i++) {
        s += kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
        s += ' ';
    }
    return s;
}

TEST(HostileInput, RandomSourcesEndInAModuleOrOneErrorLine) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {
        {"vorn_d", {}}, {"vorn_d", {"-t", "-d"}}, {"vorn_d", {"-b", "-e", "-g", "-p"}}, {"vorn", {}}};
    for (uint32_t seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        const std::pair<std::string, std::string> sources[] = {
            {"raw bytes", randomBytes(rng, 65536)},
            {"bytes in a body", "main() {\n" + randomBytes(rng, 4096)},
            {"bytes in a literal", "main() { print(\"" + randomBytes(rng, 4096)},
            {"tokens", randomTokens(rng, 3000)},
        };
        for (const auto& src : sources) {
            const auto& mode = modes[(seed + src.first.size()) % modes.size()];
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + src.first + ", " + mode.first);
            TempDir dir;
            dir.write("bltin.def", "out ...\nsay v\n");
            dir.write("prog.src", src.second);
            expectRuleKept(compile(dir, mode.second, mode.first), src.second);
        }
    }
}

TEST(HostileInput, RandomBuiltinListsEndInAModuleOrOneErrorLine) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        TempDir dir;
        dir.write("bltin.def", randomBytes(rng, 16384));
        dir.write("prog.src", "main() { }\n");
        expectRuleKept(compile(dir, {}), "main() { }\n");
    }
}

// ---------------------------------------------------------------------------------------
// Size

TEST(HostileInput, HundredMegabyteSourceCompiles) {
    // Every function calls the next one and prints the same long text: the calls span the
    // whole module, the string pool holds a single entry.
    const std::string text = repeat("{c=5}many functions ", 45);
    std::string src = "main() { f0(); }\n";
    src.reserve(105u << 20);
    size_t n = 0;
    char head[64];
    while (src.size() < (100u << 20)) {
        std::snprintf(head, sizeof head, "f%zu() {\n  f%zu();\n  print(\"", n, n + 1);
        src += head;
        src += text;
        src += "\");\n}\n";
        n++;
    }
    std::snprintf(head, sizeof head, "f%zu() { }\n", n);
    src += head;
    TempDir dir;
    dir.write("bltin.def", "");
    dir.write("prog.src", src);
    src.clear();
    src.shrink_to_fit();
    Module m;
    ASSERT_TRUE(compiledTo(compile(dir, {}), &m));
    EXPECT_EQ(n + 1, m.count["VOIDCALL"]);
    EXPECT_EQ(n, m.count["PRINT"]);
    EXPECT_EQ(n, m.count["STR 0"]);
    std::string printed = repeat("\x02\x01\x05many functions ", 45);
    EXPECT_EQ(std::vector<std::string>{printed}, m.strings);
}

// Each case builds its source when it runs: the sources are large.
struct BigCase {
    const char* name;
    std::string (*source)();
    void (*check)(const Outcome& run);
};

std::string caseName(const ::testing::TestParamInfo<BigCase>& info) { return info.param.name; }
void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }

const size_t kBigLine = 10u << 20;
const std::string kUnit =
    "g(); print(\"" + std::string(100, 'w') + "{c=7}\"); /* " + std::string(30, '*') + " */ ";

class TenMegabyteLine : public ::testing::TestWithParam<BigCase> {};

TEST_P(TenMegabyteLine, CompilesOrFailsWithOneErrorLine) {
    TempDir dir;
    dir.write("bltin.def", "");
    dir.write("prog.src", GetParam().source());
    GetParam().check(compile(dir, {}));
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, TenMegabyteLine,
    ::testing::Values(
        BigCase{"ManyTokens",  // calls, literals with tags, comments
                [] { return "main() { " + repeat(kUnit, kBigLine / kUnit.size()) + "}\ng() { }\n"; },
                [](const Outcome& run) {
                    Module m;
                    ASSERT_TRUE(compiledTo(run, &m));
                    EXPECT_EQ(kBigLine / kUnit.size(), m.count["VOIDCALL"]);
                    EXPECT_EQ(kBigLine / kUnit.size(), m.count["PRINT"]);
                    EXPECT_EQ(std::vector<std::string>{std::string(100, 'w') + "\x02\x01\x07"}, m.strings);
                }},
        BigCase{"OneLiteral", [] { return "main() { print(\"" + std::string(kBigLine, 'y') + "\"); }\n"; },
                [](const Outcome& run) {
                    Module m;
                    ASSERT_TRUE(compiledTo(run, &m));
                    EXPECT_EQ(std::vector<std::string>{std::string(kBigLine, 'y')}, m.strings);
                }},
        BigCase{"OneComment", [] { return "// " + std::string(kBigLine, 'z') + "\nmain() { print(1); }\n"; },
                [](const Outcome& run) {
                    Module m;
                    ASSERT_TRUE(compiledTo(run, &m));
                    EXPECT_EQ(1u, m.count["INT 1"]);
                }},
        BigCase{"OneIdentifier",  // the error line carries the whole name
                [] { return "main() { " + std::string(kBigLine, 'a') + "(); }\n"; },
                [](const Outcome& run) {
                    EXPECT_TRUE(failedWith(
                        run, "prog.src: 1: \"" + std::string(kBigLine, 'a') + "\" function not defined\n"));
                }}),
    caseName);

// A left-associative chain is as deep as it is long on its left side, and a list as long:
// a million terms must neither exhaust the stack nor take long.
const size_t kTerms = 1000000;

class MillionTermChain : public ::testing::TestWithParam<BigCase> {};

TEST_P(MillionTermChain, Compiles) {
    TempDir dir;
    dir.write("bltin.def", "out ...\n");
    dir.write("prog.src", "main() {\n  " + GetParam().source() + "\n}\nf() { return 1; }\n");
    GetParam().check(compile(dir, {}));
}

void expectCounts(const Outcome& run, const std::map<std::string, size_t>& expected) {
    Module m;
    ASSERT_TRUE(compiledTo(run, &m));
    for (const auto& e : expected) EXPECT_EQ(e.second, m.count[e.first]) << e.first;
}

INSTANTIATE_TEST_SUITE_P(
    HostileInput, MillionTermChain,
    ::testing::Values(
        BigCase{"Plus", [] { return "print(" + joined("f()", " + ", kTerms) + ");"; },
                [](const Outcome& run) {
                    expectCounts(run, {{"CALL", kTerms}, {"ADD", kTerms - 1}, {"PRINT", 1}});
                }},
        BigCase{"AndAnd", [] { return "print(" + joined("f()", " && ", kTerms) + ");"; },
                [](const Outcome& run) {
                    expectCounts(run, {{"CALL", kTerms}, {"ANDAND", kTerms - 1}});
                }},
        BigCase{"Minus", [] { return "print(" + joined("f()", "-", kTerms) + ");"; },
                [](const Outcome& run) {
                    expectCounts(run, {{"CALL", kTerms}, {"SUB", kTerms - 1}});
                }},
        BigCase{"VariadicBuiltinArguments", [] { return "out(" + joined("f()", ", ", kTerms) + ");"; },
                [](const Outcome& run) {
                    expectCounts(run, {{"CALL", kTerms}, {"ARGNUM 1000000", 1}, {"VOIDFUNC 0", 1}});
                }},
        BigCase{"PrintArguments", [] { return "println(" + joined("f()", ",", kTerms) + ");"; },
                [](const Outcome& run) {
                    expectCounts(run, {{"CALL", kTerms}, {"PRINTLN", 1}});
                }},
        BigCase{"CommaExpression", [] { return "print((" + joined("f()", ", ", kTerms) + "));"; },
                [](const Outcome& run) {
                    expectCounts(run, {{"VOIDCALL", kTerms - 1}, {"CALL", 1}, {"PRINT", 1}});
                }}),
    caseName);

// The listings of a chain. The parse-tree listing of a left-deep chain grows with the square
// of its length by its indentation, so the chain is moderate; instead the stack is cut to
// 160 KB. A normal run needs well under 100 KB; a writer that recursed once per term would
// need about 40 bytes a term, over 200 KB here.
TEST(HostileInput, ListingsOfALongChainWithASmallStack) {
    const size_t n = 5000;
    TempDir dir;
    dir.write("bltin.def", "");
    dir.write("prog.src", "main() { print(" + joined("f()", " + ", n) + "); }\nf() { return 1; }\n");
    Module m;
    ASSERT_TRUE(compiledTo(compile(dir, {"-t", "-d"}, "vorn_d", 160 * 1024), &m));
    EXPECT_EQ(n, m.count["CALL"]);

    std::string lst = dir.read("prog.lst");
    size_t operators = 0, calls = 0, deepest = 0;
    std::string deepestLine;
    for (size_t p = 0; p < lst.size();) {
        size_t e = lst.find('\n', p);
        std::string line = lst.substr(p, e - p);
        p = e + 1;
        size_t indent = line.find_first_not_of(' ');
        if (line.compare(indent, std::string::npos, "expr.bin.operator = \"+\"") == 0) operators++;
        if (line.compare(indent, std::string::npos, "expr.call.func = \"f\"") == 0) calls++;
        if (indent > deepest) {
            deepest = indent;
            deepestLine = line.substr(indent);
        }
    }
    EXPECT_EQ(n - 1, operators);
    EXPECT_EQ(n, calls);
    // The first term stands at the bottom of the left spine, one level per operator below
    // the print's list element (level 5).
    EXPECT_EQ(5 + n, deepest);
    EXPECT_EQ("expr.call.func = \"f\"", deepestLine);
    EXPECT_EQ("      expr.ival = 1\n", lst.substr(lst.size() - 20));

    std::string lsd = dir.read("prog.lsd");
    std::string tail = "\ncode size = " + std::to_string(m.codeSize) + "\n";
    ASSERT_GE(lsd.size(), tail.size());
    EXPECT_EQ(tail, lsd.substr(lsd.size() - tail.size()));
}

// ---------------------------------------------------------------------------------------
// Nesting

// The parser's stack holds 10000 entries: main ( ) { take 5 with the start state, print ( two
// more; every nesting token below takes one (an if four: if ( condition ) ). With one
// nesting token per line the reported line tells at which depth the stack ran full.
TEST(HostileInput, NestingPastTheParserStackIsMemoryExhausted) {
    const size_t n = 1000000;
    const struct {
        const char* name;
        std::string source;
        const char* error;
    } cases[] = {
        // 7 + k entries after the k-th parenthesis, on line k + 2: k = 9993.
        {"parentheses", "main() {\nprint(\n" + repeat("(\n", n) + "1);}\n",
         "prog.src: 9995 memory exhausted \"(\"\n"},
        // 5 + k entries after the k-th brace, on line k + 1: k = 9995.
        {"braces", "main() {\n" + repeat("{\n", n) + "}\n", "prog.src: 9996 memory exhausted \"{\"\n"},
        // The k-th if on line k + 1 has its condition at entry 4k + 4: k = 2499.
        {"if chain", "main() {\n" + repeat("if (1)\n", n) + ";}\n",
         "prog.src: 2500 memory exhausted \"1\"\n"},
        {"unary minus", "main() {\nprint(\n" + repeat("-\n", n) + "f());}\n",
         "prog.src: 9995 memory exhausted \"-\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("bltin.def", "");
        dir.write("prog.src", c.source);
        EXPECT_TRUE(failedWith(compile(dir, {}), c.error));
    }
}

// Just below the parser's limit the tree is as deep as the language allows; every pass over
// it copes.
TEST(HostileInput, DeepestNestingTheParserTakesCompiles) {
    const size_t n = 9000;
    const struct {
        const char* name;
        std::string body;
        std::map<std::string, size_t> expected;
    } cases[] = {
        {"parentheses",
         "print(" + repeat("(", n) + "f()" + repeat(")", n) + ");",
         {{"CALL", 1}, {"PRINT", 1}}},
        {"braces", repeat("{", n) + "f();" + repeat("}", n), {{"VOIDCALL", 1}}},
        {"if chain", repeat("if (f()) ", 2400) + "f();", {{"JMPF", 2400}, {"VOIDCALL", 1}}},
        {"unary minus", "print(" + repeat("-", n) + "f());", {{"MINUS", n}, {"CALL", 1}}},
        {"unary operators",
         "print(" + repeat("!~-+", n / 4) + "f());",
         {{"NOT", n / 4}, {"CMPL", n / 4}, {"MINUS", n / 4}, {"CALL", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("bltin.def", "");
        dir.write("prog.src", "main() { " + c.body + " }\nf() { return 1; }\n");
        Module m;
        ASSERT_TRUE(compiledTo(compile(dir, {"-d", "-g"}), &m));
        for (const auto& e : c.expected) EXPECT_EQ(e.second, m.count[e.first]) << e.first;
    }
}

// ---------------------------------------------------------------------------------------
// Long literals where strings carry a 2-byte length

TEST(HostileInput, LiteralsLongerThanAPascalStringAreRefused) {
    const std::string x35(35000, 'x'), y35(35000, 'y');
    const struct {
        const char* name;
        std::string argv0;
        std::vector<std::string> args;
        std::string expr;   // stands on line 3 of the source, the line after it is line 4
        const char* error;  // nullptr: compiles to a module holding `text`
        std::string text;
    } cases[] = {
        {"a 70000-byte literal",
         "vorn",
         {},
         "\"" + std::string(70000, 'x') + "\")",
         "prog.src: 3: string length too long\n",
         ""},
        {"two 35000-byte literals added",
         "vorn",
         {},
         "\"" + x35 + "\" + \"" + y35 + "\")",
         "prog.src: 3: string length too long\n",
         ""},
        {"two 35000-byte literals joined",
         "vorn",
         {},
         "\"" + x35 + "\" \"" + y35 + "\")",
         "prog.src: 3: string length too long\n",
         ""},
        {"the sum reported at the token after it",
         "vorn",
         {},
         "\"" + x35 + "\" + \"" + y35 + "\"\n)",
         "prog.src: 4: string length too long\n",
         ""},
        {"-p in full mode",
         "vorn_d",
         {"-p"},
         "\"" + x35 + "\" + \"" + y35 + "\")",
         "prog.src: 3: string length too long\n",
         ""},
        {"65536 bytes",
         "vorn",
         {},
         "\"" + std::string(65536, 'x') + "\")",
         "prog.src: 3: string length too long\n",
         ""},
        {"32768 + 32768 bytes",
         "vorn",
         {},
         "\"" + std::string(32768, 'x') + "\" + \"" + std::string(32768, 'x') + "\")",
         "prog.src: 3: string length too long\n",
         ""},
        {"65535 bytes", "vorn", {}, "\"" + std::string(65535, 'x') + "\")", nullptr, std::string(65535, 'x')},
        {"32768 + 32767 bytes",
         "vorn",
         {},
         "\"" + std::string(32768, 'x') + "\" + \"" + std::string(32767, 'y') + "\")",
         nullptr,
         std::string(32768, 'x') + std::string(32767, 'y')},
        {"70000 bytes without -p", "vorn_d", {}, "\"" + x35 + "\" + \"" + y35 + "\")", nullptr, x35 + y35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("bltin.def", "");
        dir.write("prog.src", "main() {\n  print(\n    " + c.expr + ";\n}\n");
        Outcome run = compile(dir, c.args, c.argv0);
        if (c.error) {
            EXPECT_TRUE(failedWith(run, c.error));
            continue;
        }
        Module m;
        ASSERT_TRUE(compiledTo(run, &m));
        ASSERT_FALSE(m.strings.empty());
        EXPECT_EQ(c.text, m.strings[0]);
    }
}

// ---------------------------------------------------------------------------------------
// NUL and bytes 0x80 to 0xFF

TEST(HostileInput, NulAndHighBytesInTheSource) {
    std::string everyByte;  // each byte that a literal keeps as it is, a lead byte with its trail
    for (int b = 0; b < 256; b++) {
        if (b == '\n' || b == '"' || b == '\\' || b == '{') continue;
        everyByte += char(b);
        if ((b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc)) everyByte += 'A';
    }
    const struct {
        const char* name;
        std::string source;
        const char* error;  // nullptr: compiles; its first string, if any, is `text`
        std::string text;
    } cases[] = {
        {"NUL after the last function ends the input", bytes("main() { print(1); }\n") + bytes("\0junk("),
         nullptr, ""},
        {"NUL in a body ends the input", bytes("main() {\n\0 print(1); }\n"),
         "prog.src: 2 syntax error \"\"\n", ""},
        {"NUL in a name ends the input", bytes("main\0() { }\n"), "prog.src: 1 syntax error \"\"\n", ""},
        {"high byte after the last function ends the input", "main() { print(1); }\n\xff\x80 junk(", nullptr,
         ""},
        {"high byte in a body", "main() {\n  \x95 }\n", "prog.src: 2 syntax error \"\x95\"\n", ""},
        {"every byte in a literal", "main() { print(\"" + everyByte + "\"); }\n", nullptr, everyByte},
        {"a lead byte takes quote, backslash and brace as its trail",
         "main() { print(\"\x95\"\x95\\\x95{\"); }\n", nullptr, "\x95\"\x95\\\x95{"},
        {"a lead byte swallows the closing quote", "main() { print(\"\xe0\"); }\n",
         "prog.src: 1 string not closed \"\\n\"\n", ""},
        {"NUL in a tag", bytes("main() { print(\"{\0}\"); }\n"), "prog.src: 1 embedded tag error \"\"\n", ""},
        {"high byte in a tag", "main() { print(\"{\xff}\"); }\n", "prog.src: 1 embedded tag error \"\xff\"\n",
         ""},
        {"NUL as a tag parameter's end", bytes("main() { print(\"{c=1\0}\"); }\n"),
         "prog.src: 1 embedded tag error \"\"\n", ""},
        {"comments skip NUL and high bytes and count their lines",
         bytes("/*\0\x80\xff\n\xfe*/ main() { // \0\x95\xff\n  1; }\n"),
         "prog.src: 3: statement with no effect\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("bltin.def", "");
        dir.write("prog.src", c.source);
        // Strings with a length field keep NUL bytes apart from the end of a string.
        Outcome run = compile(dir, {"-p"});
        if (c.error) {
            EXPECT_TRUE(failedWith(run, c.error));
            continue;
        }
        Module m;
        ASSERT_TRUE(compiledTo(run, &m));
        if (!c.text.empty()) {
            EXPECT_EQ(std::vector<std::string>{c.text}, m.strings);
        }
    }
}

TEST(HostileInput, HighBytesOutsideLiterals) {
    // The ends of the ranges of lead bytes and of all bytes above 0x7F.
    for (int b : {0x80, 0x81, 0x9f, 0xa0, 0xdf, 0xe0, 0xfc, 0xfd, 0xff}) {
        SCOPED_TRACE(b);
        const std::string byte(1, char(b));
        TempDir dir;
        dir.write("bltin.def", "");
        // After the last function it ends the input: the program compiles.
        dir.write("prog.src", "main() { print(1); }\n" + byte + " (");
        EXPECT_TRUE(compiledTo(compile(dir, {})));
        // In a body it ends the input too early.
        dir.write("prog.src", "main() {\n" + byte + "\n}\n");
        EXPECT_TRUE(failedWith(compile(dir, {}), "prog.src: 2 syntax error \"" + byte + "\"\n"));
    }
}

// ---------------------------------------------------------------------------------------
// Odd built-in lists

TEST(HostileInput, BuiltinListsWithNulHighBytesAndLongLines) {
    std::string oddNames;  // one two-byte name per byte that is no delimiter; each number used
    int oddCount = 0;
    for (int b = 1; b < 256; b++) {
        if (b == ' ' || b == '\t' || b == '\n') continue;
        oddNames += std::string(2, char(b)) + " -\n";
        oddCount++;
    }
    const struct {
        const char* name;
        std::string builtins;
        std::string source;
        const char* error;                  // nullptr: compiles
        std::vector<std::string> expected;  // instructions the module holds
    } cases[] = {
        {"a high byte in a name, NUL ends a line",
         bytes("out\x95 v\nput v\0junk\nnext v\n"),
         "main() { put(1); next(2); }\n",
         nullptr,
         {"VOIDFUNC 1", "VOIDFUNC 2"}},
        {"NUL where a name stands ends the list",
         bytes("a v\n\0b v\nc v\n"),
         "main() {\n  a(1);\n  c(2);\n}\n",
         "prog.src: 3: \"c\" function not defined\n",
         {}},
        {"names made of every byte",
         oddNames + "last v\n",
         "main() { last(1); }\n",
         nullptr,
         {"VOIDFUNC " + std::to_string(oddCount)}},
        // Lines are read in pieces of 1023 bytes; tokens run on from one piece to the next.
        {"a parameter word beyond byte 1023",
         "x" + std::string(1500, ' ') + "v\n",
         "main() { x(1); x(1, 2); }\n",
         "prog.src: 1: too many arguments\n",
         {}},
        {"a name of exactly 1023 bytes",
         std::string(1023, 'a') + "v\nb v\n",
         "main() { " + std::string(1023, 'a') + "(1); b(2); }\n",
         nullptr,
         {"VOIDFUNC 0", "VOIDFUNC 1"}},
        {"a name cut at byte 1023",
         std::string(2000, 'n') + " -\n",
         "main() { }\n",
         "prog.src: illegal parameter type\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("bltin.def", c.builtins);
        dir.write("prog.src", c.source);
        Outcome run = compile(dir, {});
        if (c.error) {
            EXPECT_TRUE(failedWith(run, c.error));
            continue;
        }
        Module m;
        ASSERT_TRUE(compiledTo(run, &m));
        for (const std::string& e : c.expected) EXPECT_EQ(1u, m.count[e]) << e;
    }
}

TEST(HostileInput, MillionLineBuiltinList) {
    const int n = 1000000;
    std::string def;
    def.reserve(size_t(n) * 12);
    char line[32];
    for (int i = 0; i < n; i++) {
        // Every thousandth number is a placeholder; it counts all the same.
        if (i % 1000 == 999)
            def += "- -\n";
        else
            def.append(line, size_t(std::snprintf(line, sizeof line, "b%d v\n", i)));
    }
    TempDir dir;
    dir.write("bltin.def", def);
    dir.write("prog.src", "main() { b0(1); b499500(2); b999998(3); }\n");
    Module m;
    ASSERT_TRUE(compiledTo(compile(dir, {}), &m));
    for (const char* e : {"VOIDFUNC 0", "VOIDFUNC 499500", "VOIDFUNC 999998"}) EXPECT_EQ(1u, m.count[e]) << e;
}

}  // namespace
