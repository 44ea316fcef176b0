// The base protocol's framing: messages of the form
//     Content-Length: <n>\r\n
//     [other headers]\r\n
//     \r\n
//     <n bytes of JSON>
// read from and written to byte streams. Nothing here knows what the JSON says.
#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lsp {

// Reads framed messages from a source of bytes (a file descriptor, or memory in the fuzz
// target). A broken header block is skipped up to its blank line and reported, so that
// one bad message does not end the session.
class MessageReader {
public:
    // Fills buf with at most `capacity` bytes; 0 means the end of the input.
    using Source = std::function<size_t(char* buf, size_t capacity)>;

    // No message body is larger: a 10 MB script escaped in JSON fits with room to spare.
    static constexpr size_t kLargestBody = size_t(256) << 20;
    // Header lines longer than this are refused (a header is a few dozen bytes).
    static constexpr size_t kLongestHeaderLine = 4096;

    explicit MessageReader(Source source) : source_(std::move(source)) {}

    enum class Status {
        Message,  // `body` holds a message's content
        Broken,   // a message could not be framed; `problem` says why
        End,      // the input ended (a message cut short by the end is dropped)
    };
    Status next(std::string& body, std::string& problem);

private:
    bool fill();  // more bytes into buf_; false at the end
    // A header line without its CR LF (a bare LF is taken too); false at the end.
    bool readLine(std::string& line, bool& tooLong);
    bool readBody(size_t length, std::string& body);
    bool skip(size_t length);

    Source source_;
    std::string buf_;
    size_t pos_ = 0;
    bool ended_ = false;
};

// Writes framed messages; several threads may write at once, messages never interleave.
class MessageWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;
    explicit MessageWriter(Sink sink) : sink_(std::move(sink)) {}
    void write(std::string_view body);

private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace lsp
