// vornkit play as writers use it: the examples played to their end and replayed from their
// transcripts, explored (and explored under its bounds), and played by hand in a real
// terminal (tmux).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "support/module_reader.h"
#include "support/process.h"
#include "vornkit/vornkit_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLAY_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAY_TEST_SANITIZED 1
#endif
#endif

namespace {

std::string example(const std::string& name) { return readFileBytes(std::string(VORN_EXAMPLES_DIR) + "/" + name); }

// A folder holding the examples, so that nothing is written next to the sources.
void copyExamples(const TempDir& dir) {
    for (const char* name : {"scene.src", "menu.src", "bltin.def"}) dir.write(name, example(name));
}

struct ExampleRun {
    const char* script;
    const char* answers;  // leads through every part of the script to its end
    const char* lastShown;
};

const ExampleRun kExampleRuns[] = {
    {"scene.src",
     "flag_get: 1\n"
     "choose: 1\n"
     "choose: 0\nrandom: 1\nrandom: 0\n"
     "choose: 7\n"
     "choose: 2\n",
     "| THE END\n"},
    {"menu.src", "choose: 1\nrandom: 1\nrandom: 0\n", "| Time is up.\n"},
};

// Played with answers, each example finishes, and its transcript replays to the same
// screen and the same transcript.
TEST(PlayExamples, PlayToTheEndAndReplay) {
    for (const ExampleRun& e : kExampleRuns) {
        SCOPED_TRACE(e.script);
        TempDir dir;
        copyExamples(dir);
        dir.write("answers.txt", e.answers);
        RunOptions o;
        o.cwd = dir.path();
        RunResult first = runVornkit({"play", e.script, "--answers", "answers.txt", "--transcript", "first.txt"}, o);
        ASSERT_EQ(0, first.status) << first.err;
        std::string transcript = dir.read("first.txt");
        ASSERT_GE(transcript.size(), std::string(e.lastShown).size());
        EXPECT_EQ(e.lastShown, transcript.substr(transcript.size() - std::string(e.lastShown).size()));

        RunResult again = runVornkit({"play", e.script, "--replay", "first.txt", "--transcript", "again.txt"}, o);
        EXPECT_EQ(0, again.status) << again.err;
        EXPECT_EQ(first.out, again.out);
        EXPECT_EQ(first.err, again.err);
        EXPECT_EQ(transcript, dir.read("again.txt"));
    }
}

// Explored, the scene reaches everything; the menu's default branch cannot be reached,
// as pick() only ever returns "north" or "south".
TEST(PlayExamples, Explore) {
    TempDir dir;
    copyExamples(dir);
    RunOptions o;
    o.cwd = dir.path();
    RunResult scene = runVornkit({"play", "--explore", "--fail-unreached", "scene.src"}, o);
    EXPECT_EQ(0, scene.status) << scene.out << scene.err;
    RunResult menu = runVornkit({"play", "--explore", "--fail-unreached", "menu.src"}, o);
    EXPECT_EQ(1, menu.status) << menu.err;
    EXPECT_NE(std::string::npos, menu.out.find("unreached statement at line 12\n")) << menu.out;
}

// A script with a two-way choice at each of `n` steps, each kept in its switch's slot: a
// state for every mix of answers, more than any bound lets the explorer play.
std::string manyChoices(int n) {
    std::string s = "main() {\n";
    for (int i = 0; i < n; i++) s += "    switch (choose(\"a\", \"b\")) { case 0: break; }\n";
    return s + "}\n";
}

// The report's first line when the memory bound stopped it.
bool stoppedAtMemoryBound(const std::string& out) {
    const std::string line = " path(s) played, stopped at the memory bound\n";
    return out.size() > line.size() && out.compare(out.size() - line.size(), line.size(), line) == 0;
}

class PlayExplore : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("bltin.def", "choose ...\n");
        dir.write("prog.src", manyChoices(30));
        o.cwd = dir.path();
    }
    TempDir dir;
    RunOptions o;
};

// The memory bound stops exploring and says so, in the report and in JSON, at the same
// path every time.
TEST_F(PlayExplore, MemoryBound) {
    RunResult text = runVornkit({"play", "--explore", "--max-memory", "1", "prog.src"}, o);
    EXPECT_EQ(0, text.status) << text.err;
    ASSERT_TRUE(stoppedAtMemoryBound(text.out)) << text.out;
    const int paths = std::stoi(text.out.substr(std::string("prog.src: ").size()));
    EXPECT_GT(paths, 10);
    EXPECT_LT(paths, 100000);

    RunResult json = runVornkit({"play", "--explore", "--json", "--max-memory", "1", "prog.src"}, o);
    EXPECT_EQ(0, json.status) << json.err;
    nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(paths, report["paths"]);
    EXPECT_EQ(false, report["exhausted"]);
    EXPECT_EQ("memory", report["bound"]);
}

