/* The scanner: source text to tokens. NORMAL is Flex's INITIAL condition; STRING, TRAIL
   and TAG are the inner modes of a string literal. Flex takes the longest match and,
   among equally long ones, the rule listed first. */

%option noyywrap nodefault nounput noinput never-interactive batch 8bit full
%option warn

%x STRING TRAIL TAG BLOCK_COMMENT LINE_COMMENT

%top{
// Each refill fills all the room the buffer has. When a token outgrows the buffer, the
// buffer doubles and the token so far is scanned again, so a token of any length costs
// time in proportion to its length, not to its square.
#define YY_BUF_SIZE (1 << 16)
#define YY_READ_BUF_SIZE (1 << 30)
#include <cstdint>
#include <cstring>
#include <string>
}

%{
#include "scanner/scanner.h"

#include "driver/diag.h"
#include "file/lfile.h"
#include "output/strpool.h"
#include "parser/tree.h"
#include "parser/parser.h"

int32_t LineNumber = 1;

namespace {

LFile* sourceFile = nullptr;
std::string literal;  // bytes of the string literal being collected
std::string tagBytes; // bytes of the tag being read; kept only if the tag closes correctly

enum TagState { EXPECT_NAME, EXPECT_PARAMS, COMPLETE };
TagState tagState = EXPECT_NAME;
int remaining = 0;    // parameters the tag still expects

struct TagDef {
    const char* name;
    int8_t count;     // -1: a single control byte without a length prefix
    uint8_t code;
};

const TagDef kTags[] = {
    {"nl", -1, 0x0A}, {"np", -1, 0x0B}, {"k", -1, 0x19}, {"kl", -1, 0x1A}, {"kp", -1, 0x1B},
    {"dc", 0, 0x01},  {"dh", 0, 0x02},  {"dw", 0, 0x03}, {"c", 1, 0x01},   {"h", 1, 0x02},
    {"w", 1, 0x03},   {"di", 1, 0x04},  {"ei", 1, 0x05}, {"ss", 1, 0x06},  {"c3", 3, 0x01},
    {"h3", 3, 0x02},  {"ps", 3, 0x03},
};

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

int integerToken(const char* text, size_t len) {
    uint32_t v;
    if (!convertNumber(text, len, &v)) syntaxError("invalid integer constant");
    yylval.ival = int32_t(v);
    return T_ICONST;
}

int constantToken(int32_t value) {
    yylval.ival = value;
    return T_ICONST;
}

void tagName(const char* text) {
    if (tagState != EXPECT_NAME) syntaxError("embedded tag error");
    for (const TagDef& t : kTags) {
        if (std::strcmp(t.name, text) != 0) continue;
        remaining = t.count;
        if (t.count >= 0) tagBytes += char(t.count + 1);
        tagBytes += char(t.code);
        tagState = t.count <= 0 ? COMPLETE : EXPECT_PARAMS;
        return;
    }
    syntaxError("embedded tag error");
}

void tagParameter(const char* text, size_t len) {
    if (tagState != EXPECT_PARAMS || remaining < 1) syntaxError("embedded tag error");
    uint32_t v;
    if (!convertNumber(text, len, &v)) syntaxError("invalid tag parameter");
    tagBytes += char(v & 0xFF);
    if (--remaining == 0) tagState = COMPLETE;
}

void nextLine() { LineNumber = int32_t(uint32_t(LineNumber) + 1); }

}  // namespace

#define YY_DECL int yylex()

#define YY_INPUT(buf, result, max_size) result = size_t(sourceFile->read(buf, max_size))
#define YY_FATAL_ERROR(msg) throwError(msg)
#define ECHO do {} while (0)
%}

%%

[ \t\r]+                    { /* white space */ }
\n                          { nextLine(); }
"/*"                        { BEGIN(BLOCK_COMMENT); }
"//"                        { BEGIN(LINE_COMMENT); }
\"                          { literal.clear(); BEGIN(STRING); }

"("                         { return T_LPAREN; }
")"                         { return T_RPAREN; }
"{"                         { return T_LBRACE; }
"}"                         { return T_RBRACE; }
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

"break"                     { return T_BREAK; }
"case"                      { return T_CASE; }
"continue"                  { return T_CONTINUE; }
"default"                   { return T_DEFAULT; }
"do"                        { return T_DO; }
"else"                      { return T_ELSE; }
"for"                       { return T_FOR; }
"goto"                      { return T_GOTO; }
"if"                        { return T_IF; }
"print"                     { return T_PRINT; }
"println"                   { return T_PRINTLN; }
"return"                    { return T_RETURN; }
"switch"                    { return T_SWITCH; }
"while"                     { return T_WHILE; }

