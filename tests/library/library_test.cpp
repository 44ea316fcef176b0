// The compiler as a library: many compilations in one process, on many threads, from
// memory, with the command line's results; diagnostics and the outline as data.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/case_file.h"
#include "support/process.h"
#include "vorn/compiler.h"

namespace {

// ---------------------------------------------------------------------------------------
// The programs of the case tables, compiled by the command line in a fresh process

// The option letters -t -d -g -b -p -e as bits 0x01 to 0x20, as options.
vorn::Options optionsOf(uint32_t letters) {
    // Every one of the six fields is overwritten from its bit, so the Options defaults never show
    // through. For example, letters 0x14 (bits 2 and 4) turns on only lineRecords and
    // pascalStrings. Bits above 0x20 are ignored.
    vorn::Options o;
    // The order of this array must match the letter string "tdgbpe" in programOf, because a
    // letter's position there is the bit index read here.
    bool* fields[] = {&o.treeListing, &o.codeListing, &o.lineRecords, &o.bigEndian, &o.pascalStrings, &o.encode};
    for (size_t i = 0; i < std::size(fields); i++) *fields[i] = (letters >> i) & 1;
    return o;
}

// A case whose run is a compilation of prog.src with the folder's bltin.def.
struct Program {
    // name only labels the program in SCOPED_TRACE output and in the mismatch lists; it is never
    // handed to the compiler.
    std::string name;
    // builtins stays empty when the case has no bltin.def section. The empty text is still written
    // as a file for the command line and parsed as a table by the library.
    std::string source, builtins;
    vorn::Options options;
    // The case's arguments are kept exactly as given, so the command-line run sees the same option
    // letters that were turned into options.
    std::vector<std::string> args;
    std::string argv0;
};

// What the command line made of it: status, error line, outputs.
struct Outcome {
    int status = 0;
    std::string err;
    // The key is the file name. A file the command line did not leave behind has no entry at all,
    // which is different from an entry holding an empty string.
    std::map<std::string, std::string> files;  // prog.bin, prog.lst, prog.lsd when present

    // Every field has to match. ASSERT_EQ in the single-process test and the per-thread comparison
    // in the threaded test both rely on this.
    bool operator==(const Outcome& o) const { return status == o.status && err == o.err && files == o.files; }
};

// Only the sizes of the files are printed, not their bytes. A failing assertion on a large module
// or listing therefore stays readable.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "status " << o.status << ", stderr \"" << o.err << "\", files";
    for (const auto& f : o.files) os << " " << f.first << " (" << f.second.size() << " bytes)";
    return os;
}

// Accepts a case only when it compiles prog.src and nothing else can make the two runs differ. Any
// false return leaves p partly filled, and the caller drops it.
bool programOf(const CaseSpec& c, Program* p) {
    // prog.src must be the last argument. Everything before it is checked as option letters below.
    if (c.args.empty() || c.args.back() != "prog.src") return false;
    p->argv0 = c.argv0;
    p->args = c.args;
    // Only vorn_d takes option letters. Any other program name with even one letter is refused in
    // the loop.
    bool full = c.argv0 == "vorn_d";
    const char* letters = "tdgbpe";
    uint32_t given = 0;
    // The bound i + 1 skips the final prog.src. Each earlier argument must be exactly a dash and
    // one letter from "tdgbpe", or the case is refused.
    for (size_t i = 0; i + 1 < c.args.size(); i++) {
        const std::string& a = c.args[i];
        const char* at = a.size() == 2 && a[0] == '-' ? std::strchr(letters, a[1]) : nullptr;
        if (!at || !full) return false;  // usage errors are the command line's own
        // The bit is the letter's offset in "tdgbpe". For example, "-g" at offset 2 gives 0x04 and
        // "-e" at offset 5 gives 0x20. A letter given twice sets the same bit again.
        given |= 1u << (at - letters);
    }
    // Reaching this line with full false means no letters were given, so such a program gets the
    // fixed restricted option set instead of optionsOf.
    p->options = full ? optionsOf(given) : vorn::Options::restricted();
    bool haveSource = false;
    for (const CaseSection& s : c.sections) {
        // runCommandLine only writes the two files, so cases that set up folders or name a missing
        // file cannot be reproduced and are left out.
        if (s.kind == "dir" || s.kind == "nofile") return false;
        // Sections of any kind other than file and the two refused above are skipped here.
        if (s.kind != "file") continue;
        if (s.name == "prog.src") {
            p->source = s.content;
            haveSource = true;
        } else if (s.name == "bltin.def") {
            p->builtins = s.content;
        } else {
            // Any other file could take part in the run, while the library compilation sees only
            // the two texts, so the case is refused.
            return false;
        }
    }
    // The case file's source joined to the case name, so a trace points back to the table entry.
    p->name = c.source + " " + c.name;
    // Returns true only when prog.src was supplied. A case with only bltin.def is refused.
    return haveSource;
}

// Runs the real command line in a fresh temporary folder used as its working directory, then
// collects exactly the files an Outcome compares.
Outcome runCommandLine(const Program& p) {
    TempDir dir;
    // Both files are always written, even when builtins is empty, so the command line always finds
    // a bltin.def.
    dir.write("prog.src", p.source);
    dir.write("bltin.def", p.builtins);
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = runVorn(p.argv0, p.args, o);
    Outcome out;
    out.status = r.status;
    out.err = r.err;
    // Only these three outputs are compared. Anything else the run leaves in the folder is
    // ignored.
    for (const char* f : {"prog.bin", "prog.lst", "prog.lsd"})
        if (dir.exists(f)) out.files[f] = dir.read(f);
    return out;
}

// The request the command line would make of a program of the case tables.
vorn::Request requestFor(const Program& p, std::shared_ptr<const vorn::Builtins> builtins) {
    // Builds the request exactly as the command line would. runLibrary and the tool-request test
    // both use it, so the two agree on the request.
    vorn::Request req;
    req.source = p.source;
    // The name is fixed to prog.src, because the command line was given that argument and its
    // error lines carry that name.
    req.name = "prog.src";
    req.options = p.options;
    // The shared table is moved in. Callers that build several requests from one table hand the
    // same pointer to each.
    req.builtins = std::move(builtins);
    return req;
}

