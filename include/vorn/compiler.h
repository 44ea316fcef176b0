// The vorn compiler as a library.
//
// One call compiles one script held in memory (or read through a callback) and gives back
// the module bytes, the listings asked for, the diagnostics as data and, for tools, an
// outline of the script. Nothing is taken from the command line, the current folder or the
// environment, and nothing is written anywhere unless the caller's sink writes it. The
// results are byte for byte those of the `vorn` and `vorn_d` commands, which are built on
// this library. docs/library.md is the guide; include/vorn/vorn.h is the same in C.
//
//     auto builtins = vorn::Builtins::Builder().add("wait", "v").add("choose", "...").build();
//     vorn::Request req;
//     req.source = scriptBytes;
//     req.name = "scene.src";
//     req.builtins = builtins;
//     req.options.lineRecords = true;
//     vorn::Result res = vorn::compile(req);
//     if (res.ok) save(res.module);
//     else for (auto& d : res.diagnostics) show(d.code, d.line, d.column, vorn::render(d, req.name));
//
// Threads. Every call of compile() works on state of its own: any number of compilations
// may run at once on different threads and give the same bytes as one at a time. A Builtins
// table is read-only once made and may be shared by any number of compilations on any
// threads (hold it through the shared_ptr). Sinks and readers passed in a Request are used
// only by that call, never concurrently.
//
// Depth. The compiler walks nested statements and expressions recursively; the nesting the
// language allows (bounded by the parser's stack of 10000 entries) needs more stack than a
// thread usually has. compile() therefore runs the work on a thread of its own with a large
// stack and waits for it; the caller needs no large stack. When no such thread can be had,
// the result is the diagnostic "out of memory". compileOnThisThread() does the same work on
// the calling thread instead, for callers that own their threads; it needs stackNeeded()
// bytes of stack free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/module.h"

namespace vorn {

// ---------------------------------------------------------------------------------------
// Options

// What the module and the listings look like: the compiler's option letters by name.
struct Options {
    bool treeListing = false;    // -t: the parse-tree listing
    bool codeListing = false;    // -d: the code listing
    bool lineRecords = false;    // -g: LINE instructions in the code
    bool bigEndian = false;      // -b: header words big-endian
    bool pascalStrings = false;  // -p: strings carry a 2-byte length instead of a NUL
    bool encode = false;         // -e: xor-chain encoded module

    // The options the runtime's loader expects, and all that `vorn` uses: big-endian
    // header words and strings with a 2-byte length.
    static Options restricted() {
        Options o;
        o.bigEndian = o.pascalStrings = true;
        return o;
    }
};

// The longest string a module with pascalStrings holds: its length is 2 bytes.
constexpr size_t kLongestPascalString = 65535;

// ---------------------------------------------------------------------------------------
// Diagnostics

enum class DiagnosticKind {
    Scanner,   // a token the scanner refuses: "string not closed", "embedded tag error", ...
    Syntax,    // the parser: "syntax error", "memory exhausted"
    Semantic,  // parse-time checks and code generation: "too many arguments", ...
    Builtins,  // the built-in table: "illegal parameter type", a reserved or duplicate name
    Link,      // "main() not found"
    Resource,  // "out of memory"
    File,      // not given by the library: for a caller's own readers and sinks
    Warning,   // something legal that is probably a mistake (asked for with Want::warnings)
};

// The warnings the compiler can give, by code:
//   unreachable         a statement after return, goto, break or continue in the same block
//   unused-label        a statement label that no goto, break or continue names
//   unused-function     a script function that nothing calls (main excepted)
//   constant-condition  an if, do-while or while whose condition is a constant (a while
//                       with a constant true condition, the usual endless loop, excepted)
//   empty-body          an if, else or while whose statement is the empty statement ";"
struct WarningInfo {
    const char* code;
    const char* summary;
};
extern const WarningInfo kWarnings[5];

enum class Severity { Error, Warning };

// A stretch of one line: 1-based line, 1-based byte columns, `end_column` exclusive. Tools
// that count characters or UTF-16 units convert the byte columns with the script's text.
struct Range {
    int32_t line = 0;
    int32_t column = 0;
    int32_t end_column = 0;
};

// An edit that resolves a diagnostic: replace the bytes of `range` (empty: insert at its
// column) with `replacement`.
struct Fix {
    Range range;
    std::string replacement;
};

// Something said about another place, such as where a name was first declared.
struct Note {
    Range range;
    std::string message;
};

struct Diagnostic {
    Severity severity = Severity::Error;
    DiagnosticKind kind = DiagnosticKind::Syntax;
    std::string code;     // stable, one of diagnosticCodes(): "string-not-closed", "unreachable"
    std::vector<std::string> args;  // the arguments of the code's format, as raw bytes: the
                                    // token (Scanner, Syntax) or the name the message quotes
    int32_t line = 0;        // 1-based; 0 when the message has no line
    int32_t column = 0;      // 1-based byte column within the line; 0 where unknown
    int32_t end_column = 0;  // where the quoted token or name ends on the line (exclusive);
                             // equal to column where the extent is unknown, 0 with column 0
    std::string message;     // the code's format with its arguments: "string not closed"
    std::vector<Note> notes;
    std::vector<Fix> fixes;  // the fixes that are certain; often none
    // Where tools show it: what is wrong, which is not always where line and column (the
    // command line's) point. A duplicate case value is found at the statement after the
    // second `case`, and shown at that `case`; a missing ';' is found at the next token, and
    // shown right after the token it should follow (an empty range). The library fills it
    // for its diagnostics; toolRange() reads it for any diagnostic.
    Range at;
    // What a syntax error expected, when a missing token explains it: "expected ';' after
    // the statement", "expected ')'". Empty otherwise; the message itself stays as it is.
    std::string explanation;

