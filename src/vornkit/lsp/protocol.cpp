/*
 * Handles JSON-RPC messages for the language server. handle parses one message body, checks its
 * shape, and passes it to request when it has an id or to notification when it has none. Requests
 * go through a state gate (Uninitialized, Running, ShuttingDown) to a handler in requests_, and
 * their result or error is written through out_. The state moves to Running only after a
 * successful initialize, to ShuttingDown after a successful shutdown, and to Exited on the exit
 * notification; notifications reach their handlers only while running.
 */
#include "vornkit/lsp/protocol.h"

#include <cstdio>
#include <new>

namespace lsp {

// Output is compact on one line, with non-ASCII left as UTF-8 and invalid UTF-8 replaced rather
// than thrown on, so a string from a script in another encoding cannot stop a reply.
std::string serialize(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void Endpoint::respond(const json& id, json result) {
    out_.write(serialize({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void Endpoint::fail(const json& id, int code, const std::string& message) {
    out_.write(serialize({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void Endpoint::notify(const std::string& method, json params) {
    out_.write(serialize({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

// An error answer to no request in particular: a null id and the ParseError code.
void Endpoint::broken(const std::string& problem) { fail(nullptr, ParseError, problem); }

void Endpoint::handle(std::string_view body) {
    // Parsing runs without exceptions, so text that is not JSON comes back as a discarded value.
    json msg = json::parse(body, nullptr, false);
    if (msg.is_discarded()) return fail(nullptr, ParseError, "the message is not JSON");
    if (!msg.is_object()) return fail(nullptr, InvalidRequest, "a message must be a JSON object");
    auto idIt = msg.find("id");
    json id = idIt == msg.end() ? json() : *idIt;
    bool hasId = idIt != msg.end();
    // Only an integer, a string or null is kept as an id. With any other, such as 1.5, the id
    // itself is unusable, so the error carries a null id.
    if (hasId && !id.is_number_integer() && !id.is_string() && !id.is_null())
        return fail(nullptr, InvalidRequest, "id must be a number or a string");
    auto methodIt = msg.find("method");
    if (methodIt == msg.end()) {
        // A response to a request of ours (none are sent), or nonsense: never answered.
        if (hasId && (msg.contains("result") || msg.contains("error"))) return;
        return fail(hasId ? id : json(), InvalidRequest, "a message needs a method");
    }
    if (!methodIt->is_string()) return fail(hasId ? id : json(), InvalidRequest, "method must be a string");
    auto paramsIt = msg.find("params");
    json params = paramsIt == msg.end() ? json() : *paramsIt;
    // A missing params is null and passes; a number, string or boolean is refused.
    if (!params.is_null() && !params.is_object() && !params.is_array())
        return fail(hasId ? id : json(), InvalidRequest, "params must be an object or an array");
    const std::string& method = methodIt->get_ref<const std::string&>();
    // The presence of an id decides, so "id": null is a request and its answer carries a null id.
    if (hasId) request(id, method, params);
    else notification(method, params);
}

void Endpoint::request(const json& id, const std::string& method, const json& params) {
    // The checks run in this order: before initialize, every request but initialize gets
    // ServerNotInitialized; a second initialize is refused; after shutdown, every request is
    // refused.
    if (state_ == State::Uninitialized && method != "initialize")
        return fail(id, ServerNotInitialized, "the server has not been initialized");
    if (state_ != State::Uninitialized && method == "initialize")
        return fail(id, InvalidRequest, "the server is already initialized");
    if (state_ == State::ShuttingDown) return fail(id, InvalidRequest, "the server is shutting down");
    auto handler = requests_.find(method);
    if (handler == requests_.end()) return fail(id, MethodNotFound, "unknown method " + method);
    json result;
    try {
        // Errors a handler throws become error answers: RpcError keeps its own code, a json
        // exception means the params were wrong, and anything else is an internal error.
        result = handler->second(params);
    } catch (const RpcError& e) {
        return fail(id, e.code, e.what());
    } catch (const json::exception& e) {
        // A field missing or of the wrong type in the client's params.
        return fail(id, InvalidParams, std::string("invalid params: ") + e.what());
    } catch (const std::bad_alloc&) {
        return fail(id, InternalError, "out of memory");
    } catch (const std::exception& e) {
        return fail(id, InternalError, e.what());
    }
    // The state changes only once the handler returned a result, so a failed initialize leaves the
    // server uninitialized and it may be tried again.
    if (method == "initialize") state_ = State::Running;
    if (method == "shutdown") {
        state_ = State::ShuttingDown;
        // shutDown_ is left set when exit later changes state_, so it still tells whether a
        // shutdown came first.
        shutDown_ = true;
    }
    respond(id, std::move(result));
}

void Endpoint::notification(const std::string& method, const json& params) {
    // exit is taken in every state, before initialize and after shutdown alike, and is never
    // passed to a handler.
    if (method == "exit") {
        state_ = State::Exited;
        return;
    }
    if (state_ != State::Running) return;  // dropped, as the protocol asks
    auto handler = notifications_.find(method);
    if (handler == notifications_.end()) return;  // "$/..." and the unknown: ignored
    try {
        // Only std::exception is caught; its message goes to standard error and the server carries
        // on.
        handler->second(params);
    } catch (const std::exception& e) {
        // A notification has no answer; say why on the log channel.
        std::fprintf(stderr, "vornkit lsp: %s: %s\n", method.c_str(), e.what());
    }
}

}  // namespace lsp