// The same compilation through the library, with the command line's files made of it:
// listings that were completed, the module when the run succeeded.
Outcome runLibrary(const Program& p) {
    // Turns a library compilation into an Outcome, following the same rules the command-line run
    // is judged by.
    Outcome out;
    auto builtins = vorn::Builtins::fromText(p.builtins);
    // A table that fails to parse ends the run here, as on the command line: status 1, one
    // rendered line ending in a newline, and no files.
    if (!builtins->ok()) {
        out.status = 1;
        out.err = vorn::render(*builtins->error(), "prog.src") + "\n";
        return out;
    }
    vorn::Request req = requestFor(p, builtins);
    vorn::Result r = vorn::compile(req);
    out.status = r.ok ? 0 : 1;
    // Only the first diagnostic is rendered, because the request does not ask for every error. The
    // newline matches the captured standard error line.
    if (!r.ok) out.err = vorn::render(r.diagnostics.front(), req.name) + "\n";
    // The module becomes prog.bin only on success, so a failed run shows no prog.bin.
    if (r.ok) out.files["prog.bin"] = std::string(r.module.begin(), r.module.end());
    // An empty listing string stands for a listing that was not made. A non-empty one is kept even
    // when compilation failed.
    if (!r.tree_listing.empty()) out.files["prog.lst"] = r.tree_listing;
    if (!r.code_listing.empty()) out.files["prog.lsd"] = r.code_listing;
    return out;
}

// Pairs a program with what the command line made of it. The single-process test replays these
// pairs.
struct Expected {
    Program program;
    Outcome outcome;
};

// Built once, on the first call, from every case in the tables. The threaded test calls it on the
// main thread before any worker starts.
const std::vector<Program>& programs() {
    static const std::vector<Program> all = [] {
        std::vector<Program> v;
        // VORN_CASES_DIR comes from the build. loadCaseDir returns the parsed case files, and
        // programOf filters them.
        for (const CaseSpec& c : loadCaseDir(VORN_CASES_DIR)) {
            Program p;
            if (programOf(c, &p)) v.push_back(p);
        }
        return v;
    }();
    return all;
}

// Every program of the tables with its command-line outcome, made once per test process.
const std::vector<Expected>& expectations() {
    // Each program is run once through a fresh command-line process. The static keeps that costly
    // work to once per test process.
    static const std::vector<Expected> all = [] {
        std::vector<Expected> v;
        for (const Program& p : programs()) v.push_back({p, runCommandLine(p)});
        return v;
    }();
    return all;
}

// Failing and good programs taken turn about, so that whatever a failed run might leave
// behind meets a good one next.
std::vector<const Expected*> alternating() {
    std::vector<const Expected*> good, bad, out;
    // Programs are sorted into good and bad by the command line's status, not by the library's.
    for (const Expected& e : expectations()) (e.outcome.status == 0 ? good : bad).push_back(&e);
    // Bad and good entries are interleaved, bad first. For example, 3 bad and 5 good give b0 g0 b1
    // g1 b2 g2 g3 g4, with the longer list's tail at the end.
    for (size_t i = 0; i < std::max(good.size(), bad.size()); i++) {
        if (i < bad.size()) out.push_back(bad[i]);
        if (i < good.size()) out.push_back(good[i]);
    }
    return out;
}

TEST(LibraryRuns, ManyInOneProcessMatchFreshProcesses) {
    std::vector<const Expected*> order = alternating();
    size_t failing = 0;
    for (const Expected* e : order) failing += e->outcome.status != 0;
    // Both thresholds keep the test from passing on a case set that is empty or one-sided.
    ASSERT_GT(failing, 100u);
    ASSERT_GT(order.size() - failing, 100u);
    // Three passes over the same order, so anything one compilation leaves behind has to show up
    // as a difference on a later compilation, in this pass or the next.
    for (int round = 0; round < 3; round++) {
        for (const Expected* e : order) {
            SCOPED_TRACE(e->program.name);
            // The expected outcome comes first. The first mismatch stops the test, with the
            // program's name in the trace.
            ASSERT_EQ(e->outcome, runLibrary(e->program));
        }
    }
}

// Eight threads, each with its own share of the programs, all at once; every result
// equals the one of the same compilation alone.
TEST(LibraryRuns, EightThreadsAtOnceGiveTheSameBytes) {
    // Read on this thread first, so the static initialisation is finished before the workers only
    // read the vector.
    const std::vector<Program>& all = programs();
    std::vector<Outcome> alone;
    // The reference outcomes come from the library run one at a time in this process, not from the
    // command line.
    for (const Program& p : all) alone.push_back(runLibrary(p));
    const int kThreads = 8;
    // One vector per thread, so no two threads ever write the same container. all and alone are
    // only read, so no lock is used.
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // Thread t takes indices t, t + 8, t + 16 and so on. For example, with 20 programs thread
        // 3 compiles 3, 11 and 19, twice each.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; round++)
                for (size_t i = size_t(t); i < all.size(); i += kThreads)
                    if (!(runLibrary(all[i]) == alone[i])) mismatches[size_t(t)].push_back(all[i].name);
        });
    }
    // All threads must be joined before the mismatch vectors are read.
    for (std::thread& th : threads) th.join();
    // Comparing with an empty vector makes a failure print the names of the programs that
    // differed.
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(std::vector<std::string>{}, mismatches[size_t(t)]) << "thread " << t;
}

// The deepest nesting the parser takes needs a deep stack; the caller's may be small.
TEST(LibraryRuns, DeepestNestingFromASmallStack) {
    // main's body plus 9990 nested blocks around one call of the built-in f.
    std::string source = "main() {" + std::string(9990, '{') + "f();" + std::string(9990, '}') + "}\n";
    vorn::Result r;
    // A lambda without captures converts to the plain function pointer pthread_create needs. The
    // job pair carries the source in and the result out through the void pointer.
    auto body = [](void* arg) -> void* {
        auto* job = static_cast<std::pair<const std::string*, vorn::Result*>*>(arg);
        vorn::Request req;
        req.source = *job->first;
        req.name = "deep.src";
        req.builtins = vorn::Builtins::fromText("f -\n");
        // Both listings are asked for, so the walks that make them also run at this depth.
        req.options.treeListing = req.options.codeListing = true;
        *job->second = vorn::compile(req);
        return nullptr;
    };
    std::pair<const std::string*, vorn::Result*> job{&source, &r};
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    // compile() must still succeed from a thread whose stack was set this small. The caller-thread
    // test below pairs compileOnThisThread with the size stackNeeded() gives instead.
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 256 << 10));  // 256 KiB
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, &job));
    // r is written by the worker, so it is read only after the join.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // The first diagnostic's message is shown if there is one, and nothing otherwise.
    ASSERT_TRUE(r.ok) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
    // f is the table's only line, so its number is 0. The listing must show the call to it,
    // proving the innermost statement was compiled.
    EXPECT_NE(std::string::npos, r.code_listing.find("VOIDFUNC 0"));
}

