#include "rules/outcome.h"

#include "rules/failure.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace PlimPanel;

TEST(Outcome, EachNameIsOneOutcomeAndReadsBack)
{
    std::set<std::string_view> names;
    for (const Ending& row : endings) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(outcomeNamed(row.name), row.outcome) << row.name;
        EXPECT_EQ(name(row.outcome), row.name);
    }
    EXPECT_EQ(outcomeNamed("Installed"), std::nullopt);
    EXPECT_EQ(outcomeNamed(""), std::nullopt);
}

// The codes deployment scripts already test for never move.
TEST(Outcome, KeepsThePublishedExitCodes)
{
    const std::vector<std::pair<Outcome, int>> cases = {
        {Outcome::installed, 0},
        {Outcome::reinstalled, 0},
        {Outcome::downgraded, 0},
        {Outcome::valid, 0},
        {Outcome::developerCopy, 10},
        {Outcome::notOurs, 11},
        {Outcome::noSpace, 20},
        {Outcome::readOnly, 21},
        {Outcome::missingHome, 22},
        {Outcome::usageError, 64},
        {Outcome::bundleMissing, 65},
        {Outcome::damagedArchive, 65},
        {Outcome::notValid, 65},
        {Outcome::notFound, 66},
        {Outcome::unknownUser, 67},
        {Outcome::failed, 70},
        {Outcome::cancelled, 70},
        {Outcome::swapFailed, 73},
        {Outcome::anotherInstallRunning, 75},
        {Outcome::needsAdministrator, 77},
        {Outcome::interrupted, 130},
    };
    for (const auto& [outcome, code] : cases) {
        EXPECT_EQ(exitCode(outcome), code) << name(outcome);
    }
}

// A failure is never told as a success: the window's text and the success test agree on every row.
TEST(Outcome, TheWindowHasATextForEveryEndingThatDidNotSucceed)
{
    for (const Ending& row : endings) {
        const auto text = windowMessage(row.outcome);
        EXPECT_EQ(text.has_value(), !succeeded(row.outcome)) << row.name;
        if (text) {
            EXPECT_FALSE(text->empty()) << row.name;
            EXPECT_EQ(text->find("  "), std::string::npos) << row.name;
        }
    }
    EXPECT_EQ(windowMessage(Outcome::anotherInstallRunning), std::string(anotherInstallMessage));
    EXPECT_EQ(windowMessage(Outcome::needsAdministrator), windowMessage(Outcome::failed));
}

TEST(Outcome, TheLogWritesOnlyTheEndingsOfChanges)
{
    EXPECT_EQ(logWord(Outcome::downgraded), "downgraded");
    EXPECT_EQ(logWord(Outcome::anotherInstallRunning), "anotherInstallRunning");
    EXPECT_EQ(logWord(Outcome::interrupted), "interrupted");
    EXPECT_EQ(logWord(Outcome::usageError), "");
    EXPECT_EQ(logWord(Outcome::valid), "");
    EXPECT_EQ(logWord(Outcome::needsAdministrator), "");
}

TEST(Outcome, AFailureCarriesItsOutcomeAndDetail)
{
    EXPECT_EQ(Failure::badBundle().outcome(), Outcome::damagedArchive);
    EXPECT_EQ(Failure::noSpace("needs 3 MB").detail(), "needs 3 MB");
    EXPECT_EQ(message(Failure::readOnly("x")), *windowMessage(Outcome::readOnly));
    EXPECT_NE(Failure::noSpace("a"), Failure::noSpace("b"));
    EXPECT_NE(Failure::noSpace(""), Failure::readOnly(""));
}
