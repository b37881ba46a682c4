#include "rules/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PlimPanel;
using namespace std::string_literals;

TEST(Text, TrimsUnicodeWhiteSpaceFromBothEnds)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  a b  ", "a b"},
        {"\u00a0\u2003a\u2028\u2029\u0085\u3000", "a"},
        {"\u200Ba\u200B", "\u200Ba\u200B"}, // zero-width space is not white space
        {"\xFF a \xFF", "\xFF a \xFF"},     // ill-formed bytes are kept and stop the trimming
        {" \xC2", "\xC2"},
        {"a\0 "s, "a\0"s},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Text::trimmed(text), expected);
    }
}

TEST(Text, TakesTheLastGraphemeClusters)
{
    EXPECT_EQ(Text::lastCharacters("abcdef", 3), "def");
    EXPECT_EQ(Text::lastCharacters("ab", 3), "ab");
    EXPECT_EQ(Text::lastCharacters("", 3), "");
    EXPECT_EQ(Text::lastCharacters("abc", 0), "");
    EXPECT_EQ(Text::lastCharacters("xe\u0301\u0302\U0001F1EB\U0001F1F7", 2),
              "e\u0301\u0302\U0001F1EB\U0001F1F7");
    EXPECT_EQ(Text::lastCharacters("a\r\nb", 2), "\r\nb");
    EXPECT_EQ(Text::lastCharacters("ab\xFF", 2), "b\uFFFD");
}

TEST(Text, LowerCasesFully)
{
    EXPECT_EQ(Text::lowercased("Com.Adobe.PHOTOSHOP"), "com.adobe.photoshop");
    EXPECT_EQ(Text::lowercased("\u212A\u00C9\u0130"), "k\u00e9i\u0307"); // Kelvin sign, É, dotted I
    EXPECT_EQ(Text::lowercased("I"), "i");                               // root locale, not Turkish
    EXPECT_EQ(Text::lowercased("\xFFX"), "\uFFFDx");
}

TEST(Text, KeysNamesAsAMacFileSystemComparesThem)
{
    const struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"CSXS/Manifest.XML", "csxs/manifest.xml", true},
        {"caf\u00e9.js", "cafe\u0301.js", true},    // NFC and NFD
        {"\u00c9t\u00e9", "e\u0301te\u0301", true}, // and case
        {"\u212b", "\u00e5", true},                 // the Angstrom sign is A with a ring
        {"Stra\u00dfe", "STRASSE", true},           // full case folding
        {"\ufb01le", "file", true},
        {"a\u0323\u0307", "a\u0307\u0323", true}, // combining marks in either order
        {"cafe.js", "caf\u00e9.js", false},
        {"\uff41", "a", false}, // a full-width letter is another name
        {"index.html", "index.htm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Text::caselessKey(c.a) == Text::caselessKey(c.b), c.same);
    }
    EXPECT_EQ(Text::caselessKey("CSXS/Manifest.xml"), "csxs/manifest.xml");
}

TEST(Text, ChecksAndDecodesUtf8)
{
    EXPECT_EQ(Text::validUtf8("caf\u00e9 \U0001F600"), "caf\u00e9 \U0001F600");
    EXPECT_EQ(Text::validUtf8(""), "");
    for (const std::string& bad : {"\xC3"s, "\xC0\xAF"s, "\xED\xA0\x80"s, "\xF4\x90\x80\x80"s, "a\xFF"s}) {
        EXPECT_EQ(Text::validUtf8(bad), std::nullopt);
    }
    EXPECT_EQ(Text::decodeUtf8("ok"), "ok");
    EXPECT_EQ(Text::decodeUtf8("a\xC3z"), "a\uFFFDz");
    EXPECT_EQ(Text::decodeUtf8("\xC0\xAF"), "\uFFFD\uFFFD");
    EXPECT_EQ(Text::decodeUtf8("\xE2\x82"), "\uFFFD");
    EXPECT_TRUE(Text::validUtf8(Text::decodeUtf8("\xF0\x9F\x98\xFF\xED\xA0\x80")));
}

TEST(Text, WritesOutWhatATerminalWouldObey)
{
    struct Case
    {
        std::string text;
        std::string kept;    // several lines of our own
        std::string escaped; // one piece of a line
    };
    const std::vector<Case> cases = {
        {"plain \u00b7 \u2019 \\e", "plain \u00b7 \u2019 \\e", "plain \u00b7 \u2019 \\e"},
        {"a\nb\tc", "a\nb\tc", "a\\nb\\tc"},
        {"1.0\r\x1b[2J\x07\x7f", "1.0\\r\\e[2J\\x07\\x7f", "1.0\\r\\e[2J\\x07\\x7f"},
        // C1 controls (CSI), the line and paragraph separators, bidirectional overrides.
        {"\xc2\x9b"
         "1A\u2028\u2029\u202e\u2066\u200f\u061c",
         "\\u009b1A\\u2028\\u2029\\u202e\\u2066\\u200f\\u061c",
         "\\u009b1A\\u2028\\u2029\\u202e\\u2066\\u200f\\u061c"},
        {"\xff\xc2", "\ufffd\ufffd", "\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text::escapedForTerminal(c.text, Text::LineBreaks::kept), c.kept);
        EXPECT_EQ(Text::escapedForTerminal(c.text, Text::LineBreaks::escaped), c.escaped);
    }
}