// ---------------------------------------------------------------------------------------
// Diagnostics as data

vorn::Result compileText(const std::string& source, const std::string& builtins = "f -\nsay v\nany ...\n",
                         bool allErrors = false) {
    // The default table has f taking nothing, say taking one value and any taking any number, as
    // shown by the ... shape the Builtins test checks as Variadic.
    vorn::Request req;
    req.source = source;
    req.name = "s.src";
    req.builtins = vorn::Builtins::fromText(builtins);
    // Left false, this gives only the first error, as the command line does.
    req.want.allErrors = allErrors;
    return vorn::compile(req);
}

TEST(Diagnostics, CarryKindPositionMessageTokenAndTheLinePrinted) {
    using K = vorn::DiagnosticKind;
    const struct {
        const char* source;
        K kind;
        int line, column;
        const char* message;
        const char* token;
        const char* printed;
    } cases[] = {
        {"main() {\n  print(\"ab\n\"); }", K::Scanner, 2, 12, "string not closed", "\n",
         "s.src: 2 string not closed \"\\n\""},
        {"main() {\n  say(1) }", K::Syntax, 2, 10, "syntax error", "}", "s.src: 2 syntax error \"}\""},
        {"main() {\n  nosuch();\n}", K::Semantic, 2, 3, "\"nosuch\" function not defined", "nosuch",
         "s.src: 2: \"nosuch\" function not defined"},
        {"main() { f(); }\nmain() { }", K::Semantic, 2, 1, "duplicate declaration \"main\"", "main",
         "s.src: 2: duplicate declaration \"main\""},
        {"main() {\n  goto away;\n}", K::Semantic, 2, 8, "\"away\" label not defined", "away",
         "s.src: 2: \"away\" label not defined"},
        {"main() {\n  say(1, 2);\n}", K::Semantic, 2, 3, "too many arguments", "", "s.src: 2: too many arguments"},
        {"f2() { }", K::Link, 0, 0, "main() not found", "", "s.src: main() not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        vorn::Result r = compileText(c.source);
        ASSERT_FALSE(r.ok);
        ASSERT_EQ(1u, r.diagnostics.size());
        const vorn::Diagnostic& d = r.diagnostics[0];
        EXPECT_EQ(int(c.kind), int(d.kind));
        EXPECT_EQ(c.line, d.line);
        EXPECT_EQ(c.column, d.column);
        EXPECT_EQ(c.message, d.message);
        // The token is the first argument of the diagnostic, or an empty string when there are
        // none, as with too many arguments and main() not found.
        EXPECT_EQ(c.token, d.args.empty() ? "" : d.args[0]);
        // The expected lines show the rendered forms: scanner and syntax errors quote the token
        // after the line number, semantic errors put a colon after it, and the link error has no
        // line at all.
        EXPECT_EQ(c.printed, vorn::render(d, "s.src"));
        // A failed compilation yields no module bytes.
        EXPECT_TRUE(r.module.empty());
    }
}

TEST(Diagnostics, BrokenBuiltinTableSaysWhereInTheFile) {
    auto b = vorn::Builtins::fromText("wait v\nsay vx\n");
    ASSERT_FALSE(b->ok());
    EXPECT_EQ(int(vorn::DiagnosticKind::Builtins), int(b->error()->kind));
    EXPECT_EQ("illegal parameter type", b->error()->message);
    EXPECT_EQ(2, b->error()->line);
    EXPECT_EQ(5, b->error()->column);
    EXPECT_TRUE(b->functions().empty());

    // The "- -" line holds number 0 without a name, which is why find("-") is null. The \r\n
    // ending is accepted like \n.
    auto good = vorn::Builtins::fromText("- -\nwait v\r\nchoose ...\nstop\n");
    ASSERT_TRUE(good->ok());
    const vorn::Builtins::Function* f = good->find("choose");
    ASSERT_NE(nullptr, f);
    // Numbers count lines from 0 and the line field counts from 1. choose sits on the third line,
    // so its number is 2 and its line is 3.
    EXPECT_EQ(2, f->number);
    EXPECT_EQ(vorn::Builtins::Params::Variadic, f->params);
    EXPECT_EQ(3, f->line);
    ASSERT_NE(nullptr, good->find("stop"));
    // stop is given no shape at all, and it comes out with no parameters.
    EXPECT_EQ(vorn::Builtins::Params::None, good->find("stop")->params);
    EXPECT_EQ(nullptr, good->find("-"));
}

// Each diagnostic names a documented code and the stretch of its line it is about; a
// clash has a note at the first of the two; the fixes given are edits that make the
// script compile.
TEST(Diagnostics, CodesRangesNotesAndFixes) {
    const struct {
        const char* source;
        const char* code;
        int line, column, end;
        vorn::Range note;   // line 0: no note
        const char* fixed;  // the source with the fix applied, or null for no fix
    } cases[] = {
        {"main() {\n  print(\"ab\n  ); }", "string-not-closed", 2, 12, 12, {}, "main() {\n  print(\"ab\"\n  ); }"},
        {"main() {\n  print(\"a{zz}\"); }", "tag-error", 2, 12, 14, {}, nullptr},
        {"main() {\n  say(1) }", "syntax-error", 2, 10, 11, {}, nullptr},
        {"main() {\n  say(x);\n}", "variable-not-found", 2, 7, 8, {}, nullptr},
        {"main() {\n  nosuch();\n}", "function-not-defined", 2, 3, 9, {}, nullptr},
        {"main() { }\nmain() { }", "duplicate-declaration", 2, 1, 5, {1, 1, 5}, nullptr},
        {"main() { }\nsay() { }", "duplicate-declaration", 2, 1, 4, {}, nullptr},  // a built-in's name
        {"main() {\n  a: ;\n  { a: ; }\n}", "duplicate-label", 3, 5, 6, {2, 3, 4}, nullptr},
        {"main() { switch (1) {\n case 2: case 1:\n break; case 1: ; } }", "duplicate-case-value", 3, 17, 17,
         {2, 10, 14}, nullptr},  // the error where the parser stood, the note at the keyword
        {"main() { switch (\"a\") { case \"a\": ;\n case \"a\": ; } }", "duplicate-case-value", 2, 12, 12,
         {1, 25, 29}, nullptr},
        {"main() { switch (1) { default: ; case 1: default: ; } }", "multiple-defaults", 1, 51, 51, {1, 23, 30},
         nullptr},
        {"main() {\n  say(1, 2);\n}", "too-many-arguments", 2, 3, 3, {}, nullptr},
        {"main() { 1 / 0; }", "divide-by-zero", 1, 15, 15, {}, nullptr},  // where the parser stood
        {"f2() { }", "main-not-found", 0, 0, 0, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        vorn::Result r = compileText(c.source);
        // Only the first error is asked for, so each case must yield exactly one.
        ASSERT_EQ(1u, r.diagnostics.size());
        const vorn::Diagnostic& d = r.diagnostics[0];
        EXPECT_EQ(c.code, d.code);
        EXPECT_EQ(c.line, d.line);
        EXPECT_EQ(c.column, d.column);
        EXPECT_EQ(c.end, d.end_column);
        // The code must appear in diagnosticCodes(), and the kind the table gives it must be the
        // diagnostic's kind.
        const vorn::DiagnosticCode* entry = nullptr;
        for (const vorn::DiagnosticCode& e : vorn::diagnosticCodes())
            if (d.code == e.code) entry = &e;
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(int(entry->kind), int(d.kind));
        EXPECT_EQ(vorn::Severity::Error, d.severity);
        if (c.note.line == 0) {
            EXPECT_TRUE(d.notes.empty());
        } else {
            ASSERT_EQ(1u, d.notes.size());
            EXPECT_EQ(c.note.line, d.notes[0].range.line);
            EXPECT_EQ(c.note.column, d.notes[0].range.column);
            EXPECT_EQ(c.note.end_column, d.notes[0].range.end_column);
            // Only the note's position and the word "first" in its message are checked, not its
            // full text.
            EXPECT_NE(std::string::npos, d.notes[0].message.find("first")) << d.notes[0].message;
        }
        if (!c.fixed) {
            EXPECT_TRUE(d.fixes.empty());
            continue;
        }
        ASSERT_EQ(1u, d.fixes.size());
        const vorn::Fix& f = d.fixes[0];
        // The fix must sit on the diagnostic's own line, because the splice below works within a
        // single line.
        ASSERT_EQ(f.range.line, d.line);
        std::string fixed = c.source;
        size_t lineStart = 0;
        for (int l = 1; l < f.range.line; l++) lineStart = fixed.find('\n', lineStart) + 1;
        // Columns count from 1, so index = lineStart + column - 1. The string case has columns 12
        // to 12, so nothing is removed and the quote goes in at index 20, before the newline.
        fixed.replace(lineStart + size_t(f.range.column - 1), size_t(f.range.end_column - f.range.column), f.replacement);
        EXPECT_EQ(c.fixed, fixed);
        // The edited script must then compile, so a fix is judged by the result, not only by its
        // text.
        EXPECT_TRUE(compileText(fixed).ok);
    }
}

// The table of codes: each code once, each format's arguments in range, and the warnings
// the tools list among them.
TEST(Diagnostics, OneTableOfCodes) {
    std::set<std::string> codes;
    for (const vorn::DiagnosticCode& e : vorn::diagnosticCodes()) {
        // insert returns false in .second when the code was already present, which flags a
        // duplicate code.
        EXPECT_TRUE(codes.insert(e.code).second) << e.code;
        // A code's kind is Warning exactly when its severity is Warning, in both directions.
        EXPECT_EQ(e.kind == vorn::DiagnosticKind::Warning, e.severity == vorn::Severity::Warning) << e.code;
        // Each '{' in a format must be followed by '0', so the only placeholder a format may hold
        // is {0}. A "{1}" would fail here.
        for (const char* p = std::strchr(e.format, '{'); p; p = std::strchr(p + 1, '{')) EXPECT_EQ('0', p[1]) << e.code;
    }
    // Every warning the tools list must name a code found exactly once in the table.
    for (const vorn::WarningInfo& w : vorn::kWarnings) EXPECT_EQ(1u, codes.count(w.code)) << w.code;
}

// A table built in code is the table the same functions make in a file; what a file could
// not hold, and what a file may not hold, is refused with the function's place.
TEST(Builtins, BuilderMakesTheTableAFileMakes) {
    // skip() stands for the "- -" line. add("stop") with no shape must equal "stop -", and
    // add("bare", "") must equal a line holding only the name.
    auto file = vorn::Builtins::fromText("say v\n- -\nchoose ...\nswap rr\nstop -\nbare\n");
    auto built = vorn::Builtins::Builder().add("say", "v").skip().add("choose", "...").add("swap", "rr").add("stop").add("bare", "").build();
    ASSERT_TRUE(file->ok());
    ASSERT_TRUE(built->ok());
    ASSERT_EQ(file->functions().size(), built->functions().size());
    for (size_t i = 0; i < file->functions().size(); i++) {
        // Entries are compared by index, so the builder must number functions in the order they
        // are added, with skip() taking a number.
        const auto &a = file->functions()[i], &b = built->functions()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.params, b.params);
        EXPECT_EQ(a.shape, b.shape);
    }
    const std::string source = "main() { say(\"x\"); choose(1, 2); stop(); bare(); }\n";
    vorn::Request req;
    req.source = source;
    req.name = "b.src";
    req.builtins = file;
    vorn::Result fromFile = vorn::compile(req);
    req.builtins = built;
    // The same request is reused and only its table is swapped, so any difference in the module
    // comes from the table alone.
    vorn::Result fromBuilder = vorn::compile(req);
    ASSERT_TRUE(fromFile.ok);
    EXPECT_EQ(fromFile.module, fromBuilder.module);

    const struct {
        const char* name;
        const char* shape;
        const char* code;
        const char* rendered;
    } refused[] = {
        {"event", "v", "reserved-name", "t.src: \"event\" is reserved name"},
        {"say", "-", "duplicate-builtin", "t.src: duplicate builtin func name\"say\""},
        {"say", "vx", "duplicate-builtin", "t.src: duplicate builtin func name\"say\""},
        {"other", "vx", "illegal-parameter-type", "t.src: illegal parameter type"},
        {"two words", "-", "invalid-builtin-name", "t.src: invalid builtin func name\"two words\""},
        {"tab\there", "-", "invalid-builtin-name", "t.src: invalid builtin func name\"tab\\there\""},
        {"-", "-", "invalid-builtin-name", "t.src: invalid builtin func name\"-\""},
        {"", "-", "invalid-builtin-name", "t.src: invalid builtin func name\"\""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The refused entry is always the third one added, after say and the skip, which is why
        // every case expects column 3.
        auto t = vorn::Builtins::Builder().add("say", "v").skip().add(c.name, c.shape).build();
        ASSERT_FALSE(t->ok());
        EXPECT_TRUE(t->functions().empty());
        EXPECT_EQ(c.code, t->error()->code);
        // A table built in code has no file line, so line is 0 and column holds the function's
        // place in the order of adding.
        EXPECT_EQ(0, t->error()->line);
        EXPECT_EQ(3, t->error()->column);  // the third function added
        // The tab in the name comes back in the rendered line as a backslash and t.
        EXPECT_EQ(c.rendered, vorn::render(*t->error(), "t.src"));
    }
}

// On the caller's thread, with the stack the library asks for, the deepest nesting
// compiles to what compile() makes on its own thread.
TEST(LibraryRuns, DeepestNestingOnTheCallersThread) {
    // The same 9990-deep source as in the small-stack test.
    std::string source = "main() {" + std::string(9990, '{') + "f();" + std::string(9990, '}') + "}\n";
    vorn::Request req;
    req.source = source;
    req.name = "deep.src";
    req.builtins = vorn::Builtins::fromText("f -\n");
    req.options.codeListing = true;
    // own comes from compile(). here is filled in by the worker thread below.
    vorn::Result own = vorn::compile(req), here;
    auto body = [](void* arg) -> void* {
        auto* job = static_cast<std::pair<const vorn::Request*, vorn::Result*>*>(arg);
        *job->second = vorn::compileOnThisThread(*job->first);
        return nullptr;
    };
    std::pair<const vorn::Request*, vorn::Result*> job{&req, &here};
    pthread_attr_t attr;
    ASSERT_EQ(0, pthread_attr_init(&attr));
    // The thread gets exactly the stack size the library reports through stackNeeded().
    ASSERT_EQ(0, pthread_attr_setstacksize(&attr, vorn::stackNeeded()));
    pthread_t thread;
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, &job));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(here.ok);
    // The module and the code listing must equal what compile() produced.
    EXPECT_EQ(own.module, here.module);
    EXPECT_EQ(own.code_listing, here.code_listing);
}

