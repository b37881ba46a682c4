// The built program itself, on this machine: it only reads here, so it is safe to run anywhere.
#include "cli/cli.h"
#include "tests/support/json_schema.h"
#include "tests/support/shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Run = PlimTest::ShellRun;

Run runProgram(const std::string& arguments, const std::string& redirections = " 2>/dev/null")
{
    const std::string command = std::string("'") + PLIM_CLI_PROGRAM + "' " + arguments + redirections;
    const auto run = PlimTest::runShell(command);
    if (arguments.find("--json") != std::string::npos && redirections.find(" >") == std::string::npos) {
        const auto violation = PlimTest::schemaViolation("answer", run.out);
        EXPECT_FALSE(violation) << *violation;
    }
    return run;
}

} // namespace

TEST(Program, AnswersOnThisMachine)
{
    const auto status = runProgram("status --json");
    EXPECT_EQ(status.code, 0);
    const auto json = Cli::Json::parse(status.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << status.out;
    EXPECT_EQ(json["schema"], 1);
    EXPECT_EQ(json["command"], "status");
    EXPECT_TRUE(json["folders"].is_array());

    const auto usage = runProgram("status --user --json");
    EXPECT_EQ(usage.code, 64);
    EXPECT_EQ(Cli::Json::parse(usage.out, nullptr, false)["outcome"], "usageError") << usage.out;

    EXPECT_EQ(runProgram("--version").code, 0);
    EXPECT_EQ(runProgram("verify --help").code, 0);
    EXPECT_EQ(runProgram("").code, 64);
}

TEST(Program, EndsWith74WhenStandardOutputTakesNothing)
{
    for (const auto* arguments : {"status --json", "status", "--version", "--version --json"}) {
        const auto full = runProgram(arguments, " 2>&1 >/dev/full");
        EXPECT_EQ(full.code, 74) << arguments;
        EXPECT_NE(full.out.find("plim-panel: cannot write the answer to standard output"), std::string::npos)
            << full.out;
    }
    const auto version = runProgram("--version --json");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(Cli::Json::parse(version.out, nullptr, false)["outcome"], "version") << version.out;
}
