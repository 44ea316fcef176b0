// libFuzzer target: the language server's message reader and JSON-RPC endpoint on any
// bytes, as a client (or a broken pipe) might send them. The first byte sets how many
// bytes each read hands over, so that headers and bodies split at every place. Checks
// that every message the endpoint writes back is framed and is JSON.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vornkit/lsp/protocol.h"
#include "vornkit/lsp/transport.h"

namespace {

void checkFrame(std::string_view bytes, std::string& pending) {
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
        pending.erase(0, end + 4 + length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t chunk = size_t(data[0]) + 1;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t at = 0;
    lsp::MessageReader reader([&](char* buf, size_t capacity) {
        size_t n = std::min({chunk, capacity, input.size() - at});
        std::memcpy(buf, input.data() + at, n);
        at += n;
        return n;
    });
    std::string written;
    lsp::MessageWriter writer([&](std::string_view bytes) { checkFrame(bytes, written); });
    lsp::Endpoint rpc(writer);
    rpc.onRequest("initialize", [](const lsp::json&) { return lsp::json::object(); });
    rpc.onRequest("shutdown", [](const lsp::json&) { return lsp::json(); });
    rpc.onRequest("echo", [](const lsp::json& p) { return p; });
    rpc.onRequest("field", [](const lsp::json& p) { return p.at("a").at("b").get<std::string>(); });
    rpc.onNotification("note", [&](const lsp::json& p) { rpc.notify("noted", p); });
    std::string body, problem;
    for (;;) {
        lsp::MessageReader::Status s = reader.next(body, problem);
        if (s == lsp::MessageReader::Status::End || rpc.exited()) break;
        if (s == lsp::MessageReader::Status::Broken) rpc.broken(problem);
        else rpc.handle(body);
    }
    if (!written.empty()) std::abort();  // a message written in part
    return 0;
}
