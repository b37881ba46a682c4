#include "cli/cli.h"
#include "cli/all_users.h"
#include "cli/as_user.h"
#include "cli/command.h"
#include "cli/json_printer.h"
#include "cli/options.h"
#include "cli/print.h"
#include "cli/text_printer.h"
#include "installer/change_log.h"
#include "installer/script_run.h"
#include "platform/signals.h"
#include "rules/overloaded.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

namespace Cli {
namespace {

// The answer of an invocation whose command did not run, or ended in what nobody foresaw.
Summary bare(const Machine& machine, std::optional<Command> command, const std::string& user,
             PlimPanel::Outcome outcome, std::string message)
{
    Summary summary;
    summary.command = command;
    summary.installerVersion = machine.installerVersion;
    summary.carriedVersion = machine.installer.carriedVersion();
    if (!user.empty()) {
        summary.user = user;
    }
    summary.finish(outcome, std::move(message));
    return summary;
}

// The exit status once the answer is out: a standard output that took no answer (a full disk, a
// closed pipe) is a failure of its own, since a script would otherwise read nothing as success.
int delivered(std::ostream& out, std::ostream& err, int code)
{
    out.flush();
    if (out) {
        return code;
    }
    err << "plim-panel: cannot write the answer to standard output\n";
    err.flush();
    return ExitCode::outputFailed;
}

int usageError(const Machine& machine, const UsageError& error, std::ostream& out, std::ostream& err)
{
    // The message repeats what was typed, which may hold anything a terminal would obey.
    err << "plim-panel: " << escapedPiece(error.message) << '\n' << error.usage;
    if (error.json) {
        printJson(bare(machine, error.command, "", PlimPanel::Outcome::usageError, error.message), out);
    }
    return delivered(out, err, ExitCode::usage);
}

std::string versionText(const Machine& machine)
{
    const auto carried = machine.installer.carriedVersion();
    return "plim-panel " + machine.installerVersion.value_or("development") +
           (carried ? " (carries the Plim panel " + *carried + ")" : " (carries no Plim panel)");
}

// Whether the account's home folder is there to install into.
bool homeExists(const Platform::UserAccount& account)
{
    std::error_code error;
    return std::filesystem::is_directory(account.home, error);
}

// Runs the command on the installer's folders; every invocation answers with a report.
Report commandReport(const Context& context)
{
    try {
        switch (context.options.command) {
        case Command::status:
            return status(context);
        case Command::install:
            return install(context);
        case Command::remove:
            return remove(context);
        case Command::verify:
            return verify(context);
        case Command::doctor:
            return doctor(context);
        }
    } catch (const std::exception& error) {
        auto failure = bare(context.machine, context.options.command, context.options.user,
                            PlimPanel::Outcome::failed, "Something went wrong.");
        failure.errorText = error.what();
        return failure;
    }
    return bare(context.machine, context.options.command, context.options.user, PlimPanel::Outcome::failed,
                "Something went wrong.");
}

// Runs the command for the account --user named, as that user, so that nothing they planted in
// their folder can make root write elsewhere. Status and install look at both folders, as the
// window would for that user, and act only in the user's own (Context::refusal); remove takes
// the user's own copy alone.
Printed asNamedUser(const Machine& machine, const Options& options, const Platform::UserAccount& account)
{
    const auto folders =
        options.command == Command::remove ? Installer::Folders::user : Installer::Folders::both;
    const auto limit = machine.asUserTimeLimit.value_or(asUserTimeLimit(options.command));
    const auto printed = printedAsUser(account, limit, [&] {
        // Root asked for this change: the log says so, beside the account it was made for.
        Installer::recordForRoot();
        auto installer = machine.installer;
        installer.home = account.home;
        return print(commandReport({installer, machine, folders, options}), options.json);
    });
    return std::visit(PlimPanel::Overloaded{
                          [](const Printed& done) { return done; },
                          [&](const NotAsUser& notAsUser) {
                              auto failure =
                                  bare(machine, options.command, options.user, PlimPanel::Outcome::failed,
                                       "Couldn\u2019t work as " + options.user + ".");
                              failure.errorText = notAsUser.whyNot;
                              return print(failure, options.json);
                          },
                      },
                      printed);
}

} // namespace

int run(const std::vector<std::string>& arguments, const Machine& machine, std::ostream& out,
        std::ostream& err)
{
    // Inside the administrator prompt's command: hold root's lock while the window's install script
    // runs. Not a command of its own, so neither usage nor --help names it.
    if (!arguments.empty() && arguments.front() == Installer::holdRootLockMode) {
        return Installer::runHoldingRootLock(*machine.installer.processRunner,
                                             {arguments.begin() + 1, arguments.end()}, err);
    }
    const auto parsed = parse(arguments, versionText(machine), machine.root);
    if (const auto* printout = std::get_if<Printout>(&parsed)) {
        if (printout->version && printout->json) {
            auto version = bare(machine, std::nullopt, "", PlimPanel::Outcome::failed, "");
            // The version is no ending of a change: it has its own word and exit code 0.
            version.finish(ExitCode::done, "version", versionText(machine));
            printJson(version, out);
        } else {
            out << printout->text;
        }
        return delivered(out, err, ExitCode::done);
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        return usageError(machine, *error, out, err);
    }
    const auto& options = std::get<Options>(parsed);
    // A change is never left running unobserved: a hang-up, interrupt or termination lets the
    // change end (the script finishes or rolls back the swap, or stops before it), and the run
    // then says and logs what happened.
    std::optional<Platform::HeldSignals> held;
    if (options.command == Command::install || options.command == Command::remove) {
        held.emplace();
    }

    Printed printed;
    if (options.allUsers) {
        printed = forAllUsers(
            machine, options,
            [&](const Options& forUser, const Platform::UserAccount& account) {
                return asNamedUser(machine, forUser, account);
            },
            [&](const Options& inSystem) {
                return print(
                    commandReport({machine.installer, machine, Installer::Folders::system, inSystem}), true);
            });
    } else if (options.userGiven) {
        const auto account = machine.findUser(options.user);
        if (!account) {
            printed = print(bare(machine, options.command, options.user, PlimPanel::Outcome::unknownUser,
                                 "There is no user named " + options.user + "."),
                            options.json);
        } else if (account->uid == 0) {
            return usageError(machine,
                              {options.command, options.json,
                               "--user names root, whose own folder is never the place: use --system",
                               options.usage},
                              out, err);
        } else if (options.command == Command::install && !homeExists(*account)) {
            auto missing =
                bare(machine, options.command, options.user, PlimPanel::Outcome::missingHome,
                     "The home folder of " + account->name + ", " + account->home.string() +
                         ", does not exist. Nothing was changed. Make it for them: sudo mkdir -p -m 700 " +
                         shellWord(account->home) + " && sudo chown " + account->name + ": " +
                         shellWord(account->home) + ", then run this again.");
            printed = print(missing, options.json);
        } else {
            printed = asNamedUser(machine, options, *account);
        }
    } else {
        // Root's own home is never the place: root works in the system folder.
        const auto folders =
            machine.root || options.system ? Installer::Folders::system : Installer::Folders::both;
        printed = print(commandReport({machine.installer, machine, folders, options}), options.json);
    }
    err << printed.err;
    if (!options.quiet) {
        out << printed.out;
    }
    return delivered(out, err, printed.exitCode);
}

} // namespace Cli
