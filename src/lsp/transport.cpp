/*
 * Splits a byte stream into framed messages and frames outgoing ones. MessageReader keeps the
 * bytes read so far in buf_ with a read position pos_; readLine, readBody and skip consume from
 * pos_ and call fill() for another chunk of up to 64 KB when they reach the end. next() drives
 * them in order: header lines up to a blank line, then the body, or a skip past it when the
 * headers are broken. ended_ records that the source returned 0, after which fill() no longer
 * calls it. MessageWriter prefixes each body with its Content-Length header under a mutex.
 */
#include "lsp/transport.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <strings.h>

namespace lsp {

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A length of more than 18 digits: past any message, and past any stream's end.
constexpr size_t kTooLong = SIZE_MAX;

// A decimal length, digits only; false when it is not one.
bool parseLength(std::string_view s, size_t* out) {
    // Only ASCII digits are accepted: "0012" gives 12, while "", "-5" and "1e3" fail.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // More than 18 digits saturate to kTooLong instead of being converted.
    if (s.size() > 18) {
        *out = kTooLong;
        return true;
    }
    size_t v = 0;
    // With a 64-bit size_t, at most 18 digits stay below 10^18 and cannot overflow.
    for (char c : s) v = v * 10 + size_t(c - '0');
    *out = v;
    return true;
}

}  // namespace

bool MessageReader::fill() {
    if (ended_) return false;
    // Once every buffered byte has been consumed, the buffer restarts empty, so it does not keep
    // growing over a long session.
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    }
    size_t old = buf_.size();
    buf_.resize(old + kChunk);
    size_t n = source_(&buf_[old], kChunk);
    // The buffer shrinks back to the bytes the source actually gave.
    buf_.resize(old + n);
    if (n == 0) ended_ = true;
    return n > 0;
}

bool MessageReader::readLine(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    for (;;) {
        size_t nl = buf_.find('\n', pos_);
        size_t end = nl == std::string::npos ? buf_.size() : nl;
        if (!tooLong) {
            // A line is copied only up to one byte past the limit. With the limit at 4096, room
            // starts at 4097; once 4097 bytes are stored, tooLong is set and the rest of the line
            // is consumed without being kept.
            size_t room = kLongestHeaderLine + 1 - line.size();
            line.append(buf_, pos_, std::min(end - pos_, room));
            if (line.size() > kLongestHeaderLine) tooLong = true;
        }
        if (nl != std::string::npos) {
            pos_ = nl + 1;
            // Drops the CR of a CR LF ending; a bare LF ending leaves nothing to drop.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // No newline is buffered yet: what was copied stays in line and more is read. If the input
        // ends first, the partial line is lost.
        pos_ = buf_.size();
        if (!fill()) return false;
    }
}

bool MessageReader::readBody(size_t length, std::string& body) {
    body.clear();
    // The length is the sender's word: room grows with the bytes that really come.
    body.reserve(std::min(length, size_t(1) << 20));
    while (body.size() < length) {
        if (pos_ == buf_.size() && !fill()) return false;
        size_t take = std::min(length - body.size(), buf_.size() - pos_);
        body.append(buf_, pos_, take);
        pos_ += take;
    }
    return true;
}

bool MessageReader::skip(size_t length) {
    while (length > 0) {
        if (pos_ == buf_.size() && !fill()) return false;
        size_t take = std::min(length, buf_.size() - pos_);
        pos_ += take;
        length -= take;
    }
    return true;
}

MessageReader::Status MessageReader::next(std::string& body, std::string& problem) {
    problem.clear();
    bool haveLength = false;
    size_t length = 0;
    std::string line;
    bool sawHeader = false;
    for (;;) {
        bool tooLong = false;
        if (!readLine(line, tooLong)) return Status::End;
        // Counting an over-long line as a header makes the following blank line end the block
        // instead of being skipped as a stray one.
        if (tooLong) {
            if (problem.empty()) problem = "header line too long";
            sawHeader = true;
            continue;
        }
        if (line.empty()) {
            if (!sawHeader) continue;  // stray blank lines between messages
            break;
        }
        sawHeader = true;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (problem.empty()) problem = "header without a colon";
            continue;
        }
        std::string_view name = trim(std::string_view(line).substr(0, colon));
        std::string_view value = trim(std::string_view(line).substr(colon + 1));
        // Header names are matched case-insensitively, and headers other than Content-Length are
        // ignored.
        if (name.size() == 14 && strncasecmp(name.data(), "Content-Length", 14) == 0) {
            size_t v;
            if (!parseLength(value, &v)) {
                if (problem.empty()) problem = "Content-Length is not a number";
            } else if (haveLength && v != length) {
                if (problem.empty()) problem = "two different Content-Length headers";
            } else {
                haveLength = true;
                length = v;
            }
        }
    }
    // Only the first problem found is reported.
    if (!problem.empty()) {
        // The length may still be right: step over the content so the next message is
        // read from its start.
        if (haveLength && length <= kLargestBody && !skip(length)) return Status::End;
        return Status::Broken;
    }
    if (!haveLength) {
        problem = "no Content-Length header";
        return Status::Broken;
    }
    if (length > kLargestBody) {
        // Content that may yet come is stepped over; none comes after a length of more
        // than 18 digits.
        if (length != kTooLong && !skip(length)) return Status::End;
        problem = "Content-Length too large: a message has at most " + std::to_string(kLargestBody) + " bytes";
        return Status::Broken;
    }
    if (!readBody(length, body)) return Status::End;
    return Status::Message;
}

void MessageWriter::write(std::string_view body) {
    std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The lock covers both sink calls, so one message's header and body are never split by another
    // thread's write.
    std::lock_guard<std::mutex> lock(mutex_);
    sink_(header);
    sink_(body);
}

}  // namespace lsp
