// libFuzzer target: the language server (lsp::Server, every handler, checking documents
// inline) on a client's messages, one session per input, in a workspace folder made once
// in $TMPDIR (a bltin.def and two scripts). It is the current folder while an input runs,
// so "rootPath": "." and file:///proc/self/cwd name it.
//
// The first byte says how the rest reaches the server. Its low seven bits set how many
// bytes each read hands over (1 to 128), so that headers and bodies split at every place.
// With its top bit clear, the rest is one message body per line, each framed here with
// its true Content-Length: mutations change the JSON freely and the framing stays right.
// In a line, {{N*text}} stands for N copies of text and {{N*open|close}} for N copies of
// open then N of close (N of up to seven digits; a line grows to 4 MB at most): a few bytes
// write the long and the deeply nested messages a hostile client sends, which a fuzzer
// could hardly grow byte by byte. With the top bit set, the rest is the byte stream
// itself, headers and all.
//
// Checks that every message the server writes is framed and is JSON, and that the server
// still serves after the input: a request sent after it gets its answer (unless the input
// ended the session with "exit").
//
// Besides libFuzzer's own mutations, one in four replaces a value in a line with one of
// another type (null, a number where a string was, 2^31 - 1, an empty object...) or with
// arrays nested 10 to 1,000,000 deep: byte by byte, a mutation seldom keeps a message JSON
// while it changes what a field holds, and that is where a handler's faults lie.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/transport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBuiltins =
    "wait            v\n"
    "set_param       vv\n"
    "get_param       v\n"
    "choose          ...\n"
    "random          v\n"
    "flag_set        vv\n";

constexpr const char* kScripts[][2] = {
    {"scene.src",
     "// \x8F\xEA\x96\xCA\n"  // a comment in Shift_JIS
     "main() {\n    set_param(P_TEXT_COLOR, 7);\n    println(\"{c=7}hello{nl}\");\n    greet();\n"
     "again:\n    if (random(2)) goto again;\n}\n\ngreet() {\n    choose(\"a\", \"b\");\n}\n"},
    {"chapter/menu.src", "main() {\n    switch (choose(\"x\", \"y\")) {\n    case 0: wait(1); break;\n    }\n}\n"},
};

// The workspace folder, made on the first input and removed at the end of the process.
struct Workspace {
    fs::path home = fs::current_path();  // the current folder between inputs
    fs::path dir;
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornkit-lsp-fuzz-XXXXXX";
        if (!mkdtemp(&tmpl[0])) std::abort();
        dir = tmpl;
        std::ofstream(dir / "bltin.def") << kBuiltins;
        for (const auto& s : kScripts) {
            fs::create_directories((dir / s[0]).parent_path());
            std::ofstream(dir / s[0], std::ios::binary) << s[1];
        }
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The workspace as the current folder for as long as it lives.
struct InWorkspace {
    const Workspace& workspace;
    explicit InWorkspace(const Workspace& w) : workspace(w) { fs::current_path(w.dir); }
    ~InWorkspace() { fs::current_path(workspace.home); }
};

constexpr size_t kLongestLine = size_t(4) << 20;

// A line with its {{N*text}} and {{N*open|close}} written out; a form that would make the
// line too long stays as it is.
std::string expanded(std::string_view line) {
    std::string out;
    size_t i = 0;
    for (size_t open = line.find("{{"); open != std::string_view::npos; open = line.find("{{", i)) {
        size_t star = line.find('*', open), close = line.find("}}", open);
        size_t digits = star == std::string_view::npos ? 0 : star - open - 2;
        if (close == std::string_view::npos || star > close || digits < 1 || digits > 7 ||
            line.substr(open + 2, digits).find_first_not_of("0123456789") != std::string_view::npos) {
            out.append(line.substr(i, open + 2 - i));
            i = open + 2;
            continue;
        }
        size_t n = std::stoul(std::string(line.substr(open + 2, digits)));
        std::string_view text = line.substr(star + 1, close - star - 1);
        size_t bar = text.find('|');
        std::string_view first = text.substr(0, bar), second = bar == std::string_view::npos ? "" : text.substr(bar + 1);
        out.append(line.substr(i, open - i));
        if (n * text.size() <= kLongestLine - std::min(out.size(), kLongestLine)) {
            for (size_t k = 0; k < n; k++) out.append(first);
            for (size_t k = 0; k < n; k++) out.append(second);
        } else {
            out.append(line.substr(open, close + 2 - open));
        }
        i = close + 2;
    }
    out.append(line.substr(i));
    return out;
}

std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// What the server writes: every message framed and JSON; notes whether the answer to the
// request sent after the input came.
struct Output {
    std::string pending;
    bool probeAnswered = false;

