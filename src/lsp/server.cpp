/*
 * Runs the language server: the constructor registers one handler per protocol method on the
 * Endpoint, run() feeds it framed messages until "exit", and each handler reads its params, gets a
 * document's Analysis through current() and turns the answer into protocol JSON. Open documents
 * live in docs_, guarded by mutex_; a change only marks its document pending with a due time, and
 * diagnostics are produced either by the worker thread in work() or, without one, by run() after
 * each message. Analysis runs with the lock released, so every path re-finds the document
 * afterwards and keeps the result only if its text is still the one analyzed. Files other than
 * scripts (bltin.def, vorn.toml) get diagnostics through publishFile, which remembers which of
 * them currently have some.
 */
#include "lsp/server.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "project/files.h"
#include "analysis/features.h"
#include "lsp/uri.h"

namespace fs = std::filesystem;

namespace lsp {

namespace {

// Used until initialize names another encoding, and kept when the named one cannot be made.
constexpr const char* kDefaultEncoding = "shiftjis";
// Scripts not open in the editor are read for workspace symbols up to this size.
constexpr uintmax_t kLargestSavedScript = uintmax_t(16) << 20;

// A client's integer (a line, a character, a version), clamped to int's range: a line
// may be as large as 2^31 - 1, and a place past the text's end stands for its end.
int integerFrom(const json& value, const char* name) {
    // A non-integer here throws RpcError, which the endpoint turns into an InvalidParams answer
    // instead of a json exception message.
    if (!value.is_number_integer())
        throw RpcError(InvalidParams, std::string("invalid params: ") + name + " must be an integer");
    // Unsigned values are checked first so that a value above int64's range cannot go through
    // get<int64_t>; e.g. 5000000000 becomes INT_MAX, and -5000000000 below becomes INT_MIN.
    if (value.is_number_unsigned()) return int(std::min<uint64_t>(value.get<uint64_t>(), INT_MAX));
    return int(std::clamp<int64_t>(value.get<int64_t>(), INT_MIN, INT_MAX));
}

// A position before the text's start stands for its start.
Pos posFrom(const json& p) {
    // Negative values, including those clamped to INT_MIN, become 0 here; values past the end are
    // left for the analysis to treat as the end.
    return {std::max(0, integerFrom(p.at("line"), "line")), std::max(0, integerFrom(p.at("character"), "character"))};
}

// at() throws json::out_of_range when either key is missing, which the endpoint answers as
// InvalidParams.
std::string uriFrom(const json& params) { return params.at("textDocument").at("uri").get<std::string>(); }

// Whether the files a didChangeWatchedFiles names include a bltin.def or a vorn.toml.
bool namesBuiltins(const json& params) {
    // Every change is looked at even after a match, so a change entry with a malformed field still
    // fails the whole notification.
    bool project = false;
    for (const json& change : params.at("changes").get_ref<const json::array_t&>()) {
        // A change without a uri gives an empty path, whose filename matches neither name.
        fs::path name = fs::path(pathFromUri(change.value("uri", ""))).filename();
        if (name == "bltin.def" || name == "vorn.toml") project = true;
    }
    return project;
}

// ---------------------------------------------------------------------------------------
// The analysis's answers in the protocol's words

using namespace analysis;

// Lines and characters are the analysis's own values, sent as they are in the utf-16 units the
// capabilities announce.
json posJson(Pos p) { return {{"line", p.line}, {"character", p.character}}; }
json rangeJson(const Range& r) { return {{"start", posJson(r.start)}, {"end", posJson(r.end)}}; }

// `uri` is the document's, where the related places are.
json diagnosticJson(const Diagnostic& d, const std::string& uri) {
    // Severity uses the protocol's numbers, so every severity other than Error is sent as a
    // warning.
    json out = {{"range", rangeJson(d.range)},
                {"severity", d.severity == Severity::Error ? 1 : 2},
                {"source", "vorn"},
                {"message", d.message}};
    if (!d.code.empty()) out["code"] = d.code;
    if (!d.related.empty()) {
        // Related places are all in the same document, so each gets the diagnostic's own uri.
        json& related = out["relatedInformation"] = json::array();
        for (const Related& r : d.related)
            related.push_back({{"location", {{"uri", uri}, {"range", rangeJson(r.range)}}}, {"message", r.message}});
    }
    return out;
}

json diagnosticsJson(const std::vector<Diagnostic>& ds, const std::string& uri) {
    json out = json::array();
    for (const Diagnostic& d : ds) out.push_back(diagnosticJson(d, uri));
    return out;
}

// A location in the document `uri` unless it names a file of its own.
json locationJson(const Location& l, const std::string& uri) {
    // An empty path marks a place in the requesting document itself; any other path is turned into
    // its own uri.
    return {{"uri", l.path.empty() ? uri : uriFromPath(l.path)}, {"range", rangeJson(l.range)}};
}

json completionJson(const std::vector<Completion>& items) {
    json out = json::array();
    for (const Completion& c : items) {
        // Indexed by the Completion kind's enum value, so this table's order must follow that
        // enum's order.
        static constexpr int kKinds[] = {3, 14, 21, 10, 18};  // Function, Keyword, Constant, Property, Reference
        json item = {{"label", c.label}, {"kind", kKinds[int(c.kind)]}};
        if (!c.detail.empty()) item["detail"] = c.detail;
        if (!c.documentation.empty()) item["documentation"] = c.documentation;
        out.push_back(std::move(item));
    }
    return out;
}

json hoverJson(const std::optional<Hover>& h) {
    // A null result tells the client there is nothing to show, which the protocol allows for
    // hover.
    if (!h) return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", h->markdown}}}, {"range", rangeJson(h->range)}};
}

json signatureJson(const std::optional<Signature>& s) {
    if (!s) return nullptr;
    json ps = json::array();
    for (const Signature::Parameter& p : s->parameters) ps.push_back({{"label", p.label}, {"documentation", p.documentation}});
    json sig = {{"label", s->label}, {"documentation", s->documentation}, {"parameters", ps}};
    // Only one signature is ever offered, so activeSignature is always its index 0.
    return {{"signatures", json::array({sig})}, {"activeSignature", 0}, {"activeParameter", s->activeParameter}};
}

// Indexed by SymbolKind's enum value, as kKinds is by the completion kind.
constexpr int kSymbolKinds[] = {12, 20};  // Function, Key

json symbolJson(const Symbol& s) {
    json out = {{"name", s.name}, {"kind", kSymbolKinds[int(s.kind)]}, {"detail", s.detail},
                {"range", rangeJson(s.range)}, {"selectionRange", rangeJson(s.selectionRange)}};
    // Only functions carry a children array; other symbols are sent without one.
    if (s.kind == SymbolKind::Function) {
        out["children"] = json::array();
        for (const Symbol& c : s.children) out["children"].push_back(symbolJson(c));
    }
    return out;
}

// The answer, or the request refused with the reason.
template <typename T>
T answered(Answer<T> a) {
    // A refusal reaches the client as a RequestFailed error with the analysis's reason as its
    // message.
    if (!a.value) throw RpcError(RequestFailed, a.refusal);
    return std::move(*a.value);
}

// Each token's place relative to the one before it, as the protocol packs them.
json tokensJson(const std::vector<Token>& tokens) {
    // Five integers per token: line delta, start delta, length, type and modifiers.
    std::vector<int> data;
    Pos last{0, 0};
    for (const Token& t : tokens) {
        int dl = t.start.line - last.line;
        // The start is relative only on the same line; e.g. tokens at (2,4), (2,10) and (5,1) give
        // deltas (2,4), (0,6) and (3,1). This relies on the tokens arriving in document order.
        int dc = dl == 0 ? t.start.character - last.character : t.start.character;
        data.insert(data.end(), {dl, dc, t.length, int(t.type), int(t.modifiers)});
        last = t.start;
    }
    return {{"data", data}};
}

void addWorkspaceSymbols(const Analysis& a, const std::string& uri, const std::string& query, json& out) {
    // Every symbol points at its selection range in the given uri, whether the analysis came from
    // an open document or a saved file.
    for (const Symbol& s : workspaceSymbols(a, query))
        out.push_back({{"name", s.name}, {"kind", kSymbolKinds[int(s.kind)]},
                       {"location", {{"uri", uri}, {"range", rangeJson(s.selectionRange)}}}});
}

// Whether a code action request's `only` (when given) takes quick fixes: the kind itself,
// or a kind above it ("" takes all).
bool wantsQuickFixes(const json& params) {
    // With no context or no `only`, every kind is wanted, so quick fixes are offered.
    if (!params.contains("context") || !params["context"].is_object() || !params["context"].contains("only")) return true;
    // A non-array `only` or a non-string entry throws a json exception, answered as InvalidParams.
    for (const json& kind : params["context"]["only"].get_ref<const json::array_t&>()) {
        std::string k = kind.get<std::string>();
        if (k.empty() || k == "quickfix") return true;
    }
    return false;
}

// Each action's diagnostic field is an index into the same analysis's diagnostics, which is why
// the analysis is passed in.
json codeActionsJson(const Analysis& a, const std::vector<CodeAction>& actions, const std::string& uri) {
    json out = json::array();
    for (const CodeAction& c : actions) {
        json edits = json::array();
        for (const TextEdit& e : c.edits) edits.push_back({{"range", rangeJson(e.range)}, {"newText", e.newText}});
        json action = {{"title", c.title},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({diagnosticJson(a.diagnostics[c.diagnostic], uri)})},
                       {"edit", {{"changes", {{uri, edits}}}}}};
        if (c.preferred) action["isPreferred"] = true;
        out.push_back(std::move(action));
    }
    return out;
}

// Used so paths from different sources compare equal as map and set keys.
std::string absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    // If the path cannot be made absolute it is returned unchanged rather than failing.
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

Server::Server(MessageWriter& out, Checking checking)
    : rpc_(out), encoding_(std::make_shared<text::Encoding>(kDefaultEncoding)) {
    rpc_.onRequest("initialize", [this](const json& p) { return initialize(p); });
    // Shutdown needs no work of its own: the endpoint records the state change after this returns.
    rpc_.onRequest("shutdown", [](const json&) { return json(); });
    rpc_.onNotification("initialized", [](const json&) {});
    // Opened::read and Changed::read throw on malformed params before any document state is
    // touched.
    rpc_.onNotification("textDocument/didOpen", [this](const json& p) { didOpen(Opened::read(p)); });
    rpc_.onNotification("textDocument/didChange", [this](const json& p) { didChange(Changed::read(p)); });
    rpc_.onNotification("textDocument/didClose", [this](const json& p) { didClose(uriFrom(p)); });
    rpc_.onNotification("workspace/didChangeWatchedFiles", [this](const json& p) {
        if (namesBuiltins(p)) builtinsChanged();
    });

    // Each position feature gets the analysis, the document's uri, the clamped position and the
    // raw params for extra fields.
    onPosition("textDocument/completion", [](const Analysis& a, const std::string&, Pos at, const json&) -> json {
        return completionJson(completion(a, at));
    });
    onPosition("textDocument/hover", [](const Analysis& a, const std::string&, Pos at, const json&) -> json {
        return hoverJson(hover(a, at));
    });
    onPosition("textDocument/signatureHelp", [](const Analysis& a, const std::string&, Pos at, const json&) -> json {
        return signatureJson(signatureHelp(a, at));
    });
    onPosition("textDocument/definition", [](const Analysis& a, const std::string& uri, Pos at, const json&) -> json {
        std::optional<Location> l = definition(a, at);
        return l ? locationJson(*l, uri) : json(nullptr);
    });
    onPosition("textDocument/references", [](const Analysis& a, const std::string& uri, Pos at, const json& p) -> json {
        // includeDeclaration defaults to false when the context or the field is missing.
        bool decl = p.contains("context") && p["context"].value("includeDeclaration", false);
        std::optional<std::vector<Location>> found = references(a, at, decl);
        if (!found) return nullptr;
        json out = json::array();
        for (const Location& l : *found) out.push_back(locationJson(l, uri));
        return out;
    });
    onPosition("textDocument/prepareRename", [](const Analysis& a, const std::string&, Pos at, const json&) -> json {
        // A refused rename preparation throws RpcError through answered, so the client sees the
        // reason.
        RenameTarget t = answered(prepareRename(a, at));
        return {{"range", rangeJson(t.range)}, {"placeholder", t.placeholder}};
    });
    onPosition("textDocument/rename", [](const Analysis& a, const std::string& uri, Pos at, const json& p) -> json {
        json edits = json::array();
        // newName is read only after the analysis is found; a missing one is an InvalidParams
        // answer.
        for (const TextEdit& e : answered(rename(a, at, p.at("newName").get<std::string>())))
            edits.push_back({{"range", rangeJson(e.range)}, {"newText", e.newText}});
        return {{"changes", {{uri, edits}}}};
    });
    // Registers a request that needs only a uri; a document that is not open answers null.
    auto whole = [this](const std::string& method, std::function<json(const Analysis&)> feature) {
        rpc_.onRequest(method, [this, feature](const json& p) {
            auto a = current(uriFrom(p));
            return a ? feature(*a) : json();
        });
    };
    whole("textDocument/documentSymbol", [](const Analysis& a) {
        json out = json::array();
        for (const Symbol& s : documentSymbols(a)) out.push_back(symbolJson(s));
        return out;
    });
    whole("textDocument/foldingRange", [](const Analysis& a) {
        json out = json::array();
        for (const Fold& f : foldingRanges(a)) {
            json fold = {{"startLine", f.startLine}, {"endLine", f.endLine}};
            if (f.comment) fold["kind"] = "comment";
            out.push_back(std::move(fold));
        }
        return out;
    });
    whole("textDocument/semanticTokens/full", [](const Analysis& a) { return tokensJson(semanticTokens(a)); });
    // The range is parsed before the document is looked up, so malformed params are refused even
    // for a closed document.
    rpc_.onRequest("textDocument/codeAction", [this](const json& p) -> json {
        std::string uri = uriFrom(p);
        const json& r = p.at("range");
        Range range{posFrom(r.at("start")), posFrom(r.at("end"))};
        auto a = current(uri);
        // An unopened document or a request for other kinds answers an empty list, not null.
        if (!a || !wantsQuickFixes(p)) return json::array();
        return codeActionsJson(*a, codeActions(*a, range), uri);
    });
    rpc_.onRequest("workspace/symbol", [this](const json& p) {
        std::string query = p.value("query", "");
        // The uris are copied under the lock and analyzed after it is released, because current()
        // takes the lock itself and may run a full check.
        std::vector<std::string> uris;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& d : docs_) uris.push_back(d.first);
        }
        json out = json::array();
        std::set<std::string> open;
        for (const std::string& uri : uris) {
            // Open documents are remembered by path so their saved copies on disk are not listed a
            // second time.
            open.insert(pathFromUri(uri));
            if (auto a = current(uri)) addWorkspaceSymbols(*a, uri, query, out);
        }
        // The workspace's other scripts, as saved.
        if (!root_.empty()) {
            // Problems found while collecting scripts are gathered but not reported to the client.
            std::vector<std::string> errors;
            for (const std::string& path : collectScripts({root_}, &errors))
                if (!open.count(absolute(path)))
                    if (auto a = saved(absolute(path))) addWorkspaceSymbols(*a, uriFromPath(absolute(path)), query, out);
        }
        return out;
    });
    // Started last, after every handler is registered, and only in background mode; otherwise
    // run() publishes diagnostics itself.
    if (checking == Checking::Background) worker_ = std::thread([this] { work(); });
}