// In a process with little address space, a run with no path or time bound to speak of
// ends at the memory bound, in a report, not in an allocation failure.
TEST_F(PlayExplore, MemoryBoundUnderAnAddressSpaceLimit) {
#ifdef PLAY_TEST_SANITIZED
    GTEST_SKIP() << "address-space limits do not apply to the sanitizer build";
#endif
    o.addressSpaceLimit = long(64) << 20;
    RunResult limited =
        runVornkit({"play", "--explore", "--max-paths", "1000000000", "--max-seconds", "100000", "prog.src"}, o);
    EXPECT_FALSE(limited.signaled) << limited.err;
    EXPECT_EQ(0, limited.status) << limited.err;
    EXPECT_EQ("", limited.err);
    EXPECT_TRUE(stoppedAtMemoryBound(limited.out)) << limited.out;
}

// The answers an endless loop is reported with replay: into the loop and once round it,
// back at the call where the round started, where the replay has no answer left.
TEST(PlayExploreLoops, EndlessLoopReplays) {
    TempDir dir;
    dir.write("bltin.def", "choose ...\n");
    dir.write("prog.src",
              "main() {\n"
              "    println(\"Start\");\n"
              "    while (true) {\n"
              "        switch (choose(\"Left\", \"Right\", \"Wait\")) {\n"
              "        case 0: println(\"Went left.\"); break;\n"
              "        case 1: println(\"Went right.\"); break;\n"
              "        }\n"
              "    }\n"
              "}\n");
    RunOptions o;
    o.cwd = dir.path();
    RunResult explored = runVornkit({"play", "--explore", "prog.src"}, o);
    ASSERT_EQ(0, explored.status) << explored.err;
    const std::string loop = "endless loop (line 4, code position ";
    const size_t at = explored.out.find(loop);
    ASSERT_NE(std::string::npos, at) << explored.out;
    std::string answers = explored.out.substr(explored.out.find('\n', at) + 1);
    ASSERT_EQ(0u, answers.rfind("> choose(", 0)) << explored.out;
    dir.write("answers.txt", answers);
    RunResult replayed = runVornkit({"play", "--replay", "answers.txt", "prog.src"}, o);
    EXPECT_EQ(1, replayed.status);
    EXPECT_EQ("Start\n[choose \"Left\" \"Right\" \"Wait\"] = 0\nWent left.\n"
              "[choose \"Left\" \"Right\" \"Wait\"] = 0\nWent left.\n",
              replayed.out);
    EXPECT_EQ("prog.src: stopped (line 4, code position " + explored.out.substr(at + loop.size(), 2) +
                  "): the replay has no answer left for choose\n",
              replayed.err);
}

// A hand-made module that leaves every answer on the stack: comparing the states of its
// calls would cost the square of the run, so the explorer stops the path at a bound and
// names it, at once.
TEST(PlayExploreLoops, StackThatGrowsAtEveryCallStopsAtABound) {
    TempDir dir;
    // FUNC 0 and a jump back to it, for ever.
    dir.write("prog.bin", sealModule(parseHex("00000000 00000000 00000000 ffffffff 1c000000 00000000  0b00 117e")));
    dir.write("none.def", "ask -\n");
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = runVornkit({"play", "--explore", "--bltin", "none.def", "prog.bin"}, o);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(0u, r.out.find("prog.bin: 1 path(s) played, every branch found was tried\n"
                             "step limit (code position 0): the states at answered calls hold over 67108864 "
                             "values in all: too large to explore\n> ask: 0\n"))
        << r.out.substr(0, 400);
}

// Hostile modules from the fuzz campaign: each one played and explored to an end, under
// the sanitizers in their build.
TEST(PlayFuzzRegressions, EveryInputEndsCleanly) {
    std::vector<std::string> inputs = corpusInputs(VORNKIT_PLAY_FUZZ_CORPUS);
    // A missing or emptied corpus would make this test pass without replaying anything.
    ASSERT_FALSE(inputs.empty()) << VORNKIT_PLAY_FUZZ_CORPUS << " holds no inputs";
    RunOptions o;
    o.timeoutSeconds = 600;
    RunResult r = runProgram(VORNKIT_PLAY_FUZZ_REPLAY, "vornkit_play_fuzz_replay", inputs, o);
    EXPECT_FALSE(r.signaled) << r.err;
    EXPECT_EQ(0, r.status) << r.err;
}

