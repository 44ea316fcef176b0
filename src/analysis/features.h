// The language features, each answering one question about a document's latest analysis.
// Positions in and out are an editor's; the analysis maps them to the compiler's.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace analysis {

// An answer, or why there is none to give (a rename the script cannot take).
template <typename T>
struct Answer {
    std::optional<T> value;
    std::string refusal;  // when there is no value
    static Answer refused(std::string why) { return {std::nullopt, std::move(why)}; }
};

enum class CompletionKind { Function, Keyword, Constant, Tag, Label };
struct Completion {
    std::string label;
    CompletionKind kind = CompletionKind::Function;
    std::string detail;
    std::string documentation;
};

struct Hover {
    std::string markdown;
    Range range;
};

struct Signature {
    struct Parameter {
        std::string label, documentation;
    };
    std::string label, documentation;
    std::vector<Parameter> parameters;
    int activeParameter = 0;
};

// A place in the document analysed (no path) or in another file (its bltin.def).
struct Location {
    std::string path;
    Range range;
};

struct RenameTarget {
    Range range;
    std::string placeholder;
};
struct TextEdit {
    Range range;
    std::string newText;
};

// A fix of a diagnostic the document shows, as an editor offers it.
struct CodeAction {
    std::string title;
    std::vector<TextEdit> edits;  // made together
    size_t diagnostic = 0;        // the one it fixes, in Analysis::diagnostics
    bool preferred = false;       // the only fix of its diagnostic: certain
};

enum class SymbolKind { Function, Label };
struct Symbol {
    std::string name;
    SymbolKind kind = SymbolKind::Function;
    std::string detail;
    Range range;           // the whole of it (a function: its name to its closing brace)
    Range selectionRange;  // its name
    std::vector<Symbol> children;
};

struct Fold {
    int startLine = 0, endLine = 0;
    bool comment = false;
};

// What a semantic token is; kTokenTypeNames and kTokenModifierNames name them in order.
enum class TokenType { Keyword, Function, Variable, Number, String, Macro, Label, EnumMember };
enum TokenModifier : unsigned { kDeclaration = 1, kDefaultLibrary = 2 };
extern const std::vector<std::string> kTokenTypeNames;
extern const std::vector<std::string> kTokenModifierNames;
struct Token {
    Pos start;
    int length = 0;  // in UTF-16 units, within the line
    TokenType type = TokenType::Variable;
    unsigned modifiers = 0;
};

std::vector<Completion> completion(const Analysis& a, Pos at);
std::optional<Hover> hover(const Analysis& a, Pos at);
std::optional<Signature> signatureHelp(const Analysis& a, Pos at);
std::optional<Location> definition(const Analysis& a, Pos at);
// None when no name is there.
std::optional<std::vector<Location>> references(const Analysis& a, Pos at, bool withDeclaration);
Answer<RenameTarget> prepareRename(const Analysis& a, Pos at);
// The edits, all in the document analysed.
Answer<std::vector<TextEdit>> rename(const Analysis& a, Pos at, const std::string& newName);
// The fixes of the diagnostics whose ranges meet `range`, in the order of the diagnostics.
std::vector<CodeAction> codeActions(const Analysis& a, Range range);
std::vector<Symbol> documentSymbols(const Analysis& a);
// The script functions whose names contain `query` (case-insensitive).
std::vector<Symbol> workspaceSymbols(const Analysis& a, const std::string& query);
std::vector<Fold> foldingRanges(const Analysis& a);
// In document order, none overlapping.
std::vector<Token> semanticTokens(const Analysis& a);

}  // namespace analysis