"false"                     { return constantToken(0); }
"true"                      { return constantToken(1); }
"FALSE"                     { return constantToken(0); }
"TRUE"                      { return constantToken(1); }
"P_MARKER"                  { return constantToken(256); }
"P_TICK_TIME"               { return constantToken(258); }
"P_BGCOLOR"                 { return constantToken(259); }
"P_TEXT_AREA_X"             { return constantToken(260); }
"P_TEXT_AREA_Y"             { return constantToken(261); }
"P_TEXT_AREA_W"             { return constantToken(262); }
"P_TEXT_AREA_H"             { return constantToken(263); }
"P_TEXT_PITCH_H"            { return constantToken(264); }
"P_TEXT_STYLE"              { return constantToken(265); }
"P_TEXT_COLOR"              { return constantToken(266); }
"P_TEXT_COLOR_HEM"          { return constantToken(267); }
"P_TEXT_COLOR_FOCUS"        { return constantToken(268); }
"P_TEXT_COLOR_FOCUS_HEM"    { return constantToken(269); }
"P_TEXT_WAIT"               { return constantToken(270); }
"P_TEXT_WAIT_LONG"          { return constantToken(271); }

[A-Za-z_][A-Za-z0-9_]*      { yylval.ident = newIdent(yytext, yyleng, LineNumber); return T_IDENT; }

0[0-7]*                     { return integerToken(yytext, yyleng); }
0[xX][0-9A-Fa-f]+           { return integerToken(yytext, yyleng); }
0[xX]                       { yyless(1); return integerToken(yytext, yyleng); /* "0x" alone: 0, then x */ }
[1-9][0-9]*                 { return integerToken(yytext, yyleng); }

.                           { return int(static_cast<signed char>(yytext[0])); }

<BLOCK_COMMENT>"*/"         { BEGIN(INITIAL); }
<BLOCK_COMMENT>\n           { nextLine(); }
<BLOCK_COMMENT>[^*\n]+      { }
<BLOCK_COMMENT>"*"          { }

<LINE_COMMENT>\n            { nextLine(); BEGIN(INITIAL); }
<LINE_COMMENT>[^\n]+        { }

<STRING>\"                  {
                                yylval.str = internString(literal.data(), literal.size());
                                BEGIN(INITIAL);
                                return T_STRING;
                            }
<STRING>\\\\                { literal += '\\'; }
<STRING>\\\"                { literal += '"'; }
<STRING>\\n                 { literal += '\n'; }
<STRING>\n                  { syntaxError("string not closed"); }
<STRING>\\\{                { literal += '{'; }
<STRING>\\\}                { literal += '}'; }
<STRING>\{                  { tagBytes.clear(); tagState = EXPECT_NAME; BEGIN(TAG); }
<STRING>[\x81-\x9f\xe0-\xfc] { literal += yytext[0]; BEGIN(TRAIL); }
<STRING>[^\"\\\n{\x81-\x9f\xe0-\xfc]+ { literal.append(yytext, yyleng); }
<STRING>.                   { literal += yytext[0]; }

<TRAIL>\n                   { syntaxError("string not closed"); }
<TRAIL>.                    { literal += yytext[0]; BEGIN(STRING); }

<TAG>\}                     {
                                if (tagState == EXPECT_PARAMS) syntaxError("too few tag parameters");
                                if (tagState == COMPLETE) literal += tagBytes;
                                BEGIN(STRING);
                            }
<TAG>=                      { if (tagState != EXPECT_PARAMS) syntaxError("embedded tag error"); }
<TAG>,                      {
                                if (tagState != EXPECT_PARAMS || remaining <= 0)
                                    syntaxError("embedded tag error");
                            }
<TAG>[A-Za-z_][A-Za-z0-9_]* { tagName(yytext); }
<TAG>0[0-7]*                { tagParameter(yytext, yyleng); }
<TAG>0[xX][0-9A-Fa-f]+      { tagParameter(yytext, yyleng); }
<TAG>0[xX]                  { yyless(1); tagParameter(yytext, yyleng); }
<TAG>[1-9][0-9]*            { tagParameter(yytext, yyleng); }
<TAG>\"                     { syntaxError("embedded tag not closed"); }
<TAG>\n                     { syntaxError("embedded tag not closed"); }
<TAG>.                      { syntaxError("embedded tag error"); }

<*><<EOF>>                  { return T_END; }

%%

const char* currentLexeme() { return yytext ? yytext : ""; }

void scannerSetSource(LFile* file) { sourceFile = file; }
