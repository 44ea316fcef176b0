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

vorn::Result compileOutline(const std::string& source) {
    vorn::Request req;
    req.source = source;
    req.name = "t.src";
    req.builtins = vorn::Builtins::fromText("");
    req.want.module = false;
    req.want.tokens = true;
    return vorn::compile(req);
}

TEST(Words, KeywordsAreKeywordsToTheScanner) {
    for (const char* k : vorn::kKeywords) {
        SCOPED_TRACE(k);
        vorn::Result r = compileOutline(std::string(k));
        ASSERT_FALSE(r.outline.tokens.empty());
        EXPECT_EQ(r.outline.tokens[0].kind, vorn::Outline::TokenKind::Keyword);
        EXPECT_EQ(r.outline.tokens[0].length, int32_t(std::string(k).size()));
    }
}

TEST(Words, ConstantsHaveTheirValues) {
    for (const vorn::ConstantDef& c : vorn::kConstants) {
        SCOPED_TRACE(c.name);
        vorn::Result r = compileOutline(std::string("main() { switch (1) { case ") + c.name + ": ; } }\n");
        ASSERT_TRUE(r.ok) << r.diagnostics[0].message;
        ASSERT_EQ(r.outline.cases.size(), 1u);
        EXPECT_EQ(r.outline.cases[0].value, c.value);
    }
}

TEST(Words, EveryWordTheScannerSpellsOutIsInATable) {
    std::ifstream in(VORN_SCANNER_SOURCE);
    ASSERT_TRUE(in) << VORN_SCANNER_SOURCE;
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> known;
    for (const char* k : vorn::kKeywords) known.insert(k);
    for (const vorn::ConstantDef& c : vorn::kConstants) known.insert(c.name);
    std::regex rule(R"(\n"([A-Za-z_][A-Za-z0-9_]*)\")");
    std::string s = text.str();
    int words = 0;
    for (std::sregex_iterator it(s.begin(), s.end(), rule), end; it != end; ++it, ++words)
        EXPECT_TRUE(known.count((*it)[1])) << (*it)[1] << " is missing from vorn/language.h";
    EXPECT_EQ(size_t(words), known.size());
}

}  // namespace