// The command line stops at the first error; a caller may ask for every failing
// function's first error, in source order, with the script-wide ones.
TEST(Diagnostics, EveryErrorInSourceOrderWhenAsked) {
    const std::string source =
        "a() { nosuch(); goto x; }\n"      // 1: an undefined call, a label nowhere
        "b() { say(1, 2); }\n"             // 2: too many arguments
        "c() { f(); }\n"                   // fine
        "d() { break; later(1); }\n"       // 4: break outside a loop; a later function takes no arguments
        "a() { }\n"                        // 5: duplicate declaration
        "e() { later(1); nowhere(); }\n"   // 6: no arguments again; an undefined call
        "later() { }\n";
    vorn::Result first = compileText(source);
    ASSERT_EQ(1u, first.diagnostics.size());
    EXPECT_EQ("s.src: 5: duplicate declaration \"a\"", vorn::render(first.diagnostics[0], "s.src"));

    // any is left out of this table, which changes nothing here because the script never calls it.
    vorn::Result all = compileText(source, "f -\nsay v\n", true);
    std::vector<std::string> printed;
    for (const auto& d : all.diagnostics) printed.push_back(vorn::render(d, "s.src"));
    // The lines come sorted by line number. Two errors from the same line keep their order within
    // it. The script-wide main() not found, which has no line, comes last.
    EXPECT_EQ((std::vector<std::string>{
                  "s.src: 1: \"nosuch\" function not defined",
                  "s.src: 1: \"x\" label not defined",
                  "s.src: 2: too many arguments",
                  "s.src: 4: break statement not within loop or switch",
                  "s.src: 4: too many arguments",
                  "s.src: 5: duplicate declaration \"a\"",
                  "s.src: 6: too many arguments",
                  "s.src: 6: \"nowhere\" function not defined",
                  "s.src: main() not found",
              }),
              printed);
    // Even with every error collected, the result still reports failure.
    EXPECT_FALSE(all.ok);
}

