#include "project/scripts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "project/files.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLargestBuiltinList = size_t(64) << 20;

// The "*.src" files below `dir` into `found`; every folder that cannot be listed is an error
// naming it, and the rest are still searched. Hidden folders and links to folders are left
// out.
void collectFolder(const fs::path& dir, std::vector<std::string>* found, std::vector<std::string>* errors) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory) {
            if (p.filename().string()[0] != '.') folders.push_back(p);
        } else if (p.extension() == ".src" && it->is_regular_file(kind)) {
            found->push_back(p.string());
        }
    }
    if (ec) errors->push_back(dir.string() + ": cannot read: " + ec.message());
    for (const fs::path& sub : folders) collectFolder(sub, found, errors);
}

}  // namespace

std::vector<std::string> collectScripts(const std::vector<std::string>& paths, std::vector<std::string>* errors) {
    std::vector<std::string> scripts;
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            errors->push_back(path + ": cannot read: " + std::strerror(errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            scripts.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        collectFolder(path, &found, errors);
        std::sort(found.begin(), found.end());
        scripts.insert(scripts.end(), found.begin(), found.end());
    }
    return scripts;
}

std::string builtinsPathFor(const std::string& script, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::error_code ec;
    fs::path dir = fs::absolute(fs::path(script), ec).parent_path();
    for (fs::path d = dir; !ec; d = d.parent_path()) {
        fs::path candidate = d / "bltin.def";
        // Whatever is there but a folder is the one: a FIFO, a device or a link to nothing is
        // then refused for what it is rather than passed over.
        std::error_code kind;
        fs::file_type type = fs::symlink_status(candidate, kind).type();
        if (!kind && type != fs::file_type::not_found && type != fs::file_type::directory) {
            // Named as the user would: relative to the script's folder when it is that one.
            return d == dir ? (fs::path(script).parent_path() / "bltin.def").string() : candidate.string();
        }
        if (d == d.root_path()) break;
    }
    return "bltin.def";
}

std::string readBuiltinsFile(const std::string& path) { return readRegularFile(path, kLargestBuiltinList); }

BuiltinsCache::Entry BuiltinsCache::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    Entry e;
    try {
        auto table = vorn::Builtins::fromText(readBuiltinsFile(path));
        if (table->ok()) {
            e.table = table;
        } else {
            const vorn::Diagnostic& d = *table->error();
            e.refusal = d;
            e.error = path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
        }
    } catch (const FileError& err) {
        e.error = path + ": " + err.what();
    }
    return entries_.emplace(path, std::move(e)).first->second;
}

void BuiltinsCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

LoadedScript loadScript(const std::string& path, const ScriptSettings& settings, BuiltinsCache& cache) {
    LoadedScript s;
    s.path = path;
    try {
        s.source = readWholeFile(path, settings.largest);
    } catch (const FileError& e) {
        s.failed = LoadedScript::Failure::Script;
        s.failure = path + ": " + e.what();
        return s;
    }
    s.builtinsPath = builtinsPathFor(path, settings.builtins);
    s.builtins = cache.load(s.builtinsPath);
    if (!s.builtins.table) {
        s.failed = LoadedScript::Failure::Builtins;
        s.failure = s.builtins.error;
    }
    return s;
}
