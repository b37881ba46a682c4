#include "rules/health.h"

#include <gtest/gtest.h>

using PlimPanel::Entry;
using PlimPanel::Location;
using PlimPanel::Plan;
using PlimPanel::Target;

namespace {

const Location user{"/Users/a/Library/Application Support/Adobe/CEP/extensions", Entry::folder("1.2.0"),
                    true};
const Location lockedUser{user.extensions, Entry::folder("1.2.0"), false};
const Location system{"/Library/Application Support/Adobe/CEP/extensions", Entry::folder("1.2.0"), false};
const Location linked{user.extensions, Entry::symlink("/src/panel"), true};

TEST(Health, TurnsOnlyADamagedCurrentCopyIntoAnUpdateInItsPlace)
{
    struct Case
    {
        const char* name;
        Plan plan;
        Location actedOn;
        bool damaged;
        Plan expected;
    };
    const Case cases[] = {
        {"sound current copy", Plan::current("1.2.0"), user, false, Plan::current("1.2.0")},
        {"damaged current copy, user's", Plan::current("1.2.0"), user, true,
         Plan::update(Target{user.extensions, false}, "1.2.0")},
        {"damaged current copy the user cannot write", Plan::current("1.2.0"), lockedUser, true,
         Plan::update(Target{user.extensions, true}, "1.2.0")},
        {"damaged current copy, system's", Plan::current("1.2.0"), system, true,
         Plan::update(Target{system.extensions, true}, "1.2.0")},
        {"damaged copy written as 1.2 stays as written", Plan::current("1.2"),
         Location{user.extensions, Entry::folder("1.2"), true}, true,
         Plan::update(Target{user.extensions, false}, "1.2")},
        {"damaged newer copy: no downgrade", Plan::newer("2.0.0"), user, true, Plan::newer("2.0.0")},
        {"damaged older copy: already an update", Plan::update(Target{user.extensions, false}, "1.0"), user,
         true, Plan::update(Target{user.extensions, false}, "1.0")},
        {"a developer's link is never judged", Plan::developerCopy(linked.extensions / "co.plim.panel"),
         linked, true, Plan::developerCopy(linked.extensions / "co.plim.panel")},
        {"nothing there", Plan::install(Target{user.extensions, false}),
         Location{user.extensions, Entry::missing(), true}, true,
         Plan::install(Target{user.extensions, false})},
        {"not ours", Plan::notOurs(user.extensions / "co.plim.panel"),
         Location{user.extensions, Entry::other(), true}, true,
         Plan::notOurs(user.extensions / "co.plim.panel")},
        {"no carried panel", Plan::bundleMissing(), user, true, Plan::bundleMissing()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlimPanel::withHealth(c.plan, c.actedOn, c.damaged), c.expected);
    }
}

TEST(Health, ActsOnTheUsersCopyUnlessItsPlaceIsEmpty)
{
    const Location emptyUser{user.extensions, Entry::missing(), true};
    EXPECT_EQ(&PlimPanel::actedOn(user, system), &user);
    EXPECT_EQ(&PlimPanel::actedOn(linked, system), &linked);
    EXPECT_EQ(&PlimPanel::actedOn(emptyUser, system), &system);
}

} // namespace
