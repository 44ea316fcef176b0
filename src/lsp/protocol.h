// JSON-RPC 2.0 as the language server protocol uses it: requests get exactly one response,
// notifications none, and the lifecycle (initialize first, shutdown, exit) is enforced
// here so the language features never see a message out of turn.
#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lsp/transport.h"

namespace lsp {

using json = nlohmann::json;

enum ErrorCode : int {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerNotInitialized = -32002,
    RequestFailed = -32803,
};

// Thrown by a handler to answer with an error.
struct RpcError : std::runtime_error {
    RpcError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

// JSON text for the wire. Script text is not always valid UTF-8 by the time it reaches
// a message; bad bytes become U+FFFD rather than an exception.
std::string serialize(const json& value);

class Endpoint {
public:
    using RequestHandler = std::function<json(const json& params)>;
    using NotificationHandler = std::function<void(const json& params)>;

    // A real message nests a dozen levels at most. A request nested deeper is answered
    // with an error; a notification is dropped.
    static constexpr size_t kDeepestNesting = 100;

    explicit Endpoint(MessageWriter& out) : out_(out) {}

    // "initialize" and "shutdown" are requests like any other; the endpoint only tracks
    // where the session is. "exit" needs no handler.
    void onRequest(const std::string& method, RequestHandler handler) { requests_[method] = std::move(handler); }
    void onNotification(const std::string& method, NotificationHandler handler) {
        notifications_[method] = std::move(handler);
    }

    // One message's content, as the reader framed it.
    void handle(std::string_view body);
    // A message that could not be framed: the client hears of it as a parse error.
    void broken(const std::string& problem);

    void notify(const std::string& method, json params);

    bool exited() const { return state_ == State::Exited; }
    // The process's exit status once "exit" came: 0 after a shutdown, else 1.
    int exitStatus() const { return shutDown_ ? 0 : 1; }

private:
    enum class State { Uninitialized, Running, ShuttingDown, Exited };
    void respond(const json& id, json result);
    void fail(const json& id, int code, const std::string& message);
    void request(const json& id, const std::string& method, const json& params);
    void notification(const std::string& method, const json& params);

    MessageWriter& out_;
    std::map<std::string, RequestHandler> requests_;
    std::map<std::string, NotificationHandler> notifications_;
    State state_ = State::Uninitialized;
    bool shutDown_ = false;
};

}  // namespace lsp