// ---------------------------------------------------------------------------------------
// The outline

TEST(Outline, FunctionsCallsLabelsCasesAndLiterals) {
    const std::string source =
        "main() {\n"
        "  top: say(\"hi\" \"!\");\n"
        "  switch (f()) { case 1: helper(); break; case 2: goto top; }\n"
        "}\n"
        "helper() {\n"
        "  while (1) { break; }\n"
        "  print(\"a{nl}\");\n"
        "}\n";
    vorn::Request req;
    req.source = source;
    req.name = "s.src";
    req.builtins = vorn::Builtins::fromText("f -\nsay v\n");
    // Only the outline is asked for. Tokens are a separate request, tested further below.
    req.want.outline = true;
    vorn::Result r = vorn::compile(req);
    ASSERT_TRUE(r.ok) << r.diagnostics[0].message;
    const vorn::Outline& o = r.outline;

    ASSERT_EQ(2u, o.functions.size());
    EXPECT_EQ("main", o.functions[0].name);
    EXPECT_EQ(1, o.functions[0].name_at.line);
    EXPECT_EQ(1, o.functions[0].name_at.column);
    EXPECT_EQ(1, o.functions[0].body_begin.line);
    EXPECT_EQ(8, o.functions[0].body_begin.column);
    EXPECT_EQ(4, o.functions[0].body_end.line);
    EXPECT_EQ(1, o.functions[0].body_end.column);
    EXPECT_EQ("helper", o.functions[1].name);
    EXPECT_EQ(5, o.functions[1].name_at.line);
    EXPECT_EQ(8, o.functions[1].body_end.line);

    std::vector<std::string> calls;
    // Each call becomes callee@line:column, the index of the calling function, built-in or script,
    // an undefined mark if needed, and the argument count.
    for (const auto& c : o.calls)
        calls.push_back(c.callee + "@" + std::to_string(c.at.line) + ":" + std::to_string(c.at.column) + " f" +
                        std::to_string(c.function) + (c.builtin ? " builtin" : " script") +
                        (c.defined ? "" : " undefined") + " args " + std::to_string(c.arguments));
    // Every call is made from function 0, main. print is absent because it is not recorded among
    // the calls.
    EXPECT_EQ((std::vector<std::string>{"say@2:8 f0 builtin args 1", "f@3:11 f0 builtin args 0",
                                        "helper@3:26 f0 script args 0"}),
              calls);

    ASSERT_EQ(1u, o.labels.size());
    EXPECT_EQ("top", o.labels[0].name);
    EXPECT_EQ(2, o.labels[0].at.line);
    EXPECT_EQ(3, o.labels[0].at.column);
    ASSERT_EQ(1u, o.label_uses.size());
    EXPECT_EQ("top", o.label_uses[0].name);
    EXPECT_EQ(vorn::Outline::JumpKind::Goto, o.label_uses[0].kind);
    EXPECT_EQ(3, o.label_uses[0].at.line);
    EXPECT_EQ(56, o.label_uses[0].at.column);

    // Case values are numbers here. is_string marks string case labels.
    ASSERT_EQ(2u, o.cases.size());
    EXPECT_EQ(1, o.cases[0].value);
    EXPECT_EQ(2, o.cases[1].value);
    EXPECT_FALSE(o.cases[0].is_string);

    // The adjacent literals "hi" and "!" stay two entries, each placed at its opening quote. For
    // example, "!" starts at column 17.
    ASSERT_EQ(3u, o.literals.size());
    EXPECT_EQ("hi", o.literals[0].bytes);
    EXPECT_EQ(2, o.literals[0].at.line);
    EXPECT_EQ(12, o.literals[0].at.column);
    EXPECT_EQ("!", o.literals[1].bytes);
    EXPECT_EQ(17, o.literals[1].at.column);
    // The {nl} tag is already expanded to a newline in bytes. Function index 1 is helper.
    EXPECT_EQ("a\n", o.literals[2].bytes);
    EXPECT_EQ(1, o.literals[2].function);
}

