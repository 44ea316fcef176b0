/*
 * Tests LFile, a file stream that throws FileError, whose text names the file. The tests cover
 * byte order in put_int, CR LF folding in text mode at any read size, open and close rules, size
 * taken from the file system, and failures from folders, bad seeks and /dev/full.
 */
#include "file/lfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/process.h"

namespace {

// The text of the FileError that `f` throws, or "" when it throws none.
template <typename F>
std::string failure(F f) {
    // Only FileError is caught here. Any other exception leaves the test with its own failure.
    try {
        f();
    } catch (const FileError& e) {
        return e.text;
    }
    return "";
}

TEST(LFileByteOrder, MultiByteWritesFollowTheFlagWriteNeverReorders) {
    TempDir dir;
    std::string path = dir.file("x");
    {
        LFile f(path.c_str(), "wb");
        // put_int writes the low byte first until big_endian is set. So 0x01020304 gives 04 03 02
        // 01 and then 01 02 03 04, and -2 gives ff ff ff fe. write copies its bytes unchanged
        // either way.
        EXPECT_EQ(4, f.put_int(0x01020304));
        f.big_endian = true;
        EXPECT_EQ(4, f.put_int(0x01020304));
        EXPECT_EQ(4, f.put_int(-2));
        EXPECT_EQ(3, f.write("\x01\x02\x03", 3));
        f.close();
    }
    EXPECT_EQ(std::string("\x04\x03\x02\x01"
                          "\x01\x02\x03\x04"
                          "\xff\xff\xff\xfe"
                          "\x01\x02\x03", 15),
              dir.read("x"));
}

TEST(LFileTextMode, CarriageReturnLineFeedReadsAsLineFeed) {
    TempDir dir;
    // Only a CR directly followed by LF is folded. The lone CR after b and the final CR stay, and
    // of CR CR LF only the last pair becomes LF. Block sizes 1 to 4 make some read end right after
    // a CR whose LF comes in the next read.
    dir.write("t", "a\r\nb\rc\r\r\nd\r");
    // Also when a block ends between the CR and the LF.
    for (size_t block : {1u, 2u, 3u, 4u, 64u}) {
        LFile f(dir.file("t").c_str(), "r");
        std::string got;
        char buf[64];
        while (int n = f.read(buf, block)) got.append(buf, size_t(n));
        EXPECT_EQ("a\nb\rc\r\nd\r", got) << "block " << block;
    }
}

TEST(LFileState, OpenCloseRules) {
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    LFile f(a.c_str(), "wb");
    EXPECT_EQ(a + " already opened", failure([&] { f.open(b.c_str(), "wb"); }));
    f.put_c('x');  // still open under the first name
    f.close();
    f.close();  // closing a closed object does nothing
    EXPECT_EQ(a + " not opened", failure([&] { f.put_c('y'); }));
    EXPECT_EQ(dir.read("a"), "x");

    std::string missing = dir.file("no/such");
    // The failed open leaves the object closed but takes the new name, which the later messages
    // use.
    EXPECT_EQ(missing + " open failed", failure([&] { f.open(missing.c_str(), "rb"); }));
    EXPECT_FALSE(f.isOpen());
    // Later messages name the file of the failed open.
    EXPECT_EQ(missing + " not opened", failure([&] { f.size(); }));
    f.open(b.c_str(), "wb");  // the object can be opened again
    f.close();
}

TEST(LFileState, EveryStreamOperationNeedsAnOpenStream) {
    LFile f;
    char buf[8];
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"put_c", [&] { f.put_c('a'); }},
        {"size", [&] { f.size(); }},
        {"printf", [&] { f.printf("%d", 1); }},
        {"write", [&] { f.write("a", 1); }},
        {"put_int", [&] { f.put_int(1); }},
        {"read", [&] { f.read(buf, 1); }},
        {"seek", [&] { f.seek(0, SEEK_SET); }},
        {"readAll", [&] { f.readAll(" gets() failed"); }},
    };
    // A default-constructed object has no file name, so each message is just " not opened" with
    // its leading blank.
    for (const auto& op : ops) EXPECT_EQ(" not opened", failure(op.second)) << op.first;
}

TEST(LFileSize, CountsWhatTheFileSystemHolds) {
    TempDir dir;
    std::string p = dir.file("s");
    LFile f(p.c_str(), "wb");
    f.write("abc", 3);
    // size asks the file system, so bytes still in the stream's buffer do not count. After the
    // path is unlinked it fails even though the stream is still open, so it goes by the name.
    EXPECT_EQ(0, f.size());  // still in the stream's buffer
    f.close();
    f.open(p.c_str(), "rb");
    EXPECT_EQ(3, f.size());
    unlink(p.c_str());
    EXPECT_EQ(p + " size() failed", failure([&] { f.size(); }));
}

TEST(LFileFailures, StreamErrorsNameTheFile) {
    TempDir dir;
    // A folder opens for reading, but reading it fails.
    {
        LFile f(dir.path().c_str(), "r");
        char buf[16];
        EXPECT_EQ(dir.path() + " read() failed", failure([&] { f.read(buf, sizeof buf); }));
    }
    {
        LFile f(dir.path().c_str(), "rb");
        EXPECT_EQ(dir.path() + " gets() failed", failure([&] { f.readAll(" gets() failed"); }));
    }
    {
        LFile f(dir.file("s").c_str(), "wb");
        EXPECT_EQ(dir.file("s") + " seek() failed", failure([&] { f.seek(-5, SEEK_SET); }));
    }
    // /dev/full accepts the open and refuses the data.
    {
        LFile f("/dev/full", "wb");
        // 64 KiB is more than the stream buffers, so this write reaches the device and fails at
        // once. The single byte in the next case fails only when close flushes it.
        std::string big(1 << 16, 'x');
        EXPECT_EQ("/dev/full write() failed", failure([&] { f.write(big.data(), big.size()); }));
    }
    {
        LFile f("/dev/full", "wb");
        f.put_c('x');  // buffered: the error shows when the stream is closed
        EXPECT_EQ("/dev/full close failed", failure([&] { f.close(); }));
        EXPECT_FALSE(f.isOpen());
    }
    {
        LFile f("/dev/full", "wt");
        std::string big(1 << 16, 'x');
        EXPECT_EQ("/dev/full printf() failed", failure([&] { f.printf("%s", big.c_str()); }));
    }
}

TEST(LFilePrintf, LongTextIsWrittenWhole) {
    TempDir dir;
    std::string text(3000, 'p');
    {
        LFile f(dir.file("p").c_str(), "wt");
        f.printf("%s|%d\n", text.c_str(), 42);
        f.close();
    }
    EXPECT_EQ(text + "|42\n", dir.read("p"));
}

}  // namespace
