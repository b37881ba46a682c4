#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The command line's options, parsed with CLI11: which command, and what it was told.
namespace Cli {

enum class Command
{
    status,
    install,
    remove,
    verify,
    doctor,
};

// The command's name as typed, and as the JSON's "command".
std::string_view name(Command command);

// One invocation, understood.
struct Options
{
    Command command = Command::status;
    bool json = false;
    bool check = false;    // status
    bool force = false;    // install: even over a healthy copy that is current or newer
    bool dryRun = false;   // install, remove: say what would change, change nothing
    bool quiet = false;    // nothing on standard output; a failure is still said on standard error
    bool allUsers = false; // status, remove: every account's folder and the system folder (root)
    std::string user;
    bool userGiven = false; // even as an empty name, which is no user
    bool system = false;
    std::string path; // verify; made absolute when given relative
    // verify, hidden: what to check is already open as this descriptor, passed by root's own
    // process; the path only names it. Never read by path then.
    std::optional<int> descriptor;
    std::string usage; // the command's help, for a usage error found later
};

// --help or --version: text for standard output, and done.
struct Printout
{
    std::string text;
    bool version = false; // --version, which --json prints as an answer object
    bool json = false;
};

// Not an invocation that can run.
struct UsageError
{
    std::optional<Command> command; // when one was understood
    bool json = false;              // whether it was asked to answer in JSON
    std::string message;
    std::string usage; // the help to show under the message
};

using Parsed = std::variant<Options, Printout, UsageError>;

// Parses the arguments (without the program's name). `version` is --version's text; --user is
// only for `root`.
Parsed parse(const std::vector<std::string>& arguments, const std::string& version, bool root);

} // namespace Cli
