#include "rules/failure.h"

#include "rules/presentation.h"
#include "rules/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace PlimPanel;

TEST(Failure, ClassifiesHowTheScriptEnded)
{
    struct Case
    {
        std::string name;
        std::int32_t status;
        std::string errorText;
        bool administrator;
        Failure expected;
    };
    const std::string refused = "0:123: execution error: User canceled. (-128)";
    const std::vector<Case> cases = {
        {"direct 3", 3, "", false, Failure::developerCopy()},
        {"direct 4", 4, "unzip: cannot find", false, Failure::badBundle()},
        {"direct 5", 5, "mv: rename failed", false, Failure::swapFailed()},
        {"direct 6", 6, "", false, Failure::notOurs()},
        {"direct -128", -128, "", false, Failure::cancelled()},
        {"direct run never parses its error text", 1, "mv: failed (5)", false,
         Failure::other("mv: failed (5)")},
        {"direct run with a status the text contradicts", 5, "(6)", false, Failure::swapFailed()},
        {"elevated refusal followed by a line break", 1, refused + "\n", true, Failure::cancelled()},
        {"elevated refusal followed by white space of all kinds", 1, refused + " \t\r\n\u00a0\u2028\u3000",
         true, Failure::cancelled()},
        {"elevated 5", 1, "0:42: execution error: mv: failed (5)", true, Failure::swapFailed()},
        {"elevated 3", 1, "execution error: (3)", true, Failure::developerCopy()},
        {"elevated 4", 1, "(4)", true, Failure::badBundle()},
        {"elevated 6", 1, "x (6)", true, Failure::notOurs()},
        {"elevated with a plus sign", 1, "error (+6)", true, Failure::notOurs()},
        {"elevated with leading zeros", 1, "error (0005)", true, Failure::swapFailed()},
        {"elevated, last parenthesis wins", 1, "failed (3) then (5)", true, Failure::swapFailed()},
        {"elevated, nested parentheses read from the last opening one", 1, "failed ((3)", true,
         Failure::developerCopy()},
        {"elevated with letters in the parentheses", 3, "failed (abc)", true, Failure::developerCopy()},
        {"elevated with empty parentheses", 4, "failed ()", true, Failure::badBundle()},
        {"elevated with a lone sign", 5, "failed (-)", true, Failure::swapFailed()},
        {"elevated with a space inside", 6, "failed ( 5)", true, Failure::notOurs()},
        {"elevated with a double sign", 1, "failed (--128)", true, Failure::other("failed (--128)")},
        {"elevated with a number out of range", 1, "failed (2147483653)", true,
         Failure::other("failed (2147483653)")},
        {"elevated with the smallest number", 1, "failed (-2147483648)", true,
         Failure::other("failed (-2147483648)")},
        {"elevated with non-ASCII digits", 1, "failed (\u0665)", true, Failure::other("failed (\u0665)")},
        {"elevated with text after the parentheses", 5, "failed (3).", true, Failure::swapFailed()},
        {"elevated without an opening parenthesis", 1, "failed 3)", true, Failure::other("failed 3)")},
        {"elevated, empty error text", 3, "", true, Failure::developerCopy()},
        {"elevated other keeps the runner's status", 1, "failed (7)", true, Failure::other("failed (7)")},
        {"empty error text", 1, "", false, Failure::other("error 1")},
        {"white space only", 1, "  \n \r\n\t ", false, Failure::other("error 1")},
        {"white space only, negative status", -9, "\n", false, Failure::other("error -9")},
        {"white space only, elevated", 255, " \n", true, Failure::other("error 255")},
        {"elevated code used in the detail", 1, "(0)", true, Failure::other("(0)")},
        {"detail is trimmed", 2, "\n  rm: denied \n", false, Failure::other("rm: denied")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.status, c.errorText, c.administrator), c.expected)
            << c.name << ": " << failure(c.status, c.errorText, c.administrator).what();
    }
}

TEST(Failure, DetailKeepsTheLastTwoHundredCharacters)
{
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(failure(1, text, false), Failure::other(text.substr(300)));

    std::string exact(200, 'x');
    EXPECT_EQ(failure(1, " " + exact + "\n", false), Failure::other(exact));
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
        const Failure f = failure(1, text, false);
        ASSERT_TRUE(std::holds_alternative<Failure::Other>(f.value()));
        EXPECT_EQ(std::get<Failure::Other>(f.value()).detail, tail);
    }
}

TEST(Failure, DetailIsValidUtf8ForAnyBytes)
{
    const std::string bytes = "chown: \xFF\xFE bad \xC3 name \xE2\x82";
    const Failure f = failure(1, bytes, false);
    ASSERT_TRUE(std::holds_alternative<Failure::Other>(f.value()));
    const std::string& detail = std::get<Failure::Other>(f.value()).detail;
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
        throw failure(1, "tar: broken", false);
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
