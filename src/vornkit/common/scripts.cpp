/*
 * Finds what the tools work on: the scripts named by paths and folders, the built-in table file a
 * script uses, and built-in tables parsed once per path. collectScripts keeps the order of the
 * paths given and adds each folder's .src files in sorted order, writing a line to errors for each
 * path it cannot open. builtinsPathFor walks up from the script's folder to the root looking for
 * bltin.def. BuiltinsCache keeps one Entry per path under its mutex, a failure included, so a path
 * is read and parsed at most once until clear empties it.
 */
#include "vornkit/common/scripts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vornkit/common/files.h"

namespace fs = std::filesystem;

namespace {

// A built-in list above 64 MiB makes readWholeFile throw, and load records that as the entry's
// error.
constexpr size_t kLargestBuiltinList = size_t(64) << 20;

// The error_code overload makes a missing or unreadable candidate read as false instead of
// throwing, so the upward search goes on.
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

// errors must not be null. A path that stat finds but that is not a folder is taken as it stands,
// whatever its extension, and duplicates are kept.
std::vector<std::string> collectScripts(const std::vector<std::string>& paths, std::vector<std::string>* errors) {
    std::vector<std::string> scripts;
    for (const std::string& path : paths) {
        struct stat st;
        // stat follows symbolic links, so a link to a folder is walked as a folder.
        if (::stat(path.c_str(), &st) != 0) {
            errors->push_back(path + ": cannot read: " + std::strerror(errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            scripts.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        std::error_code ec;
        // skip_permission_denied lets the walk pass over a subfolder it may not open; only a
        // failure to open the folder itself is reported.
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
        if (ec) {
            errors->push_back(path + ": cannot read: " + ec.message());
            continue;
        }
        for (; it != end; it.increment(ec)) {
            // A failure while stepping ends this folder's walk without a message; the files found
            // before it are still sorted and kept.
            if (ec) break;
            const fs::path& p = it->path();
            // A folder whose name starts with a dot is neither walked into nor searched.
            if (it->is_directory(ec) && p.filename().string()[0] == '.') {
                it.disable_recursion_pending();
                continue;
            }
            // The extension test is exact and case-sensitive: "a.src" is taken, "a.SRC" and
            // "a.src.bak" are not.
            if (p.extension() == ".src" && it->is_regular_file(ec)) found.push_back(p.string());
        }
        // Sorting makes the result independent of the order the system lists entries in; paths
        // compare as strings, so "d/a/x.src" comes before "d/b.src".
        std::sort(found.begin(), found.end());
        scripts.insert(scripts.end(), found.begin(), found.end());
    }
    return scripts;
}

// A non-empty explicit path is returned unchecked. Otherwise each folder from the script's own up
// to the root is tried; for "a.src" with bltin.def beside it the result is "bltin.def", while one
// found higher up is given as an absolute path. If absolute fails or nothing is found, the bare
// "bltin.def" is returned.
std::string builtinsPathFor(const std::string& script, const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    std::error_code ec;
    fs::path dir = fs::absolute(fs::path(script), ec).parent_path();
    for (fs::path d = dir; !ec; d = d.parent_path()) {
        fs::path candidate = d / "bltin.def";
        if (isFile(candidate)) {
            // Named as the user would: relative to the script's folder when it is that one.
            return d == dir ? (fs::path(script).parent_path() / "bltin.def").string() : candidate.string();
        }
        // The root's parent is the root itself, so without this check the loop would never end.
        if (d == d.root_path()) break;
    }
    return "bltin.def";
}

// Holds the lock across the read and the parse, so loads of different paths wait on each other.
// Returns a copy of the stored entry; a later call for the same path gets the same result, failure
// included, without touching the file.
BuiltinsCache::Entry BuiltinsCache::load(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(path);
    if (found != entries_.end()) return found->second;
    Entry e;
    try {
        auto table = vorn::Builtins::fromText(readWholeFile(path, kLargestBuiltinList));
        if (table->ok()) {
            e.table = table;
        } else {
            // A table that was read but reports an error keeps its diagnostic in refusal, and
            // error becomes "path:line:column: text", e.g. "bltin.def:3:7: " followed by the
            // diagnostic's text.
            const vorn::Diagnostic& d = *table->error();
            e.refusal = d;
            e.error = path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.text;
        }
    } catch (const FileError& err) {
        // Only FileError is caught; anything else fromText throws leaves the cache with no entry
        // for the path.
        e.error = path + ": " + err.what();
    }
    return entries_.emplace(path, std::move(e)).first->second;
}

// Entries already returned are copies and stay as they are; the next load of each path reads its
// file again.
void BuiltinsCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}
