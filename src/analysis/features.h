// The language features, each answering one request from a document's latest analysis.
// Positions in and out are the client's; the analysis maps them to the compiler's.
#pragma once
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "lsp/protocol.h"

namespace lsp {

// What the server announces in its capabilities.
json semanticTokensLegend();

json completion(const Analysis& a, Pos at);
json hover(const Analysis& a, Pos at);
json signatureHelp(const Analysis& a, Pos at);
json definition(const Analysis& a, const std::string& uri, Pos at);
json references(const Analysis& a, const std::string& uri, Pos at, bool withDeclaration);
json prepareRename(const Analysis& a, Pos at);             // RpcError when refused
json rename(const Analysis& a, const std::string& uri, Pos at, const std::string& newName);  // likewise
json documentSymbols(const Analysis& a);
json foldingRanges(const Analysis& a);
json semanticTokens(const Analysis& a);
// The script functions of the documents whose names contain `query` (case-insensitive).
void workspaceSymbols(const Analysis& a, const std::string& uri, const std::string& query, json& out);

}  // namespace lsp
