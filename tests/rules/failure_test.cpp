#include "rules/failure.h"

#include "rules/presentation.h"
#include "rules/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace PlimPanel;

TEST(Failure, OfACommandKeepsItsTrimmedErrorTextOrItsStatus)
{
    struct Case
    {
        std::string name;
        std::int32_t status;
        std::string errorText;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"empty error text", 1, "", Failure::other("error 1")},
        {"white space only", 1, "  \n \r\n\t ", Failure::other("error 1")},
        {"white space only, negative status", -9, "\n", Failure::other("error -9")},
        {"detail is trimmed", 2, "\n  rm: denied \n", Failure::other("rm: denied")},
        {"the text is never read for a status", 1, "mv: failed (5)", Failure::other("mv: failed (5)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandFailure(c.status, c.errorText), c.expected) << c.name;
    }
}

TEST(Failure, DetailKeepsTheLastTwoHundredCharacters)
{
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(commandFailure(1, text), Failure::other(text.substr(300)));

    std::string exact(200, 'x');
    EXPECT_EQ(commandFailure(1, " " + exact + "\n"), Failure::other(exact));
}

TEST(Failure, DetailCountsCharactersAsTheUserSeesThem)
{
    // e with two combining marks, a flag of two regional indicators, a family joined by ZWJ, CR LF:
    // each one character.
    const std::vector<std::string> characters = {"e\u0301\u0323", "\U0001F1EB\U0001F1F7",
                                                 "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u00e9",
                                                 "\r\n"};
    for (const auto& character : characters) {
        std::string text = "head";
        std::string tail;
        for (int i = 0; i < 199; ++i) {
            tail += character;
        }
        tail += "z";
        text += tail;
        const Failure f = commandFailure(1, text);
        ASSERT_EQ(f.outcome(), Outcome::failed);
        EXPECT_EQ(f.detail(), tail);
    }
}

TEST(Failure, DetailIsValidUtf8ForAnyBytes)
{
    const std::string bytes = "chown: \xFF\xFE bad \xC3 name \xE2\x82";
    const Failure f = commandFailure(1, bytes);
    ASSERT_EQ(f.outcome(), Outcome::failed);
    const std::string& detail = f.detail();
    EXPECT_TRUE(Text::validUtf8(detail));
    EXPECT_EQ(detail, "chown: \uFFFD\uFFFD bad \uFFFD name \uFFFD");
}

TEST(Failure, EqualsByCaseAndDetail)
{
    EXPECT_EQ(Failure::other("a"), Failure::other("a"));
    EXPECT_NE(Failure::other("a"), Failure::other("b"));
    EXPECT_NE(Failure::other(""), Failure::cancelled());
    EXPECT_NE(Failure::swapFailed(), Failure::notOurs());
    EXPECT_EQ(Failure::badBundle(), Failure::badBundle());
}

TEST(Failure, IsThrownAndCaughtAsAnException)
{
    try {
        throw commandFailure(1, "tar: broken");
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("tar: broken"), std::string::npos);
        const auto* thrown = dynamic_cast<const Failure*>(&error);
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(*thrown, Failure::other("tar: broken"));
    }
    const Failure copy = Failure::cancelled();
    const Failure copied = copy;
    EXPECT_STREQ(copied.what(), copy.what());
}

TEST(Failure, MessagesAreExact)
{
    const std::vector<std::pair<Failure, std::string>> cases = {
        {Failure::cancelled(), "Cancelled. Nothing was changed."},
        {Failure::developerCopy(), "A developer copy of the panel is linked in Adobe\xE2\x80\x99s extensions "
                                   "folder. Plim Panel Installer left it alone."},
        {Failure::badBundle(), "The panel inside Plim Panel Installer looks damaged. Download the installer "
                               "again from " +
                                   std::string(downloadHost) + "."},
        {Failure::swapFailed(),
         "Couldn\xE2\x80\x99t replace the old panel. Quit Premiere Pro, After Effects, "
         "Illustrator and Photoshop, then try again."},
        {Failure::notOurs(),
         "Another extension is using the Plim panel\xE2\x80\x99s folder in Adobe\xE2\x80\x99s "
         "extensions folder. Plim Panel Installer left it alone \xE2\x80\x94 ask your Plim "
         "admin."},
        {Failure::other(""), "Something went wrong installing the panel. Try again, or ask your Plim admin."},
        {Failure::other("secret /Users/a detail"),
         "Something went wrong installing the panel. Try again, or ask your Plim admin."},
    };
    for (const auto& [f, text] : cases) {
        EXPECT_EQ(message(f), text);
    }
}
