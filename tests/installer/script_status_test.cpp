#include "installer/plim_panel_installer.h"
#include "installer/script_status.h"
#include "installer/scripts.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

using Installer::installFailure;
using Installer::ScriptStatus;
using PlimPanel::Failure;

namespace {

TEST(ScriptStatus, ClassifiesHowTheInstallScriptEnded)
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
        {"direct 9: no space", 9, "", false, Failure::noSpace("")},
        {"elevated 9: no space", 1, "execution error: (9)", true, Failure::noSpace("")},
        {"direct 129: hung up before the swap", 129, "", false, Failure::interrupted()},
        {"direct 130: interrupted before the swap", 130, "", false, Failure::interrupted()},
        {"direct 143: terminated before the swap", 143, "", false, Failure::interrupted()},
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
        EXPECT_EQ(installFailure(c.status, c.errorText, c.administrator), c.expected)
            << c.name << ": " << installFailure(c.status, c.errorText, c.administrator).what();
    }
}

TEST(ScriptStatus, NamesEveryStatusTheScriptsEndWithOnPurpose)
{
    // Every `exit N` in the texts is a named status, or 1 for root's refusal; and every named
    // status but done is one that some script ends with.
    const std::regex exitStatus(R"(exit ([0-9]+))");
    std::set<std::int32_t> used;
    for (const auto script : {Installer::Scripts::macInstall, Installer::Scripts::linuxInstall,
                              Installer::Scripts::macRemoval, Installer::Scripts::linuxRemoval}) {
        const std::string text(script);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), exitStatus);
             it != std::sregex_iterator(); ++it) {
            used.insert(std::stoi((*it)[1].str()));
        }
    }
    // The hang-up, interrupt and termination traps end with the shell's own statuses for them.
    for (const std::int32_t status : used) {
        EXPECT_TRUE(Installer::scriptStatus(status) || status == 1) << status;
    }
    for (const auto status :
         {ScriptStatus::developerCopy, ScriptStatus::badBundle, ScriptStatus::swapFailed,
          ScriptStatus::notOurs, ScriptStatus::nothingThere, ScriptStatus::leftHiddenFolder,
          ScriptStatus::noSpace, ScriptStatus::hungUp, ScriptStatus::interrupted, ScriptStatus::terminated}) {
        EXPECT_TRUE(used.contains(static_cast<std::int32_t>(status))) << static_cast<std::int32_t>(status);
    }
}

TEST(ScriptStatus, IsNothingForAnyOtherStatus)
{
    for (const std::int32_t status : {-128, -1, 1, 2, 10, 126, 127, 128, 131, 255}) {
        EXPECT_EQ(Installer::scriptStatus(status), std::nullopt) << status;
    }
    EXPECT_EQ(Installer::scriptStatus(5), ScriptStatus::swapFailed);
    EXPECT_EQ(Installer::scriptStatus(0), ScriptStatus::done);
}

} // namespace
