/*
 * Converts between file: URIs and local paths. Decoding keeps only the path part, after the
 * authority and before any query or fragment. Encoding is left to percentEncodePath.
 */
#include "lsp/uri.h"

#include "project/files.h"
#include "text/string_text.h"

#include <cctype>
#include <cstdio>

namespace lsp {

std::string pathFromUri(const std::string& uri) {
    const std::string scheme = "file://";
    // Any other scheme gives "".
    if (uri.compare(0, scheme.size(), scheme) != 0) return {};
    std::string rest = uri.substr(scheme.size());
    size_t slash = rest.find('/');  // past the authority (empty or "localhost")
    if (slash == std::string::npos) return {};
    rest = rest.substr(slash);
    std::string path;
    for (size_t i = 0; i < rest.size(); i++) {
        // "%20" becomes a space; a '%' without two hex digits after it is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path += char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string uriFromPath(const std::string& path) { return "file://" + percentEncodePath(path); }

}  // namespace lsp
