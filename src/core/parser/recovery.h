// Checking every error (vorn::Want::allErrors): the parser records each error and goes on,
// resynchronised by the grammar's error rules (parser.y). What it records, what recovering
// may have thrown away, and the tokens it is handed meanwhile.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "ground/error.h"
#include "parser/tree.h"

struct ParseRecovery {
    // The errors met while parsing, in the order met: syntax errors and the builders' checks.
    std::vector<LExcept> errors;
    // Names in what recovering threw away (skipped tokens, half-built constructs), and names
    // of functions whose definitions the parser could not place: a function or label of
    // such a name may exist, so its absence is not reported.
    std::unordered_set<std::string> lostNames;
    // Where the function being parsed first lost something to recovering (line 0: it did
    // not); read, and cleared, as the function is reduced.
    TreePlace damage{0, 0};
    // An error the parser cannot go on past (a scanner error, its stack full) ended the parse
    // early: what follows is unknown.
    bool cutShort = false;

    // The tokens handed to the parser (parser.y).
    struct Handed {
        int kind = 0;
        TreePlace start{0, 0}, end{0, 0};  // end: just after the token
        const Ident* ident = nullptr;
        bool fromText = true;              // not made up by the recovery
        bool replayed = false;             // handed out a second time
        bool closes = false;               // a '}' that closes a brace the text opened
    };
    Handed last;                 // the token handed out last (the parser's lookahead at an error)
    Handed recent[5];            // the latest tokens of the text, the newest last
    std::deque<Handed> pending;  // tokens to hand out before reading on
    int32_t openBraces = 0;      // '{' of the text not yet closed by its '}'
    int32_t explainedBraces = 0; // of those, the ones an error already said are missing
    bool ended = false;          // the text has been read to its end
    bool endReported = false;    // an error at the end of the text has been recorded
    // A missing token the last error report found: taken as read by the error rule that
    // stands for it, which goes on exactly as if the token had been there.
    int insertion = 0;
    bool confident = false;      // the token that follows starts a new line: report what follows
    bool trusted = false;        // the function's structure stands as read with the token
    // An error rule took a token as read that the report did not find missing: the rest of
    // the statement is skipped, to its ';' or to a brace.
    bool skipping = false;
    // After an error, until the statement it broke ends (a ';' or a brace of the text): a
    // further error there is taken as part of it, not reported.
    bool quiet = false;
    bool quietEnds = false;      // the statement has ended: quiet no more from the next token on
    TreePlace quietFrom{0, 0};   // the start of the statement the error broke
    TreePlace statementStart{0, 0};  // the first token after the last ';' or brace
    // Where functions stand whose broken header the parser skipped to a body: such a body
    // may be one the recovery made up out of other code.
    std::vector<TreePlace> recoveredHeaders;
    int32_t errorsInFunction = 0;  // errors recorded since the last function was reduced
    // Between functions, after an error there, after a header skipped to a body or after a
    // function with errors: what follows up to the next function (its body, or a name at the
    // start of a line) is what those errors left over, not reported.
    bool betweenFunctions = false;
    TreePlace lastCase{0, 0};    // the case or default keyword handed out last
};
