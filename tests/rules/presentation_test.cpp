#include "rules/presentation.h"

#include <gtest/gtest.h>

using namespace PlimPanel;

namespace {

const std::filesystem::path userFolder = "/Users/a/Library/Application Support/Adobe/CEP/extensions";
const Target noAdministrator{userFolder, false};
const Target administrator{"/Library/Application Support/Adobe/CEP/extensions", true};

} // namespace

TEST(Presentation, GivesEveryPlanItsTextsAndButton)
{
    struct Case
    {
        Plan plan;
        std::string bundled;
        std::string status;
        std::string detail;
        std::optional<std::string> button;
    };
    const std::string bundleMissing =
        "This copy of Plim Panel Installer doesn\xE2\x80\x99t include the panel. Download it again from " +
        std::string(downloadHost) + ".";
    const std::vector<Case> cases = {
        {Plan::install(noAdministrator), "1.4.2", "Not installed",
         "Adds the Plim panel (version 1.4.2) to Premiere Pro, After Effects, Illustrator and Photoshop.",
         "Install Plim panel"},
        {Plan::install(administrator), "1.4.2", "Not installed",
         "Adds the Plim panel (version 1.4.2) to Premiere Pro, After Effects, Illustrator and Photoshop. "
         "Your Mac will ask for an administrator password.",
         "Install Plim panel"},
        {Plan::install(noAdministrator), "", "Not installed",
         "Adds the Plim panel (version ) to Premiere Pro, After Effects, Illustrator and Photoshop.",
         "Install Plim panel"},
        {Plan::update(noAdministrator, "1.0"), "1.4.2", "Update available",
         "Installed: 1.0 \xC2\xB7 Included: 1.4.2.", "Update Plim panel"},
        {Plan::update(administrator, "1.0"), "1.4.2", "Update available",
         "Installed: 1.0 \xC2\xB7 Included: 1.4.2. Your Mac will ask for an administrator password.",
         "Update Plim panel"},
        {Plan::update(noAdministrator, std::nullopt), "1.4.2", "Update available",
         "Installed: unknown version \xC2\xB7 Included: 1.4.2.", "Update Plim panel"},
        {Plan::update(noAdministrator, "beta"), "1.4.2", "Update available",
         "Installed: unknown version \xC2\xB7 Included: 1.4.2.", "Update Plim panel"},
        {Plan::update(noAdministrator, "1.0 "), "1.4.2", "Update available",
         "Installed: unknown version \xC2\xB7 Included: 1.4.2.", "Update Plim panel"},
        {Plan::update(noAdministrator, "01.0"), "1.4.2.0", "Update available",
         "Installed: 01.0 \xC2\xB7 Included: 1.4.2.0.", "Update Plim panel"},
        {Plan::current("1.4.2"), "1.4.2", "Up to date",
         "Installed: 1.4.2 \xC2\xB7 Up to date. In Premiere Pro, After Effects, Illustrator or Photoshop, "
         "choose Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim.",
         std::nullopt},
        {Plan::current("1.2"), "1.2.0", "Up to date",
         "Installed: 1.2 \xC2\xB7 Up to date. In Premiere Pro, After Effects, Illustrator or Photoshop, "
         "choose Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim.",
         std::nullopt},
        {Plan::newer("2.0"), "1.4.2", "Newer version installed",
         "Installed: 2.0, newer than the copy in this installer (1.4.2). Nothing to do.", std::nullopt},
        {Plan::developerCopy(userFolder / "co.plim.panel"), "1.4.2", "Developer copy",
         "A developer copy is linked at /Users/a/Library/Application "
         "Support/Adobe/CEP/extensions/co.plim.panel. "
         "Plim Panel Installer won\xE2\x80\x99t change it.",
         std::nullopt},
        {Plan::developerCopy("/Library/Application Support/Adobe/CEP/extensions/co.plim.panel/"), "1.4.2",
         "Developer copy",
         "A developer copy is linked at /Library/Application Support/Adobe/CEP/extensions/co.plim.panel. "
         "Plim Panel Installer won\xE2\x80\x99t change it.",
         std::nullopt},
        {Plan::notOurs(userFolder / "co.plim.panel"), "1.4.2", "Folder in use",
         "Another extension is using the Plim panel\xE2\x80\x99s folder in Adobe\xE2\x80\x99s extensions "
         "folder. "
         "Plim Panel Installer left it alone \xE2\x80\x94 ask your Plim admin.",
         std::nullopt},
        {Plan::bundleMissing(), "", "Panel missing from this installer", bundleMissing, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status(c.plan), c.status) << c.detail;
        EXPECT_EQ(presentation(c.plan, c.bundled), (Presentation{c.detail, c.button}));
    }
}

TEST(Presentation, FixedTextsAreExact)
{
    EXPECT_EQ(apps,
              (std::array<std::string_view, 4>{"Premiere Pro", "After Effects", "Illustrator", "Photoshop"}));
    EXPECT_EQ(appList, "Premiere Pro, After Effects, Illustrator and Photoshop");
    EXPECT_EQ(appChoice, "Premiere Pro, After Effects, Illustrator or Photoshop");
    EXPECT_EQ(openHint, "Restart Premiere Pro, After Effects, Illustrator or Photoshop, then choose "
                        "Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim.");
}

TEST(Presentation, DownloadHostIsAPlainHostName)
{
    ASSERT_FALSE(downloadHost.empty());
    EXPECT_EQ(downloadHost.find_first_of(" /:"), std::string_view::npos);
}