// What tools ask for (an outline with its tokens, warnings, every error) changes nothing
// the compiler makes: the module, the listings, the command line's error.
TEST(ToolRequests, LeaveTheOutputsAsTheyAre) {
    // Each extra changes only what the request wants, never its options, source or table.
    const struct {
        const char* what;
        void (*ask)(vorn::Request&);
    } extras[] = {
        {"outline", [](vorn::Request& r) { r.want.outline = true; }},
        {"outline with tokens and warnings", [](vorn::Request& r) { r.want.tokens = r.want.warnings = true; }},
        {"every error", [](vorn::Request& r) { r.want.allErrors = true; }},
    };
    for (const Program& p : programs()) {
        auto builtins = vorn::Builtins::fromText(p.builtins);
        // A program whose table fails to parse never reaches compile(), so it is skipped.
        if (!builtins->ok()) continue;
        vorn::Request req = requestFor(p, builtins);
        vorn::Result plain = vorn::compile(req);
        for (const auto& extra : extras) {
            SCOPED_TRACE(p.name + " with " + extra.what);
            // A fresh copy for each extra, so the extras do not add up across the loop.
            vorn::Request asked = req;
            extra.ask(asked);
            vorn::Result r = vorn::compile(asked);
            // Success, module and both listings must be identical with and without the extra.
            ASSERT_EQ(plain.ok, r.ok);
            ASSERT_EQ(plain.module, r.module);
            ASSERT_EQ(plain.tree_listing, r.tree_listing);
            ASSERT_EQ(plain.code_listing, r.code_listing);
            if (plain.ok) continue;
            ASSERT_FALSE(r.diagnostics.empty());
            const std::string line = vorn::render(plain.diagnostics[0], req.name);
            if (asked.want.allErrors) {  // in source order: the command line's one is among them
                bool found = false;
                for (const vorn::Diagnostic& d : r.diagnostics) found |= vorn::render(d, req.name) == line;
                ASSERT_TRUE(found) << line;
                continue;
            }
            // Without allErrors, the number of diagnostics and the first rendered line must both
            // match.
            ASSERT_EQ(plain.diagnostics.size(), r.diagnostics.size());
            ASSERT_EQ(line, vorn::render(r.diagnostics[0], req.name));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Warnings

std::vector<std::string> warningsOf(const std::string& source) {
    // The table holds f taking nothing and ask taking one value, for calls whose results appear in
    // conditions below.
    vorn::Request req;
    req.source = source;
    req.name = "w.src";
    req.builtins = vorn::Builtins::fromText("f -\nask v\n");
    req.want.warnings = true;
    vorn::Result r = vorn::compile(req);
    std::vector<std::string> out;
    // Warnings come in their own list, apart from the diagnostics.
    for (const auto& w : r.warnings) {
        EXPECT_EQ(vorn::Severity::Warning, w.severity);
        // A warning renders as the name, its line, a colon and the message, the same form as the
        // semantic errors.
        EXPECT_EQ("w.src: " + std::to_string(w.line) + ": " + w.message, vorn::render(w, "w.src"));
        // Each warning becomes code@line:column followed by its message, so a case lists its
        // expected warnings in that form.
        out.push_back(w.code + "@" + std::to_string(w.line) + ":" + std::to_string(w.column) + " " + w.message);
    }
    return out;
}

TEST(Warnings, EachKindAtItsPlace) {
    using V = std::vector<std::string>;
    const struct {
        const char* source;
        V expected;
    } cases[] = {
        {"main() {\n  return;\n  f();\n  f();\n}", {"unreachable@3:3 statement cannot be reached"}},
        {"main() {\n  while (f()) { break; print(1); }\n}", {"unreachable@2:24 statement cannot be reached"}},
        {"main() {\n  goto end;\n  if (f()) f();\nend:\n  f();\n}", {"unreachable@3:3 statement cannot be reached"}},
        // A label, case or default makes what follows reachable again.
        {"main() {\n  switch (f()) { case 1: return; case 2: f(); break; default: f(); }\n}", {}},
        {"main() {\nagain:\n  f();\nlater:\n  goto again;\n}", {"unused-label@4:1 label \"later\" is never used"}},
        {"main() {\nouter:\n  while (f()) { while (f()) break outer; }\n}", {}},
        {"main() { }\nhelper() { f(); }\nused() { }\ncaller() { used(); }",
         {"unused-function@2:1 function \"helper\" is never called",
          "unused-function@4:1 function \"caller\" is never called"}},
        // A literal stands where the compiler puts it: at the token after the literals.
        {"main() {\n  if (0) f();\n  if (\"yes\") f();\n  do f(); while (1 + 1);\n}",
         {"constant-condition@2:7 condition is always false", "constant-condition@3:12 condition is always true",
          "constant-condition@4:18 condition is always true"}},
        // The endless loop is no mistake; a loop that never runs is.
        {"main() {\n  while (1) { if (f()) break; }\n  while (0) f();\n}",
         {"constant-condition@3:10 condition is always false"}},
        {"main() {\n  if (f());\n  else ;\n  while (f()) ;\n  if (f()) { }\n}",
         {"empty-body@2:11 empty statement as the body of if", "empty-body@3:8 empty statement as the body of else",
          "empty-body@4:15 empty statement as the body of while"}},
        {"main() {\n  f();\n  ask(1);\n}", {}},
    };
    // A case expecting no warnings must get an empty list, so any extra warning fails it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(c.expected, warningsOf(c.source));
    }
}

// ---------------------------------------------------------------------------------------
// Tokens, tags and blocks for editors

TEST(Outline, TokensTagsAndBlocks) {
    vorn::Request req;
    req.source = "main() {\n  say(\"a{c=5}b{nl}\", P_TEXT_COLOR, 0x1F);\n  if (1) { }\n}\n";
    req.name = "t.src";
    // say takes any number of arguments here, so the three-argument call is accepted.
    req.builtins = vorn::Builtins::fromText("say ...\n");
    req.want.tokens = true;
    vorn::Result r = vorn::compile(req);
    ASSERT_TRUE(r.ok);
    std::vector<std::string> tokens;
    // This array is indexed by the token kind's value, so its order must follow the kind
    // enumeration.
    const char* names[] = {"keyword", "identifier", "number", "constant", "string", "punctuation"};
    // Each token becomes kind@line:column+length.
    for (const auto& t : r.outline.tokens)
        tokens.push_back(std::string(names[int(t.kind)]) + "@" + std::to_string(t.at.line) + ":" +
                         std::to_string(t.at.column) + "+" + std::to_string(t.length));
    // The string token's length of 13 counts both quotes and the tags inside. main is an
    // identifier, and P_TEXT_COLOR is a constant of 12 columns.
    EXPECT_EQ((std::vector<std::string>{
                  "identifier@1:1+4", "punctuation@1:5+1", "punctuation@1:6+1", "punctuation@1:8+1",
                  "identifier@2:3+3", "punctuation@2:6+1", "string@2:7+13", "punctuation@2:20+1",
                  "constant@2:22+12", "punctuation@2:34+1", "number@2:36+4", "punctuation@2:40+1",
                  "punctuation@2:41+1", "keyword@3:3+2", "punctuation@3:6+1", "number@3:7+1", "punctuation@3:8+1",
                  "punctuation@3:10+1", "punctuation@3:12+1", "punctuation@4:1+1"}),
              tokens);
    // Each tag is placed at its opening brace. "{c=5}" starts at column 9, just past the quote at
    // 7 and the "a" at 8, and its length of 5 counts both braces.
    ASSERT_EQ(2u, r.outline.tags.size());
    EXPECT_EQ("c", r.outline.tags[0].name);
    EXPECT_EQ(2, r.outline.tags[0].at.line);
    EXPECT_EQ(9, r.outline.tags[0].at.column);
    EXPECT_EQ(5, r.outline.tags[0].length);
    EXPECT_EQ(std::string("\x02\x01\x05", 3), r.outline.tags[0].bytes);
    EXPECT_EQ("nl", r.outline.tags[1].name);
    EXPECT_EQ("\n", r.outline.tags[1].bytes);
    ASSERT_EQ(2u, r.outline.blocks.size());  // the if's block closes first
    EXPECT_EQ(3, r.outline.blocks[0].open.line);
    EXPECT_EQ(10, r.outline.blocks[0].open.column);
    EXPECT_EQ(1, r.outline.blocks[1].open.line);
    EXPECT_EQ(4, r.outline.blocks[1].close.line);
}

// ---------------------------------------------------------------------------------------
// String units: what tools list, count and translate

namespace {

// Each entry of texts replaces the text of the unit with the same index. std::nullopt, or an index
// past the end of the list, leaves that unit alone.
vorn::Result compileWithStrings(const std::string& source, uint32_t letters = 0,
                                std::vector<std::optional<std::string>> texts = {}) {
    vorn::Request req;
    req.source = source;
    req.name = "s.src";
    req.builtins = vorn::Builtins::fromText("say v\nchoose ...\nf -\n");
    req.options = optionsOf(letters);
    req.want.strings = true;
    req.string_texts = std::move(texts);
    return vorn::compile(req);
}

// uses is indexed by the unit's use value. An argument below 0 means the unit is not an argument,
// and nothing is added for it.
std::string describe(const vorn::StringUnit& u) {
    static const char* const uses[] = {"argument", "print", "case", "return", "other"};
    std::string s = u.text + " @" + std::to_string(u.at.line) + ":" + std::to_string(u.at.column) + " in " +
                    u.function_name + " " + uses[int(u.use)];
    if (!u.taker.empty()) s += " of " + u.taker + (u.builtin ? " (built-in)" : "");
    if (u.argument >= 0) s += " #" + std::to_string(u.argument);
    return s;
}

}  // namespace

// One unit per string the code uses, after folding, in source order (the code evaluates
// right operands first), each with what takes it.
TEST(StringUnits, AfterFoldingInSourceOrderWithWhatTakesThem) {
    const std::string source =
        "main() {\n"
        "  say(\"a\" \"b\");\n"
        "  choose(\"x\" + \"y\", \"z{nl}\");\n"
        "  print(\"p\", 1, \"q\");\n"
        "  switch (f()) { case \"c\": say(f() == \"o\"); }\n"
        "  helper();\n"
        "}\n"
        "helper() { return \"r\"; }\n";
    // The list is collected from the same request that compiled the module, through want.strings.
    vorn::Result r = compileWithStrings(source);
    ASSERT_TRUE(r.ok) << r.diagnostics[0].message;
    std::vector<std::string> got;
    for (const vorn::StringUnit& u : r.strings) got.push_back(describe(u));
    // "a" "b" and "x" + "y" each fold into one unit placed at the first quote. print's "q" is #2
    // because the number in between counts as an argument. A case label has no taker.
    EXPECT_EQ((std::vector<std::string>{
                  "ab @2:7 in main argument of say (built-in) #0",
                  "xy @3:10 in main argument of choose (built-in) #0",
                  "z\n @3:21 in main argument of choose (built-in) #1",
                  "p @4:9 in main print of print #0",
                  "q @4:17 in main print of print #2",
                  "c @5:23 in main case",
                  "o @5:39 in main argument of say (built-in) #0",
                  "r @8:19 in helper return",
              }),
              got);
    // The last unit, "r", belongs to function 1, helper.
    EXPECT_EQ(1, r.strings.back().function);
}

// A translation changes the strings and nothing else: the module equals the one of the
// script written with the translated texts, in every option set.
TEST(StringUnits, ReplacedTextsGiveTheModuleOfTheTranslatedScript) {
    // The prefix is written into every literal, so script("Tr: ") is the script already translated
    // by hand.
    auto script = [](const std::string& prefix) {
        return "main() {\n"
               "  say(\"" + prefix + "Hello{nl}\");\n"
               "  if (f()) say(\"" + prefix + "yes\"); else say(\"" + prefix + "no{k}\");\n"
               "  helper();\n"
               "}\n"
               "helper() { say(\"" + prefix + "yes\"); print(\"" + prefix + "The end\"); }\n";
    };
    // Steps of 0x04 over 0 to 60 give the 16 sets of bits 0x04 to 0x20. The listing bits 0x01 and
    // 0x02 are never set.
    for (uint32_t options = 0; options < 64; options += 0x04) {  // every set of -g -b -p -e
        vorn::Result plain = compileWithStrings(script(""), options);
        ASSERT_TRUE(plain.ok);
        std::vector<std::optional<std::string>> texts;
        // u.text already has its tags read, so "Hello{nl}" comes back with a real newline.
        // Prefixed, it reads the same as "Tr: Hello{nl}" written in the script.
        for (const vorn::StringUnit& u : plain.strings) texts.push_back("Tr: " + u.text);
        vorn::Result translated = compileWithStrings(script(""), options, texts);
        vorn::Result expected = compileWithStrings(script("Tr: "), options);
        ASSERT_TRUE(translated.ok) << translated.diagnostics[0].message;
        EXPECT_EQ(expected.module, translated.module) << "options " << options;
        // The test also checks that translating really changed the module.
        EXPECT_NE(plain.module, translated.module);

        std::vector<std::optional<std::string>> same;
        for (const vorn::StringUnit& u : plain.strings) same.push_back(u.text);
        // Handing every unit its own text back must give the plain module again.
        EXPECT_EQ(plain.module, compileWithStrings(script(""), options, same).module) << "options " << options;
    }
}

// One text used twice that is translated two ways gets both texts; one left alone keeps
// its own. A text too long for a 2-byte length is the usual error, at the unit's line.
TEST(StringUnits, SharedTextsTranslatedApartAndTheLengthLimit) {
    const std::string source = "main() { say(\"yes\"); helper(); }\nhelper() { say(\"yes\"); say(\"no\"); }\n";
    vorn::Result plain = compileWithStrings(source);
    // "yes" appears twice and "no" once, giving three units.
    ASSERT_EQ(3u, plain.strings.size());
    // The first "yes" becomes "oui" and the second becomes "si". "no" has no entry and keeps its
    // text.
    vorn::Result apart = compileWithStrings(source, 0, {std::string("oui"), std::string("si")});
    ASSERT_TRUE(apart.ok);
    std::string bytes(apart.module.begin(), apart.module.end());
    for (const char* text : {"oui", "si", "no"}) EXPECT_NE(std::string::npos, bytes.find(text)) << text;
    // nullopt keeps the first "yes" while the second becomes "si". Searching with the trailing NUL
    // checks that the whole string was stored.
    vorn::Result half = compileWithStrings(source, 0, {std::nullopt, std::string("si")});
    std::string halfBytes(half.module.begin(), half.module.end());
    EXPECT_NE(std::string::npos, halfBytes.find(std::string("yes\0", 4)));
    EXPECT_NE(std::string::npos, halfBytes.find(std::string("si\0", 3)));

    // 65535 is the largest length two bytes can hold, so this text is the longest a Pascal string
    // may take.
    std::string longest(65535, 'x');
    // 0x10 is bit 4, which optionsOf maps to pascalStrings.
    const uint32_t pascal = 0x10;  // -p
    EXPECT_TRUE(compileWithStrings(source, pascal, {longest}).ok);
    vorn::Result tooLong = compileWithStrings(source, pascal, {std::nullopt, longest + "x"});
    ASSERT_FALSE(tooLong.ok);
    EXPECT_EQ("string length too long", tooLong.diagnostics[0].message);
    EXPECT_EQ(2, tooLong.diagnostics[0].line);
    EXPECT_TRUE(compileWithStrings(source, 0, {longest + "x"}).ok);  // NUL-ended strings have no limit
}

// A literal's body read as the compiler reads it in a script.
TEST(StringUnits, LiteralBodiesReadAsTheCompilerReadsThem) {
    struct Case {
        const char* body;
        std::string bytes;
        const char* error;
    };
    // Bodies are given without their quotes. A bare quote or newline inside one ends the literal
    // early, which gives string not closed.
    const Case cases[] = {
        {"plain", "plain", nullptr},
        {"{c=5}{nl}\\{\\}\\\\\\\"\\n", std::string("\x02\x01\x05\x0a{}\\\"\x0a"), nullptr},
        {"{c3=255,0,0x10}", std::string("\x04\x01\xff\x00\x10", 5), nullptr},
        {"\x83\\", "\x83\\", nullptr},  // a double-byte character whose second byte is a backslash
        {"{zz}", "", "embedded tag error"},
        {"{c3=1}", "", "too few tag parameters"},
        {"{c=1", "", "embedded tag not closed"},
        {"a\"b", "", "string not closed"},
        {"a\nb", "", "string not closed"},
    };
    for (const Case& c : cases) {
        // The result carries either bytes with ok set, or an error whose message is compared.
        vorn::LiteralBytes r = vorn::readLiteral(c.body);
        if (!c.error) {
            EXPECT_TRUE(r.ok) << c.body << ": " << (r.error ? r.error->message : "");
            EXPECT_EQ(c.bytes, r.bytes) << c.body;
        } else {
            // On failure, error must hold a value, so its message can be compared safely.
            EXPECT_FALSE(r.ok) << c.body;
            ASSERT_TRUE(r.error.has_value()) << c.body;
            EXPECT_EQ(c.error, r.error->message) << c.body;
        }
    }
}
