#include "rules/loading.h"

#include <gtest/gtest.h>

using namespace PlimPanel;
using std::chrono::nanoseconds;

namespace {

const std::filesystem::path userFolder = "/Users/a/Library/Application Support/Adobe/CEP/extensions";
const std::filesystem::path systemFolder = "/Library/Application Support/Adobe/CEP/extensions";
const std::filesystem::path userPlace = userFolder / "co.plim.panel";
const std::filesystem::path systemPlace = systemFolder / "co.plim.panel";

InstalledCopy inSystem(std::optional<std::string> version, long long modified = 100)
{
    return {systemPlace, std::move(version), nanoseconds(modified)};
}

InstalledCopy inUser(std::optional<std::string> version, long long modified = 100)
{
    return {userPlace, std::move(version), nanoseconds(modified)};
}

} // namespace

TEST(LoadedCopy, PicksByVersionThenManifestTimeThenOrder)
{
    struct Case
    {
        std::string name;
        std::vector<InstalledCopy> copies; // system folder's first, as the survey finds them
        std::optional<std::size_t> loaded;
    };
    const std::vector<Case> cases = {
        {"no copies", {}, std::nullopt},
        {"one copy", {inUser("1.0")}, 0},
        {"newer in the system folder beats an older user copy", {inSystem("2.0"), inUser("1.0")}, 0},
        {"newer in the user folder beats an older system copy", {inSystem("1.0"), inUser("1.5")}, 1},
        {"1.10 comes after 1.9", {inSystem("1.9"), inUser("1.10")}, 1},
        {"equal versions: the later manifest wins", {inSystem("1.0", 200), inUser("1.0", 300)}, 1},
        {"equal versions: the later manifest wins, system side",
         {inSystem("1.0", 300), inUser("1.0", 200)},
         0},
        {"trailing zeros are equal; the later manifest wins",
         {inSystem("1.0.0", 100), inUser("1.0", 101)},
         1},
        {"equal versions and times: the system folder's", {inSystem("1.0"), inUser("1.0")}, 0},
        {"an absent version ranks below any version", {inSystem(std::nullopt, 900), inUser("0.1", 1)}, 1},
        {"an invalid version ranks below any version", {inSystem("beta", 900), inUser("0.1", 1)}, 1},
        {"two invalid versions: the later manifest", {inSystem("beta", 1), inUser(std::nullopt, 2)}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadedCopy(c.copies), c.loaded) << c.name;
    }
}

TEST(PlaceActedOn, FollowsThePlan)
{
    const Location userPanel{userFolder, Entry::folder("1.0"), true};
    const Location userEmpty{userFolder, Entry::missing(), true};
    const Location systemPanel{systemFolder, Entry::folder("2.0"), false};
    const Location systemEmpty{systemFolder, Entry::missing(), false};

    struct Case
    {
        std::string name;
        Plan plan;
        Location user;
        Location system;
        std::optional<std::filesystem::path> place;
    };
    const std::vector<Case> cases = {
        {"developer copy", Plan::developerCopy(systemPlace), userEmpty, systemEmpty, systemPlace},
        {"not ours", Plan::notOurs(userPlace), userEmpty, systemEmpty, userPlace},
        {"install", Plan::install({systemFolder, true}), userEmpty, systemEmpty, systemPlace},
        {"update", Plan::update({userFolder, false}, "0.9"), userPanel, systemPanel, userPlace},
        {"current, user copy first", Plan::current("1.0"), userPanel, systemPanel, userPlace},
        {"newer, only in the system folder", Plan::newer("2.0"), userEmpty, systemPanel, systemPlace},
        {"panel missing", Plan::bundleMissing(), userPanel, systemPanel, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeActedOn(c.plan, c.user, c.system), c.place) << c.name;
    }
}