    void take(std::string_view bytes) {
        pending.append(bytes);
        const std::string prefix = "Content-Length: ";
        for (;;) {
            size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) return;
            if (pending.compare(0, prefix.size(), prefix) != 0) std::abort();
            size_t length = std::strtoull(pending.c_str() + prefix.size(), nullptr, 10);
            if (pending.size() < end + 4 + length) return;
            auto body = nlohmann::json::parse(pending.substr(end + 4, length), nullptr, false);
            if (body.is_discarded() || !body.is_object() || body.value("jsonrpc", "") != "2.0") std::abort();
            if (body.contains("id") && body["id"] == "probe") probeAnswered = true;
            pending.erase(0, end + 4 + length);
        }
    }
};

// A source of bytes handing over at most `chunk` at a time.
lsp::MessageReader::Source reading(std::string_view bytes, size_t chunk, size_t& at) {
    return [bytes, chunk, &at](char* buf, size_t capacity) {
        size_t n = std::min({chunk, capacity, bytes.size() - at});
        std::memcpy(buf, bytes.data() + at, n);
        at += n;
        return n;
    };
}

// The end of the JSON string that opens at s[i] (past its closing quote, or at the line's end).
size_t stringEnd(std::string_view s, size_t i) {
    for (i++; i < s.size() && s[i] != '"' && s[i] != '\n'; i++)
        if (s[i] == '\\') i++;
    return std::min(i + 1, s.size());
}

// The end of the JSON value that starts at s[i] (as far as it looks like one).
size_t valueEnd(std::string_view s, size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == '"') return stringEnd(s, i);
    if (s[i] == '{' || s[i] == '[') {
        int depth = 0;
        for (size_t j = i; j < s.size() && s[j] != '\n';) {
            if (s[j] == '"') {
                j = stringEnd(s, j);
                continue;
            }
            if (s[j] == '{' || s[j] == '[') depth++;
            if ((s[j] == '}' || s[j] == ']') && --depth == 0) return j + 1;
            j++;
        }
        return i;
    }
    size_t j = i;
    while (j < s.size() && std::string_view(",]}\n ").find(s[j]) == std::string_view::npos) j++;
    return j;
}

// Where the values in the lines of s stand: after a colon, and after "[" or "," in an array.
std::vector<std::pair<size_t, size_t>> valuesIn(std::string_view s) {
    std::vector<std::pair<size_t, size_t>> out;
    std::string open;  // the containers around the place: '{' or '['
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c == '"') {
            i = stringEnd(s, i) - 1;
            continue;
        }
        if (c == '\n') open.clear();
        if (c == '{' || c == '[') open += c;
        if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
        bool inArray = !open.empty() && open.back() == '[';
        if (c == ':' || (inArray && (c == '[' || c == ','))) {
            size_t start = i + 1;
            while (start < s.size() && s[start] == ' ') start++;
            size_t end = valueEnd(s, start);
            if (end > start) out.push_back({start, end});
        }
    }
    return out;
}

}  // namespace

// Only libFuzzer has it: the replay program, which mutates nothing, links without it.
extern "C" __attribute__((weak)) size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    std::minstd_rand random(seed);
    if (size < 2 || (data[0] & 0x80) || random() % 4 != 0) return LLVMFuzzerMutate(data, size, maxSize);
    std::string s(reinterpret_cast<const char*>(data), size);
    auto values = valuesIn(std::string_view(s).substr(1));
    if (values.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    static const char* const kOthers[] = {"null", "true", "0", "-1", "1.5", "2147483647", "4294967296",
                                          "1e999", "\"\"", "\"x\"", "[]", "{}", "[1]", "{\"a\":1}"};
    std::string with = kOthers[random() % std::size(kOthers)];
    if (random() % 4 == 0) with = "{{1" + std::string(1 + random() % 6, '0') + "*[|]}}";
    auto [start, end] = values[random() % values.size()];
    s.replace(1 + start, end - start, with);
    if (s.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, s.data(), s.size());
    return s.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Workspace workspace;
    InWorkspace in(workspace);
    if (size == 0) return 0;
    size_t chunk = size_t(data[0] & 0x7F) + 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string input;
    if (data[0] & 0x80) {
        input = rest;
    } else {
        for (size_t start = 0; start < rest.size();) {
            size_t end = std::min(rest.find('\n', start), rest.size());
            if (end > start) input += framed(expanded(rest.substr(start, end - start)));
            start = end + 1;
        }
    }

    Output output;
    lsp::MessageWriter writer([&](std::string_view bytes) { output.take(bytes); });
    lsp::Server server(writer, lsp::Server::Checking::Inline);
    size_t at = 0;
    lsp::MessageReader reader(reading(input, chunk, at));
    server.run(reader);

    // A fresh reader, as after a client's broken message: what the input left behind in
    // the server must not keep it from answering.
    const std::string probe = framed(R"({"jsonrpc":"2.0","id":"probe","method":"shutdown"})");
    size_t probeAt = 0;
    lsp::MessageReader probeReader(reading(probe, probe.size(), probeAt));
    server.run(probeReader);
    if (probeAt > 0 && !output.probeAnswered) std::abort();  // read but never answered
    if (!output.pending.empty()) std::abort();                // a message written in part
    return 0;
}