    // `at`, or line, column and end_column when `at` was not filled.
    Range toolRange() const { return at.line > 0 ? at : Range{line, column, end_column}; }
};

// The table of every diagnostic the library gives. A format is the message with {N}
// standing for argument N as it is and {N:shown} for argument N with control bytes
// escaped as an error line shows them (\n, \t, \xHH).
struct DiagnosticCode {
    const char* code;
    DiagnosticKind kind;
    Severity severity;
    const char* format;
};
struct DiagnosticTable {
    const DiagnosticCode* first;
    size_t count;
    const DiagnosticCode* begin() const { return first; }
    const DiagnosticCode* end() const { return first + count; }
    size_t size() const { return count; }
    const DiagnosticCode& operator[](size_t i) const { return first[i]; }
};
DiagnosticTable diagnosticCodes();

// The line the command line prints for `d` (without the newline): "<scriptName>: " and
// then, by kind, "<line> <message> \"<token shown>\"" (Scanner, Syntax), "<line>: <message>"
// (Semantic, Warning) or the message alone.
std::string render(const Diagnostic& d, std::string_view scriptName);

// ---------------------------------------------------------------------------------------
// Built-in functions

struct Request;
struct Result;

// The runtime's built-in functions: each a name and a parameter shape ("-" none, "..." any
// number, else one 'v' (by value) or 'r' (by reference) per parameter), numbered from 0 in
// order. Made from the text of a bltin.def file or with a Builder.
class Builtins {
public:
    enum class Params { None, Variadic, List };
    struct Function {
        std::string name;
        int32_t number = 0;
        Params params = Params::None;
        std::string shape;   // the parameter word as written ("vr", "...", "-"), "" if none
        int32_t line = 0;    // where the name stands in the file, 1-based
        int32_t column = 0;
    };

    // Pairs of tokens, a name and its parameter word, in file order; a name "-" uses up a
    // number. Read exactly as the command line reads bltin.def. Never null: a table whose
    // text has an error is empty (and compiles as one), and error() says why, with the
    // line and column in the text.
    static std::shared_ptr<const Builtins> fromText(std::string_view text);

    // Functions added one by one, numbered in the order they are added:
    //     auto table = vorn::Builtins::Builder().add("wait", "v").skip().add("say", "vr").build();
    // build() applies the checks of bltin.def ("illegal parameter type", a reserved or
    // duplicate name) and also refuses a name that a bltin.def could not hold (empty, "-",
    // or with a blank, tab, line end or NUL: "invalid-builtin-name"); the table it gives
    // is then empty and error() says which (its line is 0, its column the function's
    // number + 1).
    class Builder {
    public:
        Builder& add(std::string name, std::string shape = "-");
        Builder& skip();  // uses up a number, as a name "-" does in bltin.def
        std::shared_ptr<const Builtins> build() const;

    private:
        struct Entry {
            std::string name, shape;
            bool placeholder = false;
        };
        std::vector<Entry> entries_;
    };

    bool ok() const { return !error_; }
    const std::optional<Diagnostic>& error() const { return error_; }
    const std::vector<Function>& functions() const { return functions_; }
    const Function* find(std::string_view name) const;

    struct Index;  // the name lookup

