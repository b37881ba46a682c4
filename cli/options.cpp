#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace Cli {

std::string_view name(Command command)
{
    switch (command) {
    case Command::status:
        return "status";
    case Command::install:
        return "install";
    case Command::remove:
        return "remove";
    case Command::verify:
        return "verify";
    case Command::doctor:
        return "doctor";
    }
    return "";
}

namespace {

std::optional<Command> commandNamed(const std::string& text)
{
    for (const auto command :
         {Command::status, Command::install, Command::remove, Command::verify, Command::doctor}) {
        if (name(command) == text) {
            return command;
        }
    }
    return std::nullopt;
}

// Every usage line in one form, the same as the documentation's table of commands.
class UsageFormatter final : public CLI::Formatter
{
public:
    std::string make_usage(const CLI::App* app, std::string) const override
    {
        const auto command = commandNamed(app->get_name());
        if (!command) {
            return "Usage: plim-panel COMMAND [OPTIONS]\n";
        }
        std::string line = "Usage: plim-panel " + std::string(name(*command));
        switch (*command) {
        case Command::status:
            line += " [--check] [--user NAME | --system | --all-users]";
            break;
        case Command::install:
            line += " [--force] [--dry-run] [--user NAME | --system]";
            break;
        case Command::remove:
            line += " [--dry-run] [--user NAME | --system | --all-users]";
            break;
        case Command::verify:
            line += " [PATH]";
            break;
        case Command::doctor:
            line += " [--user NAME]";
            break;
        }
        return line + " [--json | --quiet]\n";
    }

    // Only what the option takes (NAME): which options exclude which the usage line shows.
    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (option->get_type_size() == 0 || option->get_type_name().empty() || option->get_positional()) {
            return "";
        }
        return " " + option->get_type_name();
    }
};

} // namespace