Server::~Server() {
    // Without a worker there is nothing to stop.
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the worker cannot miss it between checking stopping_ and starting
        // to wait.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

template <typename F>
void Server::onPosition(const std::string& method, F feature) {
    // The position is parsed before the document lookup, so bad positions are refused even when
    // the document is not open.
    rpc_.onRequest(method, [this, feature](const json& p) -> json {
        std::string uri = uriFrom(p);
        Pos at = posFrom(p.at("position"));
        auto a = current(uri);
        if (!a) return nullptr;
        return feature(*a, uri, at, p);
    });
}

int Server::run(MessageReader& in) {
    std::string body, problem;
    // Loops until the endpoint records "exit"; a reader that reaches its end first also ends the
    // loop.
    while (!rpc_.exited()) {
        MessageReader::Status s = in.next(body, problem);
        // An input that ends without "exit" still reports 0 only after a shutdown request, else 1.
        if (s == MessageReader::Status::End) return rpc_.exitStatus() == 0 ? 0 : 1;
        if (s == MessageReader::Status::Broken) rpc_.broken(problem);
        else rpc_.handle(body);
        // Without a worker every pending document is checked and published here, earliest due
        // first, ignoring debounce times.
        if (!worker_.joinable()) {
            std::unique_lock<std::mutex> lock(mutex_);
            for (auto doc = firstPending(); doc != docs_.end(); doc = firstPending()) publish(lock, doc);
        }
    }
    return rpc_.exitStatus();
}

json Server::initialize(const json& params) {
    // The root first: its params are the ones that can be refused, and a refused
    // initialize leaves every setting as it was.
    std::string root = root_;
    // The first workspace folder wins over rootUri, which wins over rootPath; if none is given the
    // previous root stays.
    if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array() && !params["workspaceFolders"].empty())
        root = pathFromUri(params["workspaceFolders"][0].value("uri", ""));
    else if (params.contains("rootUri") && params["rootUri"].is_string())
        root = pathFromUri(params["rootUri"].get<std::string>());
    else if (params.contains("rootPath") && params["rootPath"].is_string())
        root = params["rootPath"].get<std::string>();
    root_ = root;

    // Options that are missing or not an object are treated as an empty object, so every lookup
    // below is safe to try.
    const json& opts = params.contains("initializationOptions") && params["initializationOptions"].is_object()
                           ? params["initializationOptions"]
                           : json::object();
    if (opts.contains("encoding") && opts["encoding"].is_string()) {
        std::string name = opts["encoding"].get<std::string>();
        try {
            // A name the encoding does not know throws runtime_error; the previous encoding is
            // then kept and the client gets a warning message.
            encoding_ = std::make_shared<text::Encoding>(name);
        } catch (const std::runtime_error& e) {
            rpc_.notify("window/showMessage",
                        {{"type", 2}, {"message", std::string(e.what()) + ": scripts are read as Shift_JIS"}});
        }
    }
    if (opts.contains("bltinDef") && opts["bltinDef"].is_string()) bltinDefSetting_ = opts["bltinDef"].get<std::string>();
    // Only a non-negative integer is taken, capped at ten seconds.
    if (opts.contains("debounceMs") && opts["debounceMs"].is_number_unsigned())
        debounce_ = std::chrono::milliseconds(std::min<uint64_t>(opts["debounceMs"].get<uint64_t>(), 10000));

    // Announces open/close notifications and edits sent as ranges, which Changed::read accepts
    // alongside whole-text replacements.
    json sync = {{"openClose", true}, {"change", 2}};
    json caps = {
        {"positionEncoding", "utf-16"},
        {"textDocumentSync", sync},
        {"completionProvider", {{"triggerCharacters", {"{"}}}},
        {"hoverProvider", true},
        {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"renameProvider", {{"prepareProvider", true}}},
        {"documentSymbolProvider", true},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
        {"workspaceSymbolProvider", true},
        {"foldingRangeProvider", true},
        {"semanticTokensProvider",
         {{"legend", {{"tokenTypes", kTokenTypeNames}, {"tokenModifiers", kTokenModifierNames}}}, {"full", true}}},
    };
    return {{"capabilities", caps}, {"serverInfo", {{"name", "vornkit lsp"}}}};
}

