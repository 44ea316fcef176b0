/* The scanner: source text to tokens. NORMAL is Flex's INITIAL condition; STRING, TRAIL
   and TAG are the inner modes of a string literal. Flex takes the longest match and,
   among equally long ones, the rule listed first. Reentrant: all its state is its
   ScannerState (yyextra) and Flex's own per scanner. */

%option noyywrap nodefault nounput noinput never-interactive batch 8bit full
%option reentrant bison-bridge prefix="vorn" extra-type="ScannerState*"
%option noyyalloc noyyrealloc noyyfree
%option warn

%x STRING TRAIL TAG BLOCK_COMMENT LINE_COMMENT

%top{
// Each refill fills all the room the buffer has. When a token outgrows the buffer, the
// buffer doubles and the token so far is scanned again, so a token of any length costs
// time in proportion to its length, not to its square.
#define YY_BUF_SIZE (1 << 16)
#define YY_READ_BUF_SIZE (1 << 30)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
}

%{
#include "scanner/scanner.h"

#include "ground/error.h"
#include "ground/outline_recorder.h"
#include "output/strpool.h"
#include "parser/tree.h"
#include "parser/parser.h"
#include "vorn/language.h"

namespace {

enum TagState { EXPECT_NAME, EXPECT_PARAMS, COMPLETE };

[[noreturn]] void scanError(const ScannerState& C, DiagId id) { tokenErrorHere(C, id); }

// Unsigned 32-bit conversion in the base the prefix chooses, saturating at 4294967295.
// Returns false when it cannot take the whole text.
bool convertNumber(const char* text, size_t len, uint32_t* value) {
    size_t i = 0;
    uint32_t base = 10;
    if (len > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    for (; i < len; i++) {
        char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        else break;
        if (d >= base) break;
        v = v * base + d;
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu + uint64_t(1);  // keeps saturating without overflow
    }
    *value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
    return i == len;
}

int integerToken(const ScannerState& C, YYSTYPE* value, const char* text, size_t len) {
    uint32_t v;
    if (!convertNumber(text, len, &v)) scanError(C, DiagId::InvalidInteger);
    value->ival = int32_t(v);
    return T_ICONST;
}

// A keyword or brace with its position, for the statement it begins.
int placed(const ScannerState& C, YYSTYPE* value, int token) {
    value->pos = int64_t(C.line) << 32 | uint32_t(C.tokenColumn);
    return token;
}

int constantToken(YYSTYPE* value, int32_t constant) {
    value->ival = constant;
    return T_ICONST;
}

void tagName(ScannerState& C, const char* text) {
    if (C.tagState != EXPECT_NAME) scanError(C, DiagId::TagError);
    for (const vorn::TagDef& t : vorn::kTags) {
        if (std::strcmp(t.name, text) != 0) continue;
        C.tagName = t.name;
        C.tagRemaining = t.count;
        if (t.count >= 0) C.tagBytes += char(t.count + 1);
        C.tagBytes += char(t.code);
        C.tagState = t.count <= 0 ? COMPLETE : EXPECT_PARAMS;
        return;
    }
    scanError(C, DiagId::TagError);
}

void tagParameter(ScannerState& C, const char* text, size_t len) {
    if (C.tagState != EXPECT_PARAMS || C.tagRemaining < 1) scanError(C, DiagId::TagError);
    uint32_t v;
    if (!convertNumber(text, len, &v)) scanError(C, DiagId::InvalidTagParameter);
    C.tagBytes += char(v & 0xFF);
    if (--C.tagRemaining == 0) C.tagState = COMPLETE;
}

void nextLine(ScannerState& C) {
    C.line = int32_t(uint32_t(C.line) + 1);
    C.column = 1;
}

vorn::Position tokenAt(const ScannerState& C) { return {C.line, C.tokenColumn}; }

vorn::Outline::Tag tagRecord(const ScannerState& C) {
    return {{C.line, C.tagColumn}, C.column - C.tagColumn, C.tagName, C.tagBytes};
}

// Tokens as they are handed to the parser: what an editor colours.
vorn::Outline::Token tokenRecord(const ScannerState& C, int token) {
    using Kind = vorn::Outline::TokenKind;
    Kind kind = Kind::Punctuation;
    int32_t start = C.tokenColumn;
    if (token == T_IDENT) kind = Kind::Identifier;
    else if (token == T_STRING) kind = Kind::String, start = C.literalColumn;
    else if (token == T_ICONST) kind = scannerLexeme(C)[0] >= '0' && scannerLexeme(C)[0] <= '9' ? Kind::Number : Kind::Constant;
    else if (token >= T_CASE && token <= T_PRINTLN) kind = Kind::Keyword;
    return {kind, {C.line, start}, C.column - start};
}

}  // namespace

#define YY_INPUT(buf, result, max_size) result = yyextra->input.read(buf, size_t(max_size))
#define YY_FATAL_ERROR(msg) throwError(DiagId::ScannerFailure, msg)
#define ECHO do {} while (0)
// Every token's column, and where the next one starts. Line ends reset the column.
#define YY_USER_ACTION yyextra->tokenColumn = yyextra->column; yyextra->column += int32_t(yyleng);
%}

%%

%{
    ScannerState& C = *yyextra;
%}

[ \t\r]+                    { /* white space */ }
\n                          { nextLine(C); }
"/*"                        { BEGIN(BLOCK_COMMENT); }
"//"                        { BEGIN(LINE_COMMENT); }
\"                          { C.literal.clear(); C.literalColumn = C.tokenColumn; BEGIN(STRING); }

"("                         { return T_LPAREN; }
")"                         { return T_RPAREN; }
"{"                         { C.outline.openBrace(tokenAt(C)); return placed(C, yylval, T_LBRACE); }
"}"                         { C.outline.closeBrace(tokenAt(C)); return T_RBRACE; }
":"                         { return T_COLON; }
";"                         { return T_SEMI; }
","                         { return T_COMMA; }
"?"                         { return T_QUEST; }
"+"                         { return T_PLUS; }
"-"                         { return T_MINUS; }
"*"                         { return T_STAR; }
"/"                         { return T_SLASH; }
"%"                         { return T_PERCENT; }
"<<"                        { return T_SHL; }
">>"                        { return T_SHR; }
"&"                         { return T_AMP; }
"|"                         { return T_BAR; }
"^"                         { return T_CARET; }
"~"                         { return T_TILDE; }
"=="                        { return T_EQ; }
"!="                        { return T_NE; }
"<"                         { return T_LT; }
"<="                        { return T_LE; }
">"                         { return T_GT; }
">="                        { return T_GE; }
"!"                         { return T_BANG; }
"&&"                        { return T_ANDAND; }
"||"                        { return T_OROR; }

"break"                     { return placed(C, yylval, T_BREAK); }
"case"                      { return placed(C, yylval, T_CASE); }
"continue"                  { return placed(C, yylval, T_CONTINUE); }
"default"                   { return placed(C, yylval, T_DEFAULT); }
"do"                        { return placed(C, yylval, T_DO); }
"else"                      { return T_ELSE; }
"for"                       { return T_FOR; }
"goto"                      { return placed(C, yylval, T_GOTO); }
"if"                        { return placed(C, yylval, T_IF); }
"print"                     { return placed(C, yylval, T_PRINT); }
"println"                   { return placed(C, yylval, T_PRINTLN); }
"return"                    { return placed(C, yylval, T_RETURN); }
"switch"                    { return placed(C, yylval, T_SWITCH); }
"while"                     { return placed(C, yylval, T_WHILE); }

"false"                     { return constantToken(yylval, 0); }
"true"                      { return constantToken(yylval, 1); }
"FALSE"                     { return constantToken(yylval, 0); }
"TRUE"                      { return constantToken(yylval, 1); }
"P_MARKER"                  { return constantToken(yylval, 256); }
"P_TICK_TIME"               { return constantToken(yylval, 258); }
"P_BGCOLOR"                 { return constantToken(yylval, 259); }
"P_TEXT_AREA_X"             { return constantToken(yylval, 260); }
"P_TEXT_AREA_Y"             { return constantToken(yylval, 261); }
"P_TEXT_AREA_W"             { return constantToken(yylval, 262); }
"P_TEXT_AREA_H"             { return constantToken(yylval, 263); }
"P_TEXT_PITCH_H"            { return constantToken(yylval, 264); }
"P_TEXT_STYLE"              { return constantToken(yylval, 265); }
"P_TEXT_COLOR"              { return constantToken(yylval, 266); }
"P_TEXT_COLOR_HEM"          { return constantToken(yylval, 267); }
"P_TEXT_COLOR_FOCUS"        { return constantToken(yylval, 268); }
"P_TEXT_COLOR_FOCUS_HEM"    { return constantToken(yylval, 269); }
"P_TEXT_WAIT"               { return constantToken(yylval, 270); }
"P_TEXT_WAIT_LONG"          { return constantToken(yylval, 271); }

[A-Za-z_][A-Za-z0-9_]*      { yylval->ident = newIdent(C.records, yytext, yyleng, C.line, C.tokenColumn); return T_IDENT; }

0[0-7]*                     { return integerToken(C, yylval, yytext, yyleng); }
0[xX][0-9A-Fa-f]+           { return integerToken(C, yylval, yytext, yyleng); }
0[xX]                       { yyless(1); C.column = C.tokenColumn + 1; return integerToken(C, yylval, yytext, yyleng); /* "0x" alone: 0, then x */ }
[1-9][0-9]*                 { return integerToken(C, yylval, yytext, yyleng); }

.                           { return int(static_cast<signed char>(yytext[0])); }

<BLOCK_COMMENT>"*/"         { BEGIN(INITIAL); }
<BLOCK_COMMENT>\n           { nextLine(C); }
<BLOCK_COMMENT>[^*\n]+      { }
<BLOCK_COMMENT>"*"          { }

<LINE_COMMENT>\n            { nextLine(C); BEGIN(INITIAL); }
<LINE_COMMENT>[^\n]+        { }

<STRING>\"                  {
                                yylval->str = C.pool.intern(C.literal.data(), C.literal.size());
                                C.outline.literal({C.line, C.literalColumn}, C.literal);
                                BEGIN(INITIAL);
                                return T_STRING;
                            }