Parsed parse(const std::vector<std::string>& arguments, const std::string& version, bool root)
{
    // Known before parsing, so that even a usage error answers in JSON.
    const bool wantsJson = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();

    Options options;
    CLI::App app{"Installs the Plim panel for Adobe\u2019s applications, reports where it is installed "
                 "and which copy they load, removes it and checks its signature.",
                 "plim-panel"};
    auto formatter = std::make_shared<UsageFormatter>();
    formatter->label("Subcommands", "Commands");
    formatter->label("Positionals", "Arguments");
    app.formatter(formatter);
    app.set_version_flag("--version", version);
    app.require_subcommand(1, 1);
    app.add_flag("--json", options.json, "Print one JSON object instead of text");
    const auto jsonFlag = [&](CLI::App* command) {
        auto* json =
            command->add_flag("--json", options.json, "Print one JSON object on one line instead of text");
        auto* quiet =
            command->add_flag("-q,--quiet", options.quiet,
                              "Print nothing on standard output (a failure still goes to standard error)");
        quiet->excludes(json);
    };
    const auto dryRunFlag = [&](CLI::App* command) {
        command->add_flag("-n,--dry-run", options.dryRun, "Say what would change, and change nothing");
    };
    const auto userOption = [&](CLI::App* command, const std::string& help) {
        auto* user = command->add_option("--user", options.user, help);
        user->type_name("NAME");
        user->each([&](const std::string&) { options.userGiven = true; });
        // No account name starts with a dash; such a value is the next option, its name left out.
        user->check(CLI::Validator(
            [](std::string& name) { return name.starts_with("-") ? "needs a user name" : std::string(); }, "",
            "user name"));
        return user;
    };
    const auto scopeOptions = [&](CLI::App* command, const std::string& verb,
                                  const std::string& capitalised) {
        auto* user = userOption(command, "As root: " + verb +
                                             " in this user\u2019s own extensions folder, as that user");
        auto* system =
            command->add_flag("--system", options.system,
                              capitalised + " in the system-wide extensions folder (root\u2019s default)");
        user->excludes(system);
    };

    const auto allUsersFlag = [&](CLI::App* command, const std::string& what) {
        auto* flag = command->add_flag("--all-users", options.allUsers,
                                       "As root: " + what +
                                           " for every account with a home folder, each as that user, "
                                           "and in the system folder");
        flag->excludes(command->get_option("--user"));
        flag->excludes(command->get_option("--system"));
    };

    auto* status = app.add_subcommand("status", "What the installer would do, what is installed where, and "
                                                "which copy Adobe\u2019s applications load");
    jsonFlag(status);
    status->add_flag("--check", options.check,
                     "Exit 0: nothing to do; 1: an install would change something; 2: no install here can");
    scopeOptions(status, "look", "Look");
    allUsersFlag(status, "look");
    auto* install =
        app.add_subcommand("install", "Install or update the carried panel without asking anything");
    jsonFlag(install);
    scopeOptions(install, "install", "Install");
    install->add_flag("--force", options.force,
                      "Even over a healthy copy that is current or newer (a rollback); never over a "
                      "developer\u2019s link or another extension\u2019s folder");
    dryRunFlag(install);
    auto* remove = app.add_subcommand("remove", "Remove the panel\u2019s folder; a developer\u2019s link and "
                                                "another extension\u2019s folder are left alone");
    jsonFlag(remove);
    scopeOptions(remove, "remove the panel", "Remove the panel");
    allUsersFlag(remove, "remove the panel");
    dryRunFlag(remove);
    auto* verify =
        app.add_subcommand("verify", "Check the signature of the carried archive, or of the archive "
                                     "or installed panel folder at PATH");
    jsonFlag(verify);
    verify->add_option("PATH", options.path, "A panel archive or an installed panel folder");
    // For root's own checks in a child: not for people, so not in the help.
    verify->add_option("--descriptor", options.descriptor)->group("")->check(CLI::Range(0, 65535));

    auto* doctor = app.add_subcommand("doctor", "Check everything that decides whether the panel appears in "
                                                "Adobe\u2019s applications, each with its fix");
    jsonFlag(doctor);
    userOption(doctor, "As root: check for this user, as that user");

    // The first word that is not an option names the command: say so when it names none.
    for (const auto& argument : arguments) {
        if (argument.starts_with("-")) {
            continue;
        }
        if (!commandNamed(argument)) {
            return UsageError{std::nullopt, wantsJson,
                              "Unknown command: " + argument +
                                  ". The commands are status, install, remove and verify, and doctor to see "
                                  "what keeps the panel away.",
                              app.help()};
        }
        break;
    }
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return Printout{app.help()};
    } catch (const CLI::CallForAllHelp&) {
        return Printout{app.help("", CLI::AppFormatMode::All)};
    } catch (const CLI::CallForVersion&) {
        return Printout{version + '\n', true, wantsJson};
    } catch (const CLI::ParseError& error) {
        const auto chosen = app.get_subcommands();
        return UsageError{chosen.empty() ? std::nullopt : commandNamed(chosen.front()->get_name()), wantsJson,
                          error.what(), app.help()};
    }
    const CLI::App* chosen = app.get_subcommands().front();
    options.command = commandNamed(chosen->get_name()).value_or(Command::status);
    options.usage = chosen->help();
    const auto usageError = [&](const std::string& message) {
        return UsageError{options.command, options.json, message, options.usage};
    };
    if (options.userGiven && options.user.empty()) {
        return usageError("--user needs a user name");
    }
    if (options.userGiven && !root) {
        return usageError(
            "--user is for root: run it with sudo, or leave --user out to work in your own folder");
    }
    if (options.allUsers && !root) {
        return usageError("--all-users is for root: run it with sudo");
    }
    if (options.descriptor && options.path.empty()) {
        return usageError("--descriptor needs the PATH it names");
    }
    if (options.command == Command::verify && !options.path.empty() &&
        !std::filesystem::path(options.path).is_absolute()) {
        // Taken from the folder it was typed in, as it stands: ".." and links are left for the
        // check itself to meet, as in an absolute path.
        std::error_code error;
        const auto absolute = std::filesystem::absolute(options.path, error);
        if (error) {
            return usageError("cannot tell the current folder for " + options.path + ": " + error.message());
        }
        options.path = absolute.string();
    }
    return options;
}

} // namespace Cli