// What a terminal gets: palette and 24-bit colours (the nearest of 256 where the terminal
// does not say it has 24 bits), dim markers and built-in calls, reset at the end; plain
// text with NO_COLOR or on a dumb terminal.
TEST(PlayTerminal, EscapeCodesOnATerminalUnlessNoColor) {
    TempDir dir;
    dir.write("bltin.def", "ask v\n");
    dir.write("prog.src", "main() {\n    println(\"{c=1}red{dc} {c3=0,128,255}blue{dc} {ss=2}\ttab\");\n    println(ask(1));\n}\n");
    dir.write("answers.txt", "ask: 5\n");
    const std::string plain = "red blue {ss=2}\\x09tab\n[ask 1] = 5\n5\n";
    struct {
        std::vector<std::string> env;
        std::string shown;
    } cases[] = {
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR"},
         "\x1b[38;5;9mred\x1b[39m \x1b[38;2;0;128;255mblue\x1b[39m \x1b[2m{ss=2}\x1b[22m\x1b[2m\\x09\x1b[22mtab\n"
         "\x1b[2m[ask 1] = 5\x1b[22m\n5\n\x1b[0m"},
        {{"TERM=xterm-256color", "COLORTERM", "NO_COLOR"},
         "\x1b[38;5;9mred\x1b[39m \x1b[38;5;39mblue\x1b[39m \x1b[2m{ss=2}\x1b[22m\x1b[2m\\x09\x1b[22mtab\n"
         "\x1b[2m[ask 1] = 5\x1b[22m\n5\n\x1b[0m"},
        {{"TERM=xterm-256color", "COLORTERM=truecolor", "NO_COLOR=1"}, plain},
        {{"TERM=dumb", "COLORTERM=truecolor", "NO_COLOR"}, plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env[0] + " " + c.env[1] + " " + c.env[2]);
        EXPECT_EQ(c.shown, runOnTerminal({"play", "--no-delay", "--answers", "answers.txt", "prog.src"}, dir.path(), c.env));
    }
}

#ifdef VORN_TMUX
// tmux on a socket of its own, in a folder of its own, without the user's configuration;
// the server and the socket go with it.
class Tmux {
public:
    Tmux() {
        std::random_device rd;
        socket_ = "vornkit-play-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    }
    ~Tmux() { run({"kill-server"}); }
    RunResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-u", "-L", socket_, "-f", "/dev/null"});
        RunOptions o;
        o.timeoutSeconds = 30;
        o.env = {"TMUX_TMPDIR=" + socketDir_.path()};
        return runProgram(VORN_TMUX, "tmux", args, o);
    }
    std::string screen() const { return run({"capture-pane", "-p", "-t", "play"}).out; }
    // Polls the screen until every text is on it; false after a generous bound (a hang,
    // not a question of speed).
    bool waitFor(const std::vector<std::string>& texts, std::string* last) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            *last = screen();
            bool all = true;
            for (const std::string& t : texts) all = all && last->find(t) != std::string::npos;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    TempDir socketDir_;
    std::string socket_;
};

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Someone at the keyboard: a key wait answered with Enter, a menu with a number, a value
// typed in; the transcript records the answers and replays to the same transcript.
TEST(PlayTerminal, MenuKeyWaitAndPrompt) {
    TempDir dir;
    dir.write("bltin.def", "choose ...\nask v\n");
    dir.write("prog.src",
              "main() {\n"
              "    println(\"{c=2}Welcome{dc} to the {c3=255,0,0}test{dc}.{k}\");\n"
              "    println(\"After the key.\");\n"
              "    switch (choose(\"Left\", \"Right\")) {\n"
              "    case 0: println(\"Went left.\"); break;\n"
              "    case 1: println(\"Went right.\"); break;\n"
              "    }\n"
              "    println(\"Number: \", ask(1));\n"
              "}\n");
    Tmux tmux;
    std::string command = "cd " + shellQuoted(dir.path()) + " && " + shellQuoted(VORNKIT_BINARY) +
                          " play --menu choose --transcript t.txt prog.src; echo \"[exit $?]\"; read done";
    RunResult started = tmux.run({"new-session", "-d", "-s", "play", "-x", "100", "-y", "30", command});
    ASSERT_EQ(0, started.status) << started.err;
    std::string screen;
    ASSERT_TRUE(tmux.waitFor({"Welcome to the test.\xe2\x96\xbc"}, &screen)) << screen;
    EXPECT_EQ(std::string::npos, screen.find("After the key.")) << screen;
    tmux.run({"send-keys", "-t", "play", "Enter"});
    ASSERT_TRUE(tmux.waitFor({"After the key.", "0) Left", "1) Right", "choice?"}, &screen)) << screen;
    tmux.run({"send-keys", "-t", "play", "1", "Enter"});
    ASSERT_TRUE(tmux.waitFor({"Went right.", "[ask 1] value"}, &screen)) << screen;
    tmux.run({"send-keys", "-t", "play", "42", "Enter"});
    ASSERT_TRUE(tmux.waitFor({"[ask 1] = 42\n42\n", "[exit 0]"}, &screen)) << screen;

    std::string transcript = dir.read("t.txt");
    EXPECT_NE(std::string::npos, transcript.find("> choose(\"Left\", \"Right\"): 1\n")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("> ask(1): 42\n")) << transcript;
    RunOptions o;
    o.cwd = dir.path();
    RunResult replayed = runVornkit({"play", "prog.src", "--replay", "t.txt", "--transcript", "again.txt"}, o);
    EXPECT_EQ(0, replayed.status) << replayed.err;
    EXPECT_NE(std::string::npos, replayed.out.find("Went right.\nNumber: \n[ask 1] = 42\n42\n")) << replayed.out;
    // The menu and the prompts are the player's, not the game's: the transcript of the
    // session at the keyboard is the transcript of its replay.
    EXPECT_EQ(transcript, dir.read("again.txt"));
}
#endif

}  // namespace