Server::Opened Server::Opened::read(const json& params) {
    const json& td = params.at("textDocument");
    // A document opened without a version starts at 0.
    return {td.at("uri").get<std::string>(), td.at("text").get<std::string>(),
            td.contains("version") ? integerFrom(td["version"], "version") : 0};
}

Server::Changed Server::Changed::read(const json& params) {
    Changed c;
    c.uri = uriFrom(params);
    const json& td = params.at("textDocument");
    // A missing version is left empty so didChange can derive one.
    if (td.contains("version")) c.version = integerFrom(td["version"], "version");
    for (const json& change : params.at("contentChanges").get_ref<const json::array_t&>()) {
        Edit e;
        e.text = change.at("text").get<std::string>();
        // A change without a range replaces the whole text.
        if (change.contains("range")) {
            const json& r = change["range"];
            e.range = Range{posFrom(r.at("start")), posFrom(r.at("end"))};
        }
        c.edits.push_back(std::move(e));
    }
    return c;
}

std::shared_ptr<text::Encoding> Server::encodingFor(const std::string& path) {
    // Chooses by the settings vorn.toml gives for this path: cp932_ when they say Utf8, otherwise
    // the server-wide encoding_.
    bool utf8 = project_.settings.forScript(path).settings.encoding == SourceEncoding::Utf8;
    return utf8 ? cp932_ : encoding_;
}