<STRING>\\\\                { C.literal += '\\'; }
<STRING>\\\"                { C.literal += '"'; }
<STRING>\\n                 { C.literal += '\n'; }
<STRING>\n                  { scanError(C, DiagId::StringNotClosed); }
<STRING>\\\{                { C.literal += '{'; }
<STRING>\\\}                { C.literal += '}'; }
<STRING>\{                  { C.tagBytes.clear(); C.tagState = EXPECT_NAME; C.tagColumn = C.tokenColumn; BEGIN(TAG); }
<STRING>[\x81-\x9f\xe0-\xfc] { C.literal += yytext[0]; BEGIN(TRAIL); }
<STRING>[^\"\\\n{\x81-\x9f\xe0-\xfc]+ { C.literal.append(yytext, yyleng); }
<STRING>.                   { C.literal += yytext[0]; }

<TRAIL>\n                   { scanError(C, DiagId::StringNotClosed); }
<TRAIL>.                    { C.literal += yytext[0]; BEGIN(STRING); }

<TAG>\}                     {
                                if (C.tagState == EXPECT_PARAMS) scanError(C, DiagId::TooFewTagParameters);
                                if (C.tagState == COMPLETE) {
                                    C.literal += C.tagBytes;
                                    C.outline.tag([&] { return tagRecord(C); });
                                }
                                BEGIN(STRING);
                            }
<TAG>=                      { if (C.tagState != EXPECT_PARAMS) scanError(C, DiagId::TagError); }
<TAG>,                      {
                                if (C.tagState != EXPECT_PARAMS || C.tagRemaining <= 0)
                                    scanError(C, DiagId::TagError);
                            }
<TAG>[A-Za-z_][A-Za-z0-9_]* { tagName(C, yytext); }
<TAG>0[0-7]*                { tagParameter(C, yytext, yyleng); }
<TAG>0[xX][0-9A-Fa-f]+      { tagParameter(C, yytext, yyleng); }
<TAG>0[xX]                  { yyless(1); C.column = C.tokenColumn + 1; tagParameter(C, yytext, yyleng); }
<TAG>[1-9][0-9]*            { tagParameter(C, yytext, yyleng); }
<TAG>\"                     { scanError(C, DiagId::TagNotClosed); }
<TAG>\n                     { scanError(C, DiagId::TagNotClosed); }
<TAG>.                      { scanError(C, DiagId::TagError); }

<*><<EOF>>                  { C.tokenColumn = C.column; return T_END; }

%%

// Flex's allocation, through operator new so that exhaustion is the usual bad_alloc.
void* vornalloc(size_t size, yyscan_t) {
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* vornrealloc(void* p, size_t size, yyscan_t) {
    void* q = std::realloc(p, size);
    if (!q) throw std::bad_alloc();
    return q;
}

void vornfree(void* p, yyscan_t) { std::free(p); }

void scannerOpen(ScannerState& C) {
    yyscan_t scanner;
    if (vornlex_init_extra(&C, &scanner) != 0) throw std::bad_alloc();
    C.flex = scanner;
}

ScannerState::~ScannerState() {
    if (flex) vornlex_destroy(static_cast<yyscan_t>(flex));
}

int scannerNext(YYSTYPE* value, ScannerState& C) {
    int token = vornlex(value, static_cast<yyscan_t>(C.flex));
    if (token != T_END) C.outline.token([&] { return tokenRecord(C, token); });
    // Where a run of adjacent literals (one string constant) starts.
    if (token == T_STRING && C.previousToken != T_STRING) {
        C.stringRunLine = C.line;
        C.stringRunColumn = C.literalColumn;
    }
    C.previousToken = token;
    return token;
}

std::string scanOneLiteral(ScannerState& C) {
    scannerOpen(C);
    YYSTYPE value;
    int token = scannerNext(&value, C);
    std::string bytes;
    if (token == T_STRING) {
        bytes.assign(value.str->text, value.str->len);
        token = scannerNext(&value, C);
    }
    if (token != T_END) tokenErrorHere(C, DiagId::StringNotClosed);
    return bytes;
}

const char* scannerLexeme(const ScannerState& C) {
    const char* text = C.flex ? vornget_text(static_cast<yyscan_t>(C.flex)) : nullptr;
    return text ? text : "";
}

LExcept errorHere(const ScannerState& C, DiagId id) { return makeTokenError(id, C.line, C.tokenColumn, scannerLexeme(C)); }

void tokenErrorHere(const ScannerState& C, DiagId id) { throw errorHere(C, id); }

void parserError(const ScannerState& C, const char* msg) {
    tokenErrorHere(C, std::strcmp(msg, "memory exhausted") == 0 ? DiagId::ParserStackExhausted : DiagId::SyntaxError);
}

size_t SourceInput::fill(char* buf, size_t capacity) {
    size_t n = 0;
    if (ahead_ >= 0 && capacity > 0) {
        buf[n++] = char(ahead_);
        ahead_ = -1;
    }
    if (reader_) {
        while (n < capacity) {
            size_t got = reader_->read(buf + n, capacity - n);
            if (got == 0) break;
            n += got;
        }
    } else {
        size_t take = bytes_.size() - pos_ < capacity - n ? bytes_.size() - pos_ : capacity - n;
        std::memcpy(buf + n, bytes_.data() + pos_, take);
        pos_ += take;
        n += take;
    }
    return n;
}

size_t SourceInput::read(char* buf, size_t capacity) {
    size_t n = fill(buf, capacity);
    // Collapse every CR LF pair to LF; a CR at the end of the block looks one byte ahead.
    char* cr = n ? static_cast<char*>(std::memchr(buf, '\r', n)) : nullptr;
    if (!cr) return n;
    size_t w = size_t(cr - buf);
    for (size_t r = w; r < n; r++) {
        char c = buf[r];
        if (c == '\r') {
            if (r + 1 < n) {
                if (buf[r + 1] == '\n') continue;
            } else {
                char next;
                if (fill(&next, 1) == 1) {
                    if (next == '\n') c = '\n';
                    else ahead_ = static_cast<unsigned char>(next);
                }
            }
        }
        buf[w++] = c;
    }
    return w;
}
