#include "rules/plan.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace PlimPanel;

namespace {

const std::filesystem::path userFolder = "/Users/a/Library/Application Support/Adobe/CEP/extensions";
const std::filesystem::path systemFolder = "/Library/Application Support/Adobe/CEP/extensions";

Location atUser(Entry entry, bool writable = true)
{
    return {userFolder, std::move(entry), writable};
}

Location atSystem(Entry entry, bool writable = false)
{
    return {systemFolder, std::move(entry), writable};
}

const Entry linked = Entry::symlink("/Users/dev/plim/panel");
const Entry nothing = Entry::missing();
const Entry foreign = Entry::other();

Entry panel(std::optional<std::string> version)
{
    return Entry::folder(std::move(version));
}

} // namespace

TEST(Plan, DecidesByTheTable)
{
    struct Case
    {
        std::string name;
        std::optional<std::string> bundled;
        Location user;
        Location system;
        Plan expected;
    };
    const Target intoUser{userFolder, false};
    const Target intoSystemAsAdministrator{systemFolder, true};
    const std::vector<Case> cases = {
        // No usable carried version: the folders are not looked at.
        {"bundled absent, even with a linked", std::nullopt, atUser(linked), atSystem(nothing),
         Plan::bundleMissing()},
        {"bundled with a trailing space", "1.5 ", atUser(nothing), atSystem(nothing), Plan::bundleMissing()},
        {"bundled empty", "", atUser(panel("1.0")), atSystem(nothing), Plan::bundleMissing()},
        {"bundled with five parts", "1.2.3.4.5", atUser(nothing), atSystem(nothing), Plan::bundleMissing()},
        {"bundled not a version", "beta", atUser(foreign), atSystem(linked), Plan::bundleMissing()},

        // Links first, the user's before the system's.
        {"user linked over a current system copy", "1.5", atUser(linked), atSystem(panel("1.5")),
         Plan::developerCopy(userFolder / "co.plim.panel")},
        {"links in both", "1.5", atUser(linked), atSystem(linked),
         Plan::developerCopy(userFolder / "co.plim.panel")},
        {"system linked over a foreign user entry", "1.5", atUser(foreign), atSystem(linked),
         Plan::developerCopy(systemFolder / "co.plim.panel")},
        {"system linked over a user panel", "1.5", atUser(panel("1.0")), atSystem(linked),
         Plan::developerCopy(systemFolder / "co.plim.panel")},
        {"system linked with nothing at the user's", "1.5", atUser(nothing), atSystem(linked),
         Plan::developerCopy(systemFolder / "co.plim.panel")},

        // A panel in the user folder decides alone.
        {"user panel without a version", "1.5", atUser(panel(std::nullopt)), atSystem(panel("1.5")),
         Plan::update(intoUser, std::nullopt)},
        {"user panel with an invalid version", "1.5", atUser(panel("beta")), atSystem(nothing),
         Plan::update(intoUser, "beta")},
        {"user panel with a version padded by a space", "1.5", atUser(panel(" 1.5")), atSystem(nothing),
         Plan::update(intoUser, " 1.5")},
        {"user panel equal by trailing zeros", "1.0.0", atUser(panel("1.0")), atSystem(nothing),
         Plan::current("1.0")},
        {"user panel current over an old system copy", "1.5", atUser(panel("1.5")), atSystem(panel("1.0")),
         Plan::current("1.5")},
        {"user panel written with leading zeros", "1.5", atUser(panel("01.05")), atSystem(nothing),
         Plan::current("01.05")},
        {"user panel newer", "1.5", atUser(panel("2.0")), atSystem(nothing), Plan::newer("2.0")},
        {"user panel newer by number, not by text", "1.5", atUser(panel("1.10")), atSystem(nothing),
         Plan::newer("1.10")},
        {"user panel older", "1.5", atUser(panel("1.0")), atSystem(nothing), Plan::update(intoUser, "1.0")},
        {"user panel older in a folder the user cannot write", "1.5", atUser(panel("1.0"), false),
         atSystem(nothing), Plan::update(Target{userFolder, true}, "1.0")},
        {"foreign user entry, whatever the system holds", "1.5", atUser(foreign), atSystem(panel("1.0")),
         Plan::notOurs(userFolder / "co.plim.panel")},
        {"foreign user entry over a foreign system entry", "1.5", atUser(foreign), atSystem(foreign),
         Plan::notOurs(userFolder / "co.plim.panel")},

        // Nothing at the user's: the system folder decides.
        {"system panel without a version", "1.5", atUser(nothing), atSystem(panel(std::nullopt)),
         Plan::update(intoSystemAsAdministrator, std::nullopt)},
        {"system panel with an invalid version", "1.5", atUser(nothing), atSystem(panel("1.5-beta")),
         Plan::update(intoSystemAsAdministrator, "1.5-beta")},
        {"system panel current", "1.5", atUser(nothing), atSystem(panel("1.5.0.0")),
         Plan::current("1.5.0.0")},
        {"system panel newer", "1.5", atUser(nothing), atSystem(panel("1.6")), Plan::newer("1.6")},
        {"system panel older, not writable", "1.5", atUser(nothing), atSystem(panel("1.0")),
         Plan::update(intoSystemAsAdministrator, "1.0")},
        {"system panel older, writable", "1.5", atUser(nothing), atSystem(panel("1.0"), true),
         Plan::update(Target{systemFolder, false}, "1.0")},
        {"system panel older, even when the user folder is writable", "1.5", atUser(nothing, true),
         atSystem(panel("1.0")), Plan::update(intoSystemAsAdministrator, "1.0")},
        {"foreign system entry", "1.5", atUser(nothing), atSystem(foreign),
         Plan::notOurs(systemFolder / "co.plim.panel")},

        // Nothing in either folder.
        {"install into a writable user folder", "1.5", atUser(nothing, true), atSystem(nothing, true),
         Plan::install(intoUser)},
        {"install into a writable system folder", "1.5", atUser(nothing, false), atSystem(nothing, true),
         Plan::install(Target{systemFolder, false})},
        {"install into the system folder as administrator", "1.5", atUser(nothing, false),
         atSystem(nothing, false), Plan::install(intoSystemAsAdministrator)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan(c.bundled, c.user, c.system), c.expected) << c.name;
    }
}