void Server::didOpen(Opened params) {
    // The encoding is found before taking the lock because looking up the project settings may
    // read files.
    std::string path = pathFromUri(params.uri);
    std::shared_ptr<text::Encoding> encoding = encodingFor(path);
    std::lock_guard<std::mutex> lock(mutex_);
    // Opening an already-open uri replaces its text and version and drops the old analysis.
    Document& doc = docs_[params.uri];
    doc.path = path;
    doc.text = text::SourceText::fromUtf8(std::move(params.text), *encoding);
    doc.version = params.version;
    doc.analysis.reset();
    // A newly opened document is due at once, without the debounce delay.
    schedule(doc, std::chrono::milliseconds(0));
}

void Server::didChange(Changed params) {
    std::shared_ptr<text::Encoding> encoding = encodingFor(pathFromUri(params.uri));
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = docs_.find(params.uri);
    // Changes to a document that was never opened are ignored.
    if (found == docs_.end()) return;
    Document& doc = found->second;
    std::shared_ptr<const text::SourceText> text = doc.text;
    // Edits are applied in order, each to the result of the one before, starting from the current
    // text.
    for (Changed::Edit& e : params.edits) {
        if (e.range) text = text->replaced(*e.range, e.text, *encoding);
        else text = text::SourceText::fromUtf8(std::move(e.text), *encoding);
    }
    doc.text = text;
    // Without a version the previous one is increased by one, stopping at INT_MAX instead of
    // overflowing.
    doc.version = params.version.value_or(doc.version < INT_MAX ? doc.version + 1 : INT_MAX);
    // Only rescheduled: repeated changes push the due time later, so a burst of typing is checked
    // once.
    schedule(doc, debounce_);
}

