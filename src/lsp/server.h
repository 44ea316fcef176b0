// The language server: open documents, their analyses (re-checked on a worker thread a
// moment after the last change), and the protocol's methods wired to the features.
#pragma once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "project/scripts.h"
#include "analysis/analysis.h"
#include "lsp/protocol.h"
#include "lsp/transport.h"

namespace lsp {

using analysis::Analysis;
using analysis::BuiltinsSource;
using text::Pos;
using text::Range;

class Server {
public:
    // When documents are checked after a change: on a worker thread once the client has
    // paused for the debounce, or, Inline, on the reading thread after every message (no
    // thread and no clock: what a fuzz target needs to repeat a run exactly).
    enum class Checking { Background, Inline };
    explicit Server(MessageWriter& out, Checking checking = Checking::Background);
    ~Server();
    // Serves until "exit" or the end of the input; returns the exit status.
    int run(MessageReader& in);

private:
    using Clock = std::chrono::steady_clock;
    struct Document {
        std::string path;  // "" for a document that is not a file
        std::shared_ptr<const text::SourceText> text;
        int version = 0;
        std::shared_ptr<const Analysis> analysis;  // of some version, maybe an older one
        std::vector<std::string> parsedFunctions;  // of the last version that parsed
        bool pending = false;                      // diagnostics of this version not yet sent
        Clock::time_point due;
    };

    // A notification's params, read whole before its handler changes anything: one that
    // does not read is dropped and leaves the server as it was.
    struct Opened {
        std::string uri;
        std::string text;
        int version;
        static Opened read(const json& params);
    };
    struct Changed {
        struct Edit {
            std::optional<Range> range;  // none: the whole text
            std::string text;
        };
        std::string uri;
        std::optional<int> version;
        std::vector<Edit> edits;
        static Changed read(const json& params);
    };

    json initialize(const json& params);
    void didOpen(Opened params);
    void didChange(Changed params);
    void didClose(const std::string& uri);
    void builtinsChanged();  // a bltin.def changed on disk

    void schedule(Document& doc, std::chrono::milliseconds delay);  // with mutex_ held
    // The analysis of a document's current version, made now if the worker has not yet.
    std::shared_ptr<const Analysis> current(const std::string& uri);
    std::shared_ptr<const Analysis> check(const std::string& uri, const std::string& path,
                                          std::shared_ptr<const text::SourceText> text, int version);
    // A script of the workspace that is not open, as saved (cached while unchanged).
    std::shared_ptr<const Analysis> saved(const std::string& path);
    // The bltin.def a script compiles with (absolute): the setting's, else the nearest above
    // the script, else the workspace's.
    std::string builtinsPath(const std::string& scriptPath) const;
    BuiltinsSource builtinsFor(const std::string& scriptPath);
    static BuiltinsSource sourceOf(const std::string& path, const BuiltinsCache::Entry& e);
    void publishBuiltins(const BuiltinsSource& source);
    void publishSettings(const SettingsRead& read);
    // A project file's diagnostics (absolute path); none clears those published before.
    void publishFile(const std::string& path, json diagnostics);
    // The pending document due first, docs_.end() if none (with mutex_ held).
    std::map<std::string, Document>::iterator firstPending();
    // Checks a pending document and publishes its diagnostics; `lock` holds mutex_ and is
    // released while checking and publishing.
    void publish(std::unique_lock<std::mutex>& lock, std::map<std::string, Document>::iterator doc);
    void work();

    // A handler of a request about a position in a document.
    template <typename F>
    void onPosition(const std::string& method, F feature);

    Endpoint rpc_;
    std::shared_ptr<text::Encoding> encoding_;
    // The compiler's bytes of a script in a project saved as UTF-8: Shift_JIS, whatever the
    // editor was told.
    std::shared_ptr<text::Encoding> cp932_ = std::make_shared<text::Encoding>("CP932");
    std::shared_ptr<text::Encoding> encodingFor(const std::string& path);
    std::string bltinDefSetting_;
    std::string root_;
    std::chrono::milliseconds debounce_{150};
    ProjectCache project_;  // the bltin.def and vorn.toml files read

    struct Saved {
        uintmax_t size;
        std::filesystem::file_time_type time;
        std::shared_ptr<const Analysis> analysis;
    };
    std::map<std::string, Saved> saved_;  // used on the main thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Document> docs_;
    std::set<std::string> brokenFiles_;  // bltin.def and vorn.toml files with diagnostics published
    bool stopping_ = false;
    std::thread worker_;  // none when checking inline
};

}  // namespace lsp