    Builtins();
    ~Builtins();

private:
    friend struct BuiltinsAccess;
    std::vector<Function> functions_;
    std::optional<Diagnostic> error_;
    std::unique_ptr<Index> index_;
};

// ---------------------------------------------------------------------------------------
// Streaming inputs and outputs (optional)

// Reads the source piece by piece, for sources too large to hold twice. Returns the number
// of bytes put in buf (0 at the end). May throw: the exception leaves compile() as it is.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    virtual size_t read(char* buf, size_t capacity) = 0;
};

// A listing written as it is made. The parse-tree listing hands each line's indentation
// (blanks) apart from its text; the code listing hands whole lines. Text may hold any byte.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void indent(int blanks) = 0;
    virtual void write(std::string_view text) = 0;
};

// The plain module as it is written: the six header words, then the code and the strings in
// pieces, then the string area's offset written again at byte 16. A caller that wants the
// finished module from a stream stores the CRC and applies the encoding (see below).
class ModuleSink {
public:
    virtual ~ModuleSink() = default;
    virtual void word(int32_t value) = 0;  // in the module's byte order (see bigEndian)
    virtual void bytes(const void* data, size_t len) = 0;
    virtual void patchWord(size_t offset, int32_t value) = 0;
    bool bigEndian = false;                // set by the compiler before the first word
};

// Where a compilation's outputs go when they are streamed. Each begin/end pair is called at
// most once, in this order, and only for what the options ask for: the parse-tree listing
// (once the whole script is parsed, before errors of later passes are known), the code
// listing (after linking), the module (last). A listing whose end was reached is complete
// even if the compilation fails later, as the command line leaves it. Any method may throw;
// the exception leaves compile() as it is, and no later output is begun.
class Outputs {
public:
    virtual ~Outputs() = default;
    virtual TextSink& beginTreeListing() = 0;
    virtual void endTreeListing() = 0;
    virtual TextSink& beginCodeListing() = 0;
    virtual void endCodeListing() = 0;
    virtual ModuleSink& beginModule() = 0;
    virtual void endModule() = 0;
};

// The finishing steps of a module written through a ModuleSink are storeModuleCrc and,
// with Options::encode, encodeModule (vorn/module.h).

// ---------------------------------------------------------------------------------------
// What tools need to know about a script

struct Position {
    int32_t line = 0;    // 1-based
    int32_t column = 0;  // 1-based byte offset within the line
};

// Collected on request while compiling; complete for a script that parses, partial (up to
// the error) for one that does not. Functions are numbered in source order; every other
// record names the function it stands in by that number.
struct Outline {
    struct Function {
        std::string name;
        Position name_at;     // the name in the definition
        Position body_begin;  // the body's opening brace
        Position body_end;    // the body's closing brace
    };
    struct Call {
        std::string callee;
        Position at;   // the callee's name
        int32_t function = 0;
        bool builtin = false;  // else a script function, or a name that is neither (an error)
        bool defined = false;  // a built-in or a function of the script
        int32_t arguments = 0;
    };
    struct Label {
        std::string name;
        Position at;
        int32_t function = 0;
    };
    enum class JumpKind { Goto, Break, Continue };
    struct LabelUse {  // a goto, break or continue that names a label
        std::string name;
        Position at;
        int32_t function = 0;
        JumpKind kind = JumpKind::Goto;
    };
    struct CaseValue {
        Position at;          // the position the compiler gives the case label
        int32_t function = 0;
        bool is_string = false;
        int32_t value = 0;    // an integer case
        std::string text;     // a string case, its bytes
    };
    struct Literal {  // one string literal token
        Position at;           // its opening quote
        std::string bytes;     // what it adds to the string pool (tags already control bytes)
        int32_t function = 0;  // -1 outside any function (only in scripts that do not parse)
    };
    struct Block {  // a pair of braces: a function body or a compound statement
        Position open, close;
    };
    // With Want::tokens: every token in source order, and every tag in a literal.
    enum class TokenKind { Keyword, Identifier, Number, Constant, String, Punctuation };
    struct Token {
        TokenKind kind = TokenKind::Punctuation;
        Position at;
        int32_t length = 0;  // in bytes, within its line
    };
    struct Tag {
        Position at;           // its opening brace
        int32_t length = 0;    // through its closing brace
        std::string name;
        std::string bytes;     // the control bytes it becomes
    };

    std::vector<Function> functions;
    std::vector<Call> calls;
    std::vector<Label> labels;
    std::vector<LabelUse> label_uses;
    std::vector<CaseValue> cases;
    std::vector<Literal> literals;
    std::vector<Block> blocks;  // in the order they close
    std::vector<Token> tokens;
    std::vector<Tag> tags;
};

