// vornkit convert: scripts from Shift_JIS to UTF-8 and back without a byte lost, and every
// script left as it was when one cannot be converted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/process.h"
#include "vornkit/vornkit_run.h"

namespace {

int modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A game there and back: UTF-8 on the way, the original bytes at the end, the file's mode
// kept, and the same module built from either form. The Japanese script has a character
// whose second byte is a backslash (表), a vendor-row one (①) and CR LF line ends.
TEST(Convert, ThereAndBackGivesTheSameBytes) {
    const std::string examples = VORN_EXAMPLES_DIR;
    const std::string scene = "// \x95\x5C\x8E\xA6\r\nmain() {\r\n    println(\"\x82\xA8\x82\xCD\x82\xE6\x82\xA4{k}\x87\x40\");\r\n"
                              "    wait(30);\r\n}\r\n";
    const std::string scene8 = "// \xE8\xA1\xA8\xE7\xA4\xBA\r\nmain() {\r\n    println(\"\xE3\x81\x8A\xE3\x81\xAF"
                               "\xE3\x82\x88\xE3\x81\x86{k}\xE2\x91\xA0\");\r\n    wait(30);\r\n}\r\n";
    TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("game").c_str(), 0777));
    dir.write("game/bltin.def", readFileBytes(examples + "/bltin.def"));
    dir.write("game/menu.src", readFileBytes(examples + "/menu.src"));
    dir.write("game/scene.src", scene);
    ASSERT_EQ(0, ::chmod(dir.file("game/scene.src").c_str(), 0640));
    RunOptions o;
    o.cwd = dir.path();

    RunResult r = runVornkit({"convert", "--to", "utf-8", "game"}, o);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out + r.err);
    EXPECT_EQ(scene8, dir.read("game/scene.src"));
    EXPECT_EQ(0640, modeOf(dir.file("game/scene.src")));
    // As UTF-8, the project builds the modules it built before.
    dir.write("game/vorn.toml", "[scripts]\nencoding = \"utf-8\"\n");
    ASSERT_EQ(0, runVornkit({"build", "-o", "scene.u8.bin", "game/scene.src"}, o).status);

    r = runVornkit({"convert", "--to", "shift_jis", "game/menu.src", "game/scene.src"}, o);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(scene, dir.read("game/scene.src"));
    EXPECT_EQ(readFileBytes(examples + "/menu.src"), dir.read("game/menu.src"));
    EXPECT_EQ(0640, modeOf(dir.file("game/scene.src")));
    dir.write("game/vorn.toml", "");
    ASSERT_EQ(0, runVornkit({"build", "-o", "scene.sjis.bin", "game/scene.src"}, o).status);
    EXPECT_EQ(dir.read("scene.sjis.bin"), dir.read("scene.u8.bin"));
}

// One script that cannot be converted: a line naming where, and nothing written at all.
TEST(Convert, OneThatCannotLeavesEveryScriptAsItWas) {
    const std::string sjis = "main() {\n  say(\"\x82\xa0\");\n}\n";  // あ
    const std::string utf8 = "main() {\n  say(\"\xE3\x81\x82\");\n}\n";
    const struct {
        std::string to;
        std::string good, bad;  // the scripts a.src and b.src
        int status;
        std::string err;
    } cases[] = {
        {"shift_jis", utf8, "main() {\n  say(\"\xF0\x9F\x8C\x8A\");\n}\n", 1,
         "b.src:2:8: \"\xF0\x9F\x8C\x8A\" (U+1F30A) has no form in Shift_JIS\n"},
        {"shift_jis", utf8, sjis, 1, "b.src:2:8: \\x82 is not UTF-8\n"},
        {"utf-8", sjis, utf8, 1, "b.src: already UTF-8\n"},
        {"utf-8", sjis, "main() {\n  say(\"\xff\");\n}\n", 1, "b.src:2:8: \\xff is not Shift_JIS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        TempDir dir;
        dir.write("a.src", c.good);
        dir.write("b.src", c.bad);
        RunOptions o;
        o.cwd = dir.path();
        RunResult r = runVornkit({"convert", "--to", c.to, "a.src", "b.src"}, o);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err + "vornkit convert: nothing was written\n", r.err);
        EXPECT_EQ(c.good, dir.read("a.src"));
        EXPECT_EQ(c.bad, dir.read("b.src"));
        EXPECT_EQ((std::vector<std::string>{"a.src", "b.src"}), dir.list());
    }
}

}  // namespace
