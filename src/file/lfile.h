// LFile: the one file object. Every failure of its stream becomes a FileError whose
// text is the file's name followed by a fixed text (" open failed", ...).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// What the command line prints after the source's name when a file fails.
struct FileError {
    std::string text;
};

class LFile {
public:
    LFile() = default;
    LFile(const char* name, const char* mode);
    virtual ~LFile();
    LFile(const LFile&) = delete;
    LFile& operator=(const LFile&) = delete;

    void open(const char* name, const char* mode);
    void close();
    bool isOpen() const { return fp_ != nullptr; }
    const std::string& name() const { return name_; }

    void put_c(int c);
    void put_blanks(int count);  // count blanks, checked like put_c
    int32_t size();
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int write(const void* data, size_t len);
    int put_int(int32_t v);
    int read(void* buf, size_t len);
    void seek(int32_t offset, int origin);
    // The rest of the file as it is (no line-end translation); a read error is the file's
    // name followed by `failure`.
    std::string readAll(const char* failure);

    // Where the standard streams are used directly (the parse-tree listing's formatter).
    FILE* stream() { return fp_; }

    bool big_endian = false;  // multi-byte writes are big-endian when set

protected:
    [[noreturn]] void fail(const char* what) const;
    void requireOpen() const;

private:
    FILE* fp_ = nullptr;
    bool text_ = false;      // opened for reading in text mode: CR LF arrives as LF
    std::string name_;
};

// Removes a file that is being written if the writer does not reach keep(): an output
// whose writing failed part-way is not left behind.
class PartialFileGuard {
public:
    explicit PartialFileGuard(std::string name) : name_(std::move(name)) {}
    ~PartialFileGuard();
    PartialFileGuard(const PartialFileGuard&) = delete;
    PartialFileGuard& operator=(const PartialFileGuard&) = delete;
    void keep() { name_.clear(); }

private:
    std::string name_;
};
