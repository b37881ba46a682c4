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
            return "Usage: plim-panel COMMAND [OPTIONS]\n\n";
        }
        std::string line = "Usage: plim-panel " + std::string(name(*command));
        switch (*command) {
        case Command::status:
            line += " [--check] [--user NAME | --system | --all-users]";
            break;
        case Command::install:
            line += " [--force] [--user NAME | --system]";
            break;
        case Command::remove:
            line += " [--user NAME | --system | --all-users]";
            break;
        case Command::verify:
            line += " [PATH]";
            break;
        case Command::doctor:
            line += " [--user NAME]";
            break;
        }
        return line + " [--json]\n\n";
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
    app.formatter(std::make_shared<UsageFormatter>());
    app.set_version_flag("--version", version);
    app.require_subcommand(1, 1);
    app.add_flag("--json", options.json, "Print one JSON object instead of text");
    const auto jsonFlag = [&](CLI::App* command) {
        command->add_flag("--json", options.json, "Print one JSON object instead of text");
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
    status->add_flag("--check", options.check, "Exit with 1 when an install would change something, else 0");
    scopeOptions(status, "look", "Look");
    allUsersFlag(status, "look");
    auto* install =
        app.add_subcommand("install", "Install or update the carried panel without asking anything");
    jsonFlag(install);
    scopeOptions(install, "install", "Install");
    install->add_flag("--force", options.force,
                      "Put the carried version in again even over a healthy copy that is current or newer "
                      "(a rollback); never over a developer\u2019s link or another extension\u2019s folder");
    auto* remove = app.add_subcommand("remove", "Remove the panel\u2019s folder; a developer\u2019s link and "
                                                "another extension\u2019s folder are left alone");
    jsonFlag(remove);
    scopeOptions(remove, "remove the panel", "Remove the panel");
    allUsersFlag(remove, "remove the panel");
    auto* verify =
        app.add_subcommand("verify", "Check the signature of the carried archive, or of the archive "
                                     "or installed panel folder at PATH");
    jsonFlag(verify);
    verify->add_option("PATH", options.path,
                       "An absolute path to a panel archive or an installed panel folder");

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
        return Printout{version + '\n'};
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
    if (options.command == Command::verify && !options.path.empty() &&
        !std::filesystem::path(options.path).is_absolute()) {
        return usageError("PATH must be absolute: " + options.path);
    }
    return options;
}

} // namespace Cli
