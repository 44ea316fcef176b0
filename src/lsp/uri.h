// file: URIs and the paths they name.
#pragma once
#include <string>

namespace lsp {

// The path of a file: URI ("" for any other scheme, such as an unsaved document's).
std::string pathFromUri(const std::string& uri);
std::string uriFromPath(const std::string& path);

}  // namespace lsp
