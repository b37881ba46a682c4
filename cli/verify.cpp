#include "cli/command.h"
#include "installer/signature_verifier.h"
#include "installer/verify_report.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "rules/compatibility.h"
#include "signature/panel_version.h"
#include "signature/signature.h"

#include <string>
#include <sys/stat.h>

namespace Cli {

// verify's two answers are the report's own (installer/verify_report.h), which the application reads.
static_assert(Installer::verifyValidStatus == ExitCode::done);
static_assert(Installer::verifyNotValidStatus == ExitCode::damagedArchive);

namespace {

// The report's verdict, sentence and version, once the check has answered.
VerifyReport& finished(VerifyReport& report)
{
    auto& summary = report.summary;
    const auto text = Signature::describe(*report.signature);
    const auto checkedVersion = report.version ? " Version checked: " + *report.version + "." : std::string();
    if (Signature::isValid(*report.signature)) {
        auto sentence = text;
        if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') {
            sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        }
        summary.finish(PlimPanel::Outcome::valid, sentence + "." + checkedVersion);
        return report;
    }
    summary.finish(PlimPanel::Outcome::notValid,
                   "The signature does not hold: " + text + "." + checkedVersion);
    return report;
}

// Takes what a check of an open archive or folder said.
void take(VerifyReport& report, const Installer::OpenedCheck& check)
{
    const auto& verification = check.reading.verification;
    report.signature = verification.verdict;
    if (report.kind == Checked::archive && !verification.sha256.empty()) {
        report.sha256 = verification.sha256;
    }
    if (report.kind == Checked::archive && verification.unpackedBytes > 0) {
        report.unpackedBytes = verification.unpackedBytes;
    }
    report.needs = check.reading.needs;
    report.version = check.version;
}

} // namespace

VerifyReport verify(const Context& context)
{
    const auto& installer = context.installer;
    VerifyReport report;
    report.summary = context.summary(installer.carriedVersion());
    auto& summary = report.summary;
    if (!context.options.path.empty()) {
        report.path = context.options.path;
    } else {
        report.path = installer.bundledZXP();
    }
    // Root's own check, in this child: the parent opened what it checks and passed it on; the path
    // only names it. Checked here, in this process, and through the descriptor alone.
    if (context.options.descriptor) {
        const auto opened = Platform::FileDescriptor::copyOf(*context.options.descriptor);
        struct stat info
        {
        };
        if (!opened.isOpen() || opened.calls().fstat(opened.get(), &info) != 0 ||
            !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
            summary.finish(PlimPanel::Outcome::notFound, "Nothing to check is open as descriptor " +
                                                             std::to_string(*context.options.descriptor) +
                                                             ".");
            return report;
        }
        report.kind = S_ISDIR(info.st_mode) ? Checked::folder : Checked::archive;
        take(report, Installer::signatureVerifier()->checkOpened(opened, report.kind == Checked::folder,
                                                                 *report.path));
        return finished(report);
    }
    bool isDirectory = false;
    if (!report.path || !installer.fileManager->fileExistsAtPath(*report.path, isDirectory)) {
        summary.finish(PlimPanel::Outcome::notFound, report.path ? "Nothing at " + report.path->string() + "."
                                                                 : "This copy carries no panel archive.");
        return report;
    }
    const auto& verifier = installer.verifier;
    // Root opens only what the path itself names, and only a regular file or a folder: a link
    // could lead it to a file no user may read, a device or a FIFO could block it or never end.
    // What it opened is checked through the descriptor alone (in a child, by root's verifier).
    if (context.machine.root) {
        const auto calls = Platform::realSystemCalls();
        struct stat info
        {
        };
        const bool isLink = calls->lstat(report.path->c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        Platform::FileDescriptor opened;
        if (!isLink && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
            opened = Platform::FileDescriptor::openForReading(*report.path, calls, false);
        }
        struct stat same
        {
        };
        // The file or folder opened, and no other that may take its name meanwhile.
        const bool kept = opened.isOpen() && calls->fstat(opened.get(), &same) == 0 &&
                          (same.st_mode & S_IFMT) == (info.st_mode & S_IFMT) && same.st_dev == info.st_dev &&
                          same.st_ino == info.st_ino;
        if (!kept) {
            const auto what = isLink ? "a link" : "neither a regular file nor a folder";
            summary.errorText = report.path->string() + " is " + what;
            summary.finish(PlimPanel::Outcome::notFound,
                           "As root, plim-panel checks only a regular file or a folder that the path itself "
                           "names, and " +
                               report.path->string() + " is " + what +
                               ". Nothing was read. Name the archive or folder itself.");
            return report;
        }
        report.kind = S_ISDIR(same.st_mode) ? Checked::folder : Checked::archive;
        if (!verifier) {
            summary.finish(PlimPanel::Outcome::failed, "This build of plim-panel cannot check signatures.");
            return report;
        }
        take(report, verifier->checkOpened(opened, report.kind == Checked::folder, *report.path));
        return finished(report);
    }
    report.kind = isDirectory ? Checked::folder : Checked::archive;
    if (!verifier) {
        summary.finish(PlimPanel::Outcome::failed, "This build of plim-panel cannot check signatures.");
        return report;
    }
    if (report.kind == Checked::archive) {
        // With what a valid panel asks of Adobe's applications, read from the very bytes verified.
        const auto reading = verifier->readArchive(*report.path);
        report.signature = reading.verification.verdict;
        if (!reading.verification.sha256.empty()) {
            report.sha256 = reading.verification.sha256;
        }
        if (reading.verification.unpackedBytes > 0) {
            report.unpackedBytes = reading.verification.unpackedBytes;
        }
        report.needs = reading.needs;
    } else {
        report.signature = verifier->verifyFolder(*report.path);
    }
    report.version = Signature::panelVersion(*report.path, isDirectory);
    return finished(report);
}

} // namespace Cli