void Server::didClose(const std::string& uri) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        docs_.erase(uri);
    }
    // Publishing an empty list clears the closed document's diagnostics in the editor.
    rpc_.notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
}

void Server::builtinsChanged() {
    // Both caches are cleared so the next check re-reads every bltin.def and vorn.toml.
    project_.builtins.clear();
    project_.settings.clear();
    // A broken file removed is read by no script again: its diagnostics go now.
    std::vector<std::string> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only files that once had diagnostics are looked at; a file that no longer exists will
        // never be re-read to clear them.
        for (const std::string& path : brokenFiles_)
            if (std::error_code ec; !fs::exists(path, ec)) gone.push_back(path);
    }
    // Published after the lock is released, since publishFile takes the lock itself.
    for (const std::string& path : gone) publishFile(path, json::array());
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& d : docs_) {
        // A vorn.toml that now says otherwise changes the bytes the compiler gets.
        d.second.text = text::SourceText::fromUtf8(d.second.text->utf8(), *encodingFor(d.second.path));
        d.second.analysis.reset();
        // Every open document is due at once, with its old analysis dropped.
        schedule(d.second, std::chrono::milliseconds(0));
    }
}

void Server::schedule(Document& doc, std::chrono::milliseconds delay) {
    // Setting pending and a due time is all scheduling does; work() or run() later picks the
    // earliest due document.
    doc.pending = true;
    doc.due = Clock::now() + delay;
    // Wakes the worker so it recomputes which document is due first.
    wake_.notify_all();
}

