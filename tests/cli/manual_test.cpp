// The manual page and the shell completions against the command line itself, so that neither
// drifts from the options --help lists; and cmake --install puts them where man and the shells
// look.
#include "cli/cli.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path share = fs::path(PLIM_SOURCE_DIR) / "cli/share";

std::string contents(const fs::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every long and short option a command's --help names.
std::set<std::string> helpOptions(const std::string& command)
{
    std::ostringstream out;
    std::ostringstream err;
    Cli::run({command, "--help"}, Cli::Machine{}, out, err);
    const auto help = out.str();
    std::set<std::string> options;
    const std::regex option("(^|[\\s,\\[|])(--?[a-z][a-z-]*)");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        options.insert((*it)[2]);
    }
    return options;
}

std::string roff(const std::string& option)
{
    return std::regex_replace(option, std::regex("-"), "\\-");
}

using PlimTest::runShell;

} // namespace

TEST(Manual, NamesEveryOptionOfEveryCommand)
{
    const auto page = contents(share / "plim-panel.1");
    const auto bash = contents(share / "plim-panel.bash");
    const auto zsh = contents(share / "_plim-panel");
    for (const auto* command : {"status", "install", "remove", "verify"}) {
        const auto options = helpOptions(command);
        ASSERT_TRUE(options.contains("--json")) << command;
        for (const auto& option : options) {
            SCOPED_TRACE(std::string(command) + " " + option);
            EXPECT_NE(page.find(roff(option)), std::string::npos) << "the manual page";
            EXPECT_NE(bash.find(option), std::string::npos) << "the bash completion";
            EXPECT_NE(zsh.find(option), std::string::npos) << "the zsh completion";
        }
    }
}

TEST(Manual, ListsTheExitCodesTheDocumentationLists)
{
    const auto table = contents(fs::path(PLIM_SOURCE_DIR) / "docs/command-line.md");
    const auto section = table.substr(table.find("## Exit codes"));
    std::set<std::string> documented;
    const std::regex row("\\| ([0-9]+) \\|\\n");
    for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it) {
        documented.insert((*it)[1]);
    }
    const auto page = contents(share / "plim-panel.1");
    const auto exitStatus =
        page.substr(page.find(".SH EXIT STATUS"), page.find(".SH FILES") - page.find(".SH EXIT STATUS"));
    std::set<std::string> listed;
    const std::regex code("\\.TP\\n\\.B ([0-9]+)\\n");
    for (std::sregex_iterator it(exitStatus.begin(), exitStatus.end(), code), end; it != end; ++it) {
        listed.insert((*it)[1]);
    }
    EXPECT_GE(documented.size(), 10u);
    EXPECT_EQ(listed, documented);
}

TEST(Manual, BashCompletesCommandsOptionsAndUsers)
{
    struct Case
    {
        std::string words; // the words typed, the last one being completed
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plim-panel st", "status"},
        {"plim-panel install --d", "--dry-run"},
        {"plim-panel remove --a", "--all-users"},
        {"plim-panel status --json --ch", "--check"},
        {"plim-panel status --user ro", "root"},
        {"plim-panel --v", "--version"},
    };
    PlimTest::TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::ofstream(tmp / "complete.sh") << ". '" << (share / "plim-panel.bash").string() << "'\n"
                                           << "COMP_WORDS=(" << c.words << ")\n"
                                           << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                           << "_plim_panel\n"
                                           << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
        const auto run = runShell("bash '" + (tmp / "complete.sh").string() + "'");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, c.expected + "\n");
    }
}

TEST(Manual, CmakeInstallPutsThemWhereManAndTheShellsLook)
{
    PlimTest::TempDir prefix;
    const auto run =
        runShell("'" + std::string(PLIM_CMAKE) + "' --install '" + PLIM_BINARY_DIR +
                 "' --component plim-panel-shell --prefix '" + prefix.path().string() + "' 2>&1");
    ASSERT_EQ(run.code, 0) << run.out;
    for (const auto* installed :
         {"share/man/man1/plim-panel.1", "share/bash-completion/completions/plim-panel",
          "share/zsh/site-functions/_plim-panel"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / installed)) << installed << "\n" << run.out;
    }
    EXPECT_EQ(contents(prefix / "share/man/man1/plim-panel.1"), contents(share / "plim-panel.1"));
}
