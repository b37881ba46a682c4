#pragma once

#include "cli/exit_code.h"
#include "cli/options.h"
#include "installer/verify_report.h"
#include "rules/compatibility.h"
#include "rules/outcome.h"
#include "rules/plan.h"
#include "signature/signature.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One typed report per command: what it found and did, printed as text or as JSON by two printers
// that are peers (text_printer.h, json_printer.h).
namespace Cli {

// What every answer holds. Alone, it is the answer of an invocation whose command did not run: a
// usage error, an unknown user, a failure before or around the command.
struct Summary
{
    std::optional<Command> command;
    std::string outcome;
    int exitCode = ExitCode::done;
    std::string message;                  // the answer in one sentence
    std::optional<std::string> errorText; // the failing step's own error output
    std::optional<std::string> installerVersion;
    std::optional<std::string> carriedVersion;
    std::optional<std::string> user; // the --user name
    // Said on standard error whatever the outcome, which they do not change.
    std::vector<std::string> warnings;

    void finish(PlimPanel::Outcome ending, std::string sentence)
    {
        finish(PlimPanel::exitCode(ending), std::string(PlimPanel::name(ending)), std::move(sentence));
    }
    // For the answers that are no single ending: status's plan, --all-users' worst code.
    void finish(int code, std::string outcomeName, std::string sentence)
    {
        exitCode = code;
        outcome = std::move(outcomeName);
        message = std::move(sentence);
    }
};

enum class FolderScope
{
    user,
    system,
};

// One extensions folder looked at.
struct FolderReport
{
    FolderScope scope = FolderScope::user;
    std::filesystem::path extensions;
    std::filesystem::path place;
    PlimPanel::Entry entry;
    // Root's walk refused the folder, so nothing below it was read: `entry` says nothing of what is
    // there, and `refusal` says why.
    bool unread = false;
    std::optional<std::string> version; // the panel's, or the linked copy's
    bool writable = false;
    std::optional<Signature::Verdict> signature; // of a copy Adobe's applications could load
    // The same verdict as the copy's health: only for a folder of ours (a developer's link is never
    // judged), and only when this build could check it.
    std::optional<Signature::Verdict> health;
    // Why no install will act in this folder though it may be writable: root's rule refuses it.
    std::optional<std::string> refusal;
    // The folder's last recorded change: one line of its log, a JSON object (installer/change_log.h).
    std::optional<std::string> lastChange;
    // Hidden work folders (.co.plim.panel.*) earlier runs left there; the next install or removal
    // that can clears them, but for an old copy that may be the only one.
    std::vector<std::filesystem::path> leftovers;
};

// The copy Adobe's applications load.
struct LoadedCopy
{
    FolderScope scope = FolderScope::user;
    std::filesystem::path place;
    std::optional<std::string> version;
};

// An installed Adobe application and what it does with the panel.
struct HostReport
{
    PlimPanel::HostApplication app;
    std::optional<int> cep; // the CEP its release carries
    PlimPanel::Verdict verdict;
};

struct StatusReport
{
    Summary summary;
    std::string status; // the window's status line
    std::string detail; // and its detail
    PlimPanel::Plan plan;
    std::vector<FolderReport> folders; // the user's first
    std::optional<LoadedCopy> loads;
    std::optional<bool> loadsActedOnCopy;
    // Whether the panel appears in Adobe's applications: whether the copy they load passes its
    // signature check. Nothing when no copy is loaded or its health is not known.
    std::optional<bool> willAppear;
    bool wouldRepair = false; // an install would put a damaged copy in again
    std::optional<std::string> loadNote;
    int check = ExitCode::done;             // what --check exits with: 0, 1 or 2
    std::optional<std::string> checkReason; // for 2: why no install can, and what does
    // The installed applications, judged by the manifest of the copy they load (the carried
    // panel's when none is installed).
    std::vector<HostReport> hosts;
};

struct InstallReport
{
    Summary summary;
    std::optional<std::filesystem::path> extensions;
    std::optional<std::filesystem::path> place;
    std::optional<std::string> previousVersion;
    std::optional<std::string> installedVersion;
    std::optional<bool> oldCopyInPlace;          // after a failed swap of a copy that was there
    std::optional<Signature::Verdict> signature; // the carried archive's
    bool force = false;                          // --force: even over a healthy current or newer copy
    bool dryRun = false;                         // --dry-run: nothing was changed
};

struct RemoveReport
{
    Summary summary;
    std::filesystem::path extensions;
    std::filesystem::path place;
    std::optional<std::string> removedVersion;
    bool leftover = false;                             // a hidden folder keeps what could not be deleted
    std::optional<std::filesystem::path> leftoverPath; // and that folder, when it was told apart
    bool dryRun = false;                               // --dry-run: nothing was changed
};

enum class Checked
{
    archive,
    folder,
};

struct VerifyReport
{
    Summary summary;
    std::optional<std::filesystem::path> path;
    std::optional<Checked> kind;
    std::optional<Signature::Verdict> signature;
    // An archive's: the SHA-256 of exactly the bytes verified, for whoever unpacks it later.
    std::optional<std::string> sha256;
    // A valid archive's: what unpacking it takes on disk, from the sizes its entries declare.
    std::optional<std::uint64_t> unpackedBytes;
    std::optional<std::string> version; // the version its manifest names
    // A valid archive's manifest: the hosts it names and the CEP runtime it needs.
    std::optional<PlimPanel::PanelNeeds> needs;
};

// One check of doctor's: whether it stands in the panel's way, and what fixes it.
struct DoctorCheck
{
    enum class Result
    {
        ok,
        fails, // stands in the way: `fix` says what to do
        note,  // worth knowing, decides nothing
    };
    std::string check; // what is checked, one word: "copy", "loads", "otherCopy", "path", "host", "log"
    Result result = Result::ok;
    std::string text;
    std::optional<std::string> fix;
};

struct DoctorReport
{
    Summary summary;
    std::vector<DoctorCheck> checks;
    std::vector<HostReport> hosts;
};

using Report = std::variant<Summary, StatusReport, InstallReport, RemoveReport, VerifyReport, DoctorReport>;

const Summary& summaryOf(const Report& report);

// The plan's name, as status's "plan" and "outcome".
std::string planName(const PlimPanel::Plan& plan);

// A signature verdict spelled out, its words included: the printers' common reading of it, as the
// verify report carries it.
using Installer::SignatureReport;
SignatureReport signatureReport(const Signature::Verdict& verdict);

} // namespace Cli