std::string Server::builtinsPath(const std::string& scriptPath) const {
    // The setting from initialize wins; otherwise the file is looked for above the script.
    std::string path = bltinDefSetting_;
    if (path.empty() && !scriptPath.empty()) path = builtinsPathFor(scriptPath, "");
    // Found nowhere above the script: the workspace's own.
    if ((path.empty() || path == "bltin.def") && !root_.empty()) path = (fs::path(root_) / "bltin.def").string();
    // Without a root, the name is taken relative to the current directory by absolute().
    if (path.empty()) path = "bltin.def";
    return absolute(path);
}

BuiltinsSource Server::builtinsFor(const std::string& scriptPath) {
    std::string path = builtinsPath(scriptPath);
    // Loads through the shared cache, which builtinsChanged() clears.
    return sourceOf(path, project_.builtins.load(path));
}

BuiltinsSource Server::sourceOf(const std::string& path, const BuiltinsCache::Entry& e) {
    return {path, e.table, e.error, e.refusal};
}

std::shared_ptr<const Analysis> Server::check(const std::string& uri, const std::string& path,
                                              std::shared_ptr<const text::SourceText> text, int version) {
    // Diagnostics name the script by its file name, or by its uri when it has no path.
    std::string name = path.empty() ? uri : fs::path(path).filename().string();
    BuiltinsSource builtins = builtinsFor(path);
    // The builtins and settings files get their diagnostics published on every check, so a mended
    // file is cleared on the next check.
    publishBuiltins(builtins);
    publishSettings(project_.settings.forScript(path));
    // A vorn.toml that cannot be read leaves the default; its error stands in it (above).
    std::shared_ptr<text::Encoding> encoding = encodingFor(path);
    std::shared_ptr<Analysis> a =
        analyze(std::move(text), version, name, encoding, std::move(builtins), encoding != cp932_);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = docs_.find(uri);
    if (found != docs_.end()) {
        // A text that failed to parse gets the function names from the last one that parsed, so
        // features can still offer them.
        if (!a->parsed) {
            a->earlierFunctions = found->second.parsedFunctions;
        } else {
            found->second.parsedFunctions.clear();
            for (const vorn::Outline::Function& f : a->result.outline.functions)
                found->second.parsedFunctions.push_back(f.name);
        }
    }
    return a;
}

