// The vorn compiler as a library.
//
// One call compiles one script held in memory (or read through a callback) and gives back
// the module bytes, the listings asked for, the diagnostics as data and, for tools, an
// outline of the script. Nothing is taken from the command line, the current folder or the
// environment, and nothing is written anywhere unless the caller's sink writes it. The
// results are byte for byte those of the `vorn` and `vorn_d` commands, which are built on
// this library.
//
//     auto builtins = vorn::Builtins::fromText(bltinDefText);
//     if (!builtins->ok()) report(*builtins->error());
//     vorn::Request req;
//     req.source = scriptBytes;
//     req.name = "scene.src";
//     req.builtins = builtins;
//     req.mode = vorn::Mode::Full;
//     req.options = vorn::kLineRecords;
//     vorn::Result res = vorn::compile(req);
//     if (res.ok) save(res.module); else for (auto& d : res.diagnostics) show(d.printed);
//
// Threads. Every call of compile() works on state of its own: any number of compilations
// may run at once on different threads and give the same bytes as one at a time. A Builtins
// table is read-only once made and may be shared by any number of compilations on any
// threads (hold it through the shared_ptr). Sinks and readers passed in a Request are used
// only by that call, on a thread of the library's own (see below), never concurrently.
//
// Depth. The compiler walks nested statements and expressions recursively; the nesting the
// language allows (bounded by the parser's stack of 10000 entries) needs more stack than a
// thread usually has. compile() therefore runs the work on a thread of its own with a large
// stack and waits for it; the caller needs no large stack. When no such thread can be had,
// the result is the diagnostic "out of memory".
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
// Options and modes

// The compiler's option letters as flags.
enum Option : uint32_t {
    kTree = 0x01,           // -t: the parse-tree listing
    kDump = 0x02,           // -d: the code listing
    kLineRecords = 0x04,    // -g: LINE instructions in the code
    kBigEndian = 0x08,      // -b: header words big-endian
    kPascalStrings = 0x10,  // -p: strings carry a 2-byte length instead of a NUL
    kEncode = 0x20,         // -e: xor-chain encoded module
};

// The longest string a module with kPascalStrings holds: its length is 2 bytes.
constexpr size_t kLongestPascalString = 65535;

// Full mode is `vorn_d`: every option as given. Restricted mode is `vorn`: the options are
// always kBigEndian | kPascalStrings, whatever the request says.
enum class Mode { Full, Restricted };

// The options a compilation in `mode` uses for the requested ones.
uint32_t effectiveOptions(Mode mode, uint32_t requested);

// ---------------------------------------------------------------------------------------
// Diagnostics

enum class DiagnosticKind {
    Scanner,   // a token the scanner refuses: "string not closed", "embedded tag error", ...
    Syntax,    // the parser: "syntax error", "memory exhausted"
    Semantic,  // parse-time checks and code generation: "too many arguments", ...
    Builtins,  // the built-in table: "illegal parameter type", a reserved or duplicate name
    Link,      // "main() not found"
    Resource,  // "out of memory"
    File,      // a file that could not be read or written (the command line's own readers
               // and sinks report this way)
    Warning,   // something legal that is probably a mistake (asked for with Request::warnings)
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

struct Diagnostic {
    Severity severity = Severity::Error;
    DiagnosticKind kind = DiagnosticKind::Syntax;
    std::string code;    // a warning's short name ("unreachable", ...); empty for errors
    int32_t line = 0;    // 1-based; 0 when the message has no line
    int32_t column = 0;  // 1-based byte offset within the line; 0 where unknown
    std::string message;  // the message alone: "string not closed"
    std::string token;    // the token the message quotes, as its raw bytes (Scanner, Syntax),
                          // or the name it quotes (Semantic, Builtins); else empty
    std::string text;     // the message as the command line prints it after "<name>: ",
                          // e.g. "2 string not closed \"\\n\"" or "3: too many arguments"
    std::string printed;  // the whole line the command line prints, without the newline:
                          // "<name>: " + text
};

// ---------------------------------------------------------------------------------------
// Built-in functions

struct Request;
struct Result;

// The runtime's built-in functions, from the text of a bltin.def file: pairs of tokens, a
// name and its parameter word ("-" none, "..." any number, else one 'v' (by value) or 'r'
// (by reference) per parameter), numbered from 0 in file order; a name "-" uses up a number.
// Read exactly as the command line reads bltin.def.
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

    // Never null. A table whose text has an error is empty (and compiles as one), and
    // error() says why; its `printed` is the text alone, which the command line prints
    // after the script's name.
    static std::shared_ptr<const Builtins> fromText(std::string_view text);

    bool ok() const { return !error_; }
    const std::optional<Diagnostic>& error() const { return error_; }
    const std::vector<Function>& functions() const { return functions_; }
    const Function* find(std::string_view name) const;

    struct Index;  // the name lookup

    Builtins();
    ~Builtins();

private:
    friend Result compile(const Request&);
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
// under kEncode, encodeModule (vorn/module.h).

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
    // With Request::tokens: every token in source order, and every tag in a literal.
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

struct Request {
    // The script: its bytes as the file holds them (CR LF line ends read as LF, as the
    // command line reads a source), or a reader when `reader` is set.
    std::string_view source;
    SourceReader* reader = nullptr;
    std::string name;  // the script's name in messages ("<name>: <message>")

    Mode mode = Mode::Full;
    uint32_t options = 0;  // Option flags
    std::shared_ptr<const Builtins> builtins;  // required; an empty table has no built-ins

    // The command line stops at the first error the passes meet. With allErrors, a script
    // that parses gets the first error of every function whose declaration or code
    // generation fails (and the script-wide ones), in source order.
    bool allErrors = false;
    bool outline = false;   // fill Result::outline
    bool tokens = false;    // with the outline: its tokens and tags too
    bool warnings = false;  // fill Result::warnings
    bool module = true;     // build the module (false: check only)
    bool strings = false;   // fill Result::strings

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
    std::vector<uint8_t> module;  // the finished module (CRC stored, encoded under kEncode)
    std::string tree_listing;     // with kTree, once made (also when a later pass failed)
    std::string code_listing;     // with kDump, once made
    std::vector<Diagnostic> diagnostics;  // empty when ok; the first is the command line's
    std::vector<Diagnostic> warnings;     // when asked for, in source order; never an error
    Outline outline;
    std::vector<StringUnit> strings;  // with Request::strings (or string_texts), in source order
};

Result compile(const Request& request);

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
