// The tables of reserved words that tools use, held against the scanner: every entry reads
// as the scanner says, and every word the scanner's rules spell out is in a table.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "vorn/compiler.h"
#include "vorn/language.h"

namespace {

// Compiles the text with an empty builtin list and asks only for the token list, so each check
// sees how the scanner reads a word, with no module built.
vorn::Result compileOutline(const std::string& source) {
    vorn::Request req;
    req.source = source;
    req.name = "t.src";
    req.builtins = vorn::Builtins::fromText("");
    req.want.module = false;
    req.want.tokens = true;
    return vorn::compile(req);
}

// Reads the whole file as one string; a file that cannot be opened fails the calling test and
// yields whatever the stream gave, normally empty text.
std::string fileText(const char* path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Words, KeywordsAreKeywordsToTheScanner) {
    for (const vorn::KeywordDef& k : vorn::kKeywords) {
        SCOPED_TRACE(k.word);
        vorn::Result r = compileOutline(std::string(k.word));
        ASSERT_FALSE(r.outline.tokens.empty());
        // A keyword must come out as one Keyword token spanning the whole word, not as an
        // identifier or a shorter token.
        EXPECT_EQ(r.outline.tokens[0].kind, vorn::Outline::TokenKind::Keyword);
        EXPECT_EQ(r.outline.tokens[0].length, int32_t(std::string(k.word).size()));
    }
}

// A keyword is in the grammar when a rule names the token the scanner reads it as.
TEST(Words, AKeywordIsInTheGrammarExactlyWhenARuleTakesIt) {
    const std::string scanner = fileText(VORN_SCANNER_SOURCE), parser = fileText(VORN_PARSER_SOURCE);
    // The grammar's rules lie between the first two lines that hold only %%; the second search
    // starts one character past the first so it finds the closing one.
    size_t rulesStart = parser.find("\n%%\n");
    size_t rulesEnd = parser.find("\n%%\n", rulesStart + 1);
    ASSERT_NE(rulesEnd, std::string::npos);
    const std::string rules = parser.substr(rulesStart, rulesEnd - rulesStart);
    for (const vorn::KeywordDef& k : vorn::kKeywords) {
        SCOPED_TRACE(k.word);
        std::smatch m;
        // Takes the scanner line that starts with the quoted word and captures the first T_ name
        // on it, the token that rule returns.
        ASSERT_TRUE(std::regex_search(scanner, m, std::regex("\n\"" + std::string(k.word) + "\"[^\n]*(T_[A-Z]+)")));
        // The word boundaries keep a token name from matching inside a longer one that merely
        // begins with it.
        EXPECT_EQ(k.inGrammar, std::regex_search(rules, std::regex("\\b" + m[1].str() + "\\b"))) << m[1];
    }
}

TEST(Words, ConstantsHaveTheirValues) {
    for (const vorn::ConstantDef& c : vorn::kConstants) {
        SCOPED_TRACE(c.name);
        // Using the constant as a case label makes the compiler fold it to a value, which the
        // outline's case list records.
        vorn::Result r = compileOutline(std::string("main() { switch (1) { case ") + c.name + ": ; } }\n");
        ASSERT_TRUE(r.ok) << r.diagnostics[0].message;
        ASSERT_EQ(r.outline.cases.size(), 1u);
        EXPECT_EQ(r.outline.cases[0].value, c.value);
    }
}

TEST(Words, EveryWordTheScannerSpellsOutIsInATable) {
    const std::string s = fileText(VORN_SCANNER_SOURCE);
    std::set<std::string> known;
    for (const vorn::KeywordDef& k : vorn::kKeywords) known.insert(k.word);
    for (const vorn::ConstantDef& c : vorn::kConstants) known.insert(c.name);
    std::regex rule(R"(\n"([A-Za-z_][A-Za-z0-9_]*)\")");
    int words = 0;
    for (std::sregex_iterator it(s.begin(), s.end(), rule), end; it != end; ++it, ++words)
        EXPECT_TRUE(known.count((*it)[1])) << (*it)[1] << " is missing from vorn/language.h";
    // With every match found in the tables above, equal counts also mean each table entry has a
    // rule, provided the scanner spells no word twice.
    EXPECT_EQ(size_t(words), known.size());
}

}  // namespace