TEST(Plan, ComparesPayloadsExactly)
{
    const Target target{userFolder, false};
    EXPECT_NE(Plan::update(target, "1.0"), Plan::update(target, std::nullopt));
    EXPECT_NE(Plan::update(target, "1.0"), Plan::update(target, "1.0.0"));
    EXPECT_NE(Plan::install(Target{userFolder, true}), Plan::install(Target{userFolder, false}));
    EXPECT_NE(Plan::install(Target{userFolder, false}), Plan::install(Target{systemFolder, false}));
    EXPECT_NE(Plan::current("1.0"), Plan::newer("1.0"));
    EXPECT_NE(Plan::developerCopy(userFolder), Plan::notOurs(userFolder));
    EXPECT_EQ(Plan::update(target, "1.0"), Plan::update(Target{userFolder, false}, std::string("1.0")));
    EXPECT_NE(Entry::folder(std::nullopt), Entry::folder(""));
    EXPECT_NE(Entry::symlink("a"), Entry::symlink("b"));
}

TEST(Plan, OffersATargetOnlyForInstallAndUpdate)
{
    const Target target{systemFolder, true};
    EXPECT_EQ(Plan::install(target).target(), target);
    EXPECT_EQ(Plan::update(target, std::nullopt).target(), target);
    for (const Plan& other : {Plan::developerCopy(userFolder), Plan::notOurs(userFolder), Plan::current("1"),
                              Plan::newer("2"), Plan::bundleMissing()}) {
        EXPECT_EQ(other.target(), std::nullopt);
    }
}

TEST(Plan, PanelPlaceIsTheBundleFolder)
{
    EXPECT_EQ(panelPlace(userFolder), std::filesystem::path(userFolder.string() + "/co.plim.panel"));
    EXPECT_EQ(panelPlace("/Library/extensions/").string(), "/Library/extensions/co.plim.panel");
}