// A bltin.def the compiler refuses gets its diagnostics; once mended, they are cleared.
void Server::publishBuiltins(const BuiltinsSource& source) {
    // A missing or unreadable file has no place for one: the script's diagnostic says so.
    json diags = json::array();
    // A refused bltin.def gets a diagnostic at its own uri; a missing or unreadable one gets an
    // empty list, which may clear earlier ones.
    if (source.refusal) diags.push_back(diagnosticJson(builtinsDiagnostic(*source.refusal), uriFromPath(source.path)));
    publishFile(source.path, std::move(diags));
}

// So does a vorn.toml the tools refuse (read from disk: it is what the tools read).
void Server::publishSettings(const SettingsRead& read) {
    // A script with no vorn.toml has nothing to publish or clear.
    if (read.settings.path.empty()) return;
    std::string path = absolute(read.settings.path);
    json diags = json::array();
    if (read.problem) {
        std::string text;
        try {
            // Reads up to 1 MiB of the file so the diagnostic can be placed on the right line and
            // column.
            text = readRegularFile(path, size_t(1) << 20);
        } catch (const FileError&) {
            // No text, no columns: the problem stands at the start.
        }
        diags.push_back(diagnosticJson(settingsDiagnostic(*read.problem, text), uriFromPath(path)));
    }
    publishFile(path, std::move(diags));
}

void Server::publishFile(const std::string& path, json diags) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // brokenFiles_ holds the paths that currently have diagnostics shown.
        bool was = brokenFiles_.count(path) > 0;
        // An empty list for a file with none shown is not sent, so each check does not send a
        // clearing message for every clean file.
        if (diags.empty() && !was) return;
        if (diags.empty()) brokenFiles_.erase(path);
        else brokenFiles_.insert(path);
    }
    // Sent after the lock is released.
    rpc_.notify("textDocument/publishDiagnostics", {{"uri", uriFromPath(path)}, {"diagnostics", diags}});
}