// One string value as the code uses it: each string constant the compiler emits an
// instruction for, after folding (so "a" "b" and "a" + "b" are one unit). A text that
// occurs twice is two units; the module stores it once.
struct StringUnit {
    std::string text;      // its bytes as the module holds them (tags already control bytes)
    Position at;           // the opening quote of its first literal
    int32_t function = 0;  // the function it stands in, numbered in source order
    std::string function_name;
    // What takes the value: an argument of a call (of a built-in or a script function), a
    // value that print or println shows, a case label, a returned value, or something else
    // (an operand of an operator the compiler does not fold, a condition).
    enum class Use { Argument, Print, Case, Return, Other };
    Use use = Use::Other;
    std::string taker;     // Argument: the callee's name; Print: "print" or "println"
    bool builtin = false;  // Argument: the callee is a built-in
    int32_t argument = -1; // Argument, Print: which one, from 0
    Position taker_at;     // Argument, Print: the callee's name or the keyword
};

// ---------------------------------------------------------------------------------------
// Compiling

// What a compilation gives besides its diagnostics. Each costs time only when asked for.
struct Want {
    bool module = true;      // the module (false: check only; listings are still made)
    // The command line stops at the first error the passes meet. With allErrors, every error
    // of the script once, in source order (by toolRange()): after a syntax error, parsing
    // goes on from the next statement or function, and what that recovery may have made up
    // (a label, a loop or a function it had to skip) is not reported. A scanner error still
    // ends the script there.
    bool allErrors = false;
    bool outline = false;    // Result::outline
    bool tokens = false;     // the outline's tokens and tags; implies outline
    bool warnings = false;   // Result::warnings (for a script that parses as far as it does)
    bool strings = false;    // Result::strings; implied by Request::string_texts
};

struct Request {
    // The script: its bytes as the file holds them (CR LF line ends read as LF, as the
    // command line reads a source), or a reader when `reader` is set.
    std::string_view source;
    SourceReader* reader = nullptr;
    std::string name;  // the script's name in messages ("<name>: <message>")

    Options options;
    Want want;
    std::shared_ptr<const Builtins> builtins;  // required; an empty table has no built-ins

    // Texts that replace those of the string units (a translation): element i, when set,
    // is the text of unit i (in the order of Result::strings) as the module will hold it.
    // Only string constants change: the same instructions, with operands that point at
    // the new texts. A text the module cannot hold (too long for a 2-byte length) is the
    // usual error at the unit's line. Units beyond the end of the list keep their text.
    std::vector<std::optional<std::string>> string_texts;

    // When set, outputs are streamed to it instead of being kept in the Result.
    Outputs* outputs = nullptr;
};

struct Result {
    bool ok = false;
    std::vector<uint8_t> module;  // the finished module (CRC stored, encoded with encode)
    std::string tree_listing;     // with treeListing, once made (also when a later pass failed)
    std::string code_listing;     // with codeListing, once made
    std::vector<Diagnostic> diagnostics;  // empty when ok; the first is the command line's
                                          // (with allErrors, every error in source order)
    std::vector<Diagnostic> warnings;     // when asked for, in source order; never an error
    Outline outline;
    std::vector<StringUnit> strings;  // with Want::strings (or string_texts), in source order
};

// Compiles on a thread of the library's own with a large stack (see "Depth" above).
Result compile(const Request& request);

// Compiles on the calling thread, which must have stackNeeded() bytes of stack free
// (a script nested less deeply needs less; one nested as deep as the parser allows, with
// less stack than that, overflows the stack and ends the process). For an engine that
// runs compilations on worker threads of its own, made with that stack size.
Result compileOnThisThread(const Request& request);

// The stack compileOnThisThread needs for the deepest nesting: 8 MiB, or more in builds
// with the address sanitizer, whose frames are larger.
size_t stackNeeded();

// The bytes that `body` stands for between the quotes of a string literal, read exactly as
// the compiler reads a literal in a script: escapes, tags and double-byte characters. On
// failure (a broken or unknown tag, a quote or line end in the body) `error` holds the
// diagnostic the compiler would give, its column counted from the first byte of the body.
struct LiteralBytes {
    bool ok = false;
    std::string bytes;
    std::optional<Diagnostic> error;
};
LiteralBytes readLiteral(std::string_view body);

// The compiler's version text, as `vorn -V` prints it after "vorn ".
const char* compilerVersion();

}  // namespace vorn
