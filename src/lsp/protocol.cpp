#include "lsp/protocol.h"

#include <cstdio>
#include <new>
#include <vector>

namespace lsp {

namespace {

// A message's JSON, built as nlohmann's own parser builds it, except that a value nested
// deeper than Endpoint::kDeepestNesting is left out (and noted): the members above it,
// the id above all, are still read, in time and memory linear in the message's size.
// (Copying, comparing, printing and freeing a value recurse once a level: a value nested
// a hundred thousand levels deep would overflow the stack.)
class MessageBuilder : public nlohmann::json_sax<json> {
public:
    json message;
    bool tooDeep = false;

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool key(string_t& name) override {
        if (skipped_ == 0) key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

private:
    bool add(json&& value) {
        if (skipped_ == 0) place(std::move(value));
        return true;
    }
    json* place(json&& value) {
        if (open_.empty()) {
            message = std::move(value);
            return &message;
        }
        json& parent = *open_.back();
        if (parent.is_object()) return &(parent[key_] = std::move(value));
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool open(json&& container) {
        if (skipped_ > 0 || open_.size() == Endpoint::kDeepestNesting) {
            skipped_++;
            tooDeep = true;
        } else {
            open_.push_back(place(std::move(container)));
        }
        return true;
    }
    bool close() {
        if (skipped_ > 0) skipped_--;
        else open_.pop_back();
        return true;
    }

    // The containers being filled, outermost first. Only the last is added to, so the
    // others (and the places of their members) stay put.
    std::vector<json*> open_;
    std::string key_;
    size_t skipped_ = 0;  // open containers left out
};

}  // namespace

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

void Endpoint::broken(const std::string& problem) { fail(nullptr, ParseError, problem); }

void Endpoint::handle(std::string_view body) {
    MessageBuilder builder;
    if (!json::sax_parse(body, &builder)) return fail(nullptr, ParseError, "the message is not JSON");
    json& msg = builder.message;
    if (!msg.is_object()) return fail(nullptr, InvalidRequest, "a message must be a JSON object");
    auto idIt = msg.find("id");
    json id = idIt == msg.end() ? json() : *idIt;
    bool hasId = idIt != msg.end();
    if (hasId && !id.is_number_integer() && !id.is_string() && !id.is_null())
        return fail(nullptr, InvalidRequest, "id must be a number or a string");
    auto methodIt = msg.find("method");
    if (methodIt == msg.end()) {
        // A response to a request of ours (none are sent), or nonsense: never answered.
        if (hasId && (msg.contains("result") || msg.contains("error"))) return;
        return fail(hasId ? id : json(), InvalidRequest, "a message needs a method");
    }
    if (builder.tooDeep) {
        std::string why = "the message nests deeper than " + std::to_string(kDeepestNesting) + " levels";
        if (hasId) return fail(id, InvalidRequest, why);
        std::fprintf(stderr, "vornkit lsp: %s\n", why.c_str());
        return;
    }
    if (!methodIt->is_string()) return fail(hasId ? id : json(), InvalidRequest, "method must be a string");
    auto paramsIt = msg.find("params");
    json params = paramsIt == msg.end() ? json() : std::move(*paramsIt);
    if (!params.is_null() && !params.is_object() && !params.is_array())
        return fail(hasId ? id : json(), InvalidRequest, "params must be an object or an array");
    const std::string& method = methodIt->get_ref<const std::string&>();
    if (hasId) request(id, method, params);
    else notification(method, params);
}

void Endpoint::request(const json& id, const std::string& method, const json& params) {
    if (state_ == State::Uninitialized && method != "initialize")
        return fail(id, ServerNotInitialized, "the server has not been initialized");
    if (state_ != State::Uninitialized && method == "initialize")
        return fail(id, InvalidRequest, "the server is already initialized");
    if (state_ == State::ShuttingDown) return fail(id, InvalidRequest, "the server is shutting down");
    auto handler = requests_.find(method);
    if (handler == requests_.end()) return fail(id, MethodNotFound, "unknown method " + method);
    json result;
    try {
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
    if (method == "initialize") state_ = State::Running;
    if (method == "shutdown") {
        state_ = State::ShuttingDown;
        shutDown_ = true;
    }
    respond(id, std::move(result));
}

void Endpoint::notification(const std::string& method, const json& params) {
    if (method == "exit") {
        state_ = State::Exited;
        return;
    }
    if (state_ != State::Running) return;  // dropped, as the protocol asks
    auto handler = notifications_.find(method);
    if (handler == notifications_.end()) return;  // "$/..." and the unknown: ignored
    try {
        handler->second(params);
    } catch (const std::exception& e) {
        // A notification has no answer; say why on the log channel.
        std::fprintf(stderr, "vornkit lsp: %s: %s\n", method.c_str(), e.what());
    }
}

}  // namespace lsp