std::shared_ptr<const Analysis> Server::saved(const std::string& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    auto time = fs::last_write_time(path, ec);
    // A file that cannot be inspected or is larger than 16 MiB is left out of workspace symbols.
    if (ec || size > kLargestSavedScript) return nullptr;
    auto found = saved_.find(path);
    // A cached analysis is reused while the file's size and modification time are both unchanged.
    if (found != saved_.end() && found->second.size == size && found->second.time == time) return found->second.analysis;
    std::string builtins = builtinsPath(path);
    LoadedScript script = loadScript(path, {builtins, kLargestSavedScript}, project_);
    // A script or settings failure gives no symbols; a builtins failure still gives an analysis
    // carrying that failure.
    if (script.failed == LoadedScript::Failure::Script || script.failed == LoadedScript::Failure::Settings)
        return nullptr;
    // A script saved as UTF-8 comes already in both forms.
    auto text = script.text ? script.text : text::SourceText::fromBytes(std::move(script.source), *encoding_, OnBad::Replace);
    auto a = analyze(text, 0, fs::path(path).filename().string(), script.text ? cp932_ : encoding_,
                     sourceOf(builtins, script.builtins), script.encoding == SourceEncoding::ShiftJis);
    // The cache is keyed by absolute path and replaced on each new analysis.
    saved_[path] = {size, time, a};
    return a;
}

std::shared_ptr<const Analysis> Server::current(const std::string& uri) {
    std::string path;
    std::shared_ptr<const text::SourceText> text;
    int version;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = docs_.find(uri);
        if (found == docs_.end()) return nullptr;
        Document& doc = found->second;
        // The stored analysis is reused only when both its version and its text object match the
        // document's.
        if (doc.analysis && doc.analysis->version == doc.version && doc.analysis->text == doc.text) return doc.analysis;
        path = doc.path;
        text = doc.text;
        version = doc.version;
    }
    // Checked with the lock released, from the copies taken above, since a check may take long and
    // may publish.
    auto a = check(uri, path, text, version);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = docs_.find(uri);
    // Stored only if the text is still the one analyzed; the result is returned to the caller
    // either way.
    if (found != docs_.end() && found->second.text == text) found->second.analysis = a;
    return a;
}

std::map<std::string, Server::Document>::iterator Server::firstPending() {
    auto first = docs_.end();
    for (auto it = docs_.begin(); it != docs_.end(); ++it)
        if (it->second.pending && (first == docs_.end() || it->second.due < first->second.due)) first = it;
    return first;
}

void Server::publish(std::unique_lock<std::mutex>& lock, std::map<std::string, Document>::iterator next) {
    std::string uri = next->first;
    Document& doc = next->second;
    std::shared_ptr<const Analysis> a = doc.analysis;
    // A stored analysis for the current text is published without checking again.
    if (!a || a->text != doc.text) {
        std::string path = doc.path;
        std::shared_ptr<const text::SourceText> text = doc.text;
        int version = doc.version;
        // The lock is released during the check so notifications and other requests can still
        // change docs_.
        lock.unlock();
        a = check(uri, path, text, version);
        lock.lock();
        auto found = docs_.find(uri);
        // Changed or closed meanwhile: its newer state is scheduled already.
        if (found == docs_.end() || found->second.text != text) return;
        found->second.analysis = a;
    }
    // Looked up again by uri because the iterator may have been invalidated while the lock was
    // released.
    docs_[uri].pending = false;
    json msg = {{"uri", uri}, {"version", a->version}, {"diagnostics", diagnosticsJson(a->diagnostics, uri)}};
    // Released while sending so writing the message never blocks the document handlers.
    lock.unlock();
    rpc_.notify("textDocument/publishDiagnostics", std::move(msg));
    lock.lock();
}

void Server::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Checked after every wake, so the destructor's notify stops the loop.
    while (!stopping_) {
        auto next = firstPending();
        if (next == docs_.end()) {
            // Nothing is pending: sleeps until schedule() or the destructor notifies.
            wake_.wait(lock);
            continue;
        }
        // The earliest document is not due yet: waits until its due time or an earlier wake, then
        // looks again, since a new change may have moved the due times.
        if (next->second.due > Clock::now()) {
            wake_.wait_until(lock, next->second.due);
            continue;
        }
        // publish() releases and retakes the lock itself, so the loop continues holding it.
        publish(lock, next);
    }
}

}  // namespace lsp
