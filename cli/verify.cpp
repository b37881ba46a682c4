#include "cli/command.h"
#include "installer/verify_report.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "rules/compatibility.h"
#include "signature/panel_version.h"
#include "signature/signature.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Cli {

// verify's two answers are the report's own (installer/verify_report.h), which the application reads.
static_assert(Installer::verifyValidStatus == ExitCode::done);
static_assert(Installer::verifyNotValidStatus == ExitCode::damagedArchive);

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
    bool isDirectory = false;
    if (!report.path || !installer.fileManager->fileExistsAtPath(*report.path, isDirectory)) {
        summary.finish(PlimPanel::Outcome::notFound, report.path ? "Nothing at " + report.path->string() + "."
                                                                 : "This copy carries no panel archive.");
        return report;
    }
    // Root opens only what the path itself names, and only a regular file or a folder: a link
    // could lead it to a file no user may read, a device or a FIFO could block it or never end.
    Platform::FileDescriptor opened;
    auto checkedPath = *report.path;
    if (context.machine.root) {
        const auto calls = Platform::realSystemCalls();
        struct stat info
        {
        };
        const bool isLink = calls->lstat(report.path->c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        if (!isLink && S_ISREG(info.st_mode)) {
            opened = Platform::FileDescriptor::openForReading(*report.path, calls, false);
        }
        struct stat same
        {
        };
        const bool regular = opened.isOpen() && calls->fstat(opened.get(), &same) == 0 &&
                             S_ISREG(same.st_mode) && same.st_dev == info.st_dev &&
                             same.st_ino == info.st_ino;
        if (!isLink && S_ISDIR(info.st_mode)) {
            isDirectory = true;
        } else if (regular) {
            // The file opened, and no other that may take its name meanwhile.
            isDirectory = false;
            checkedPath = "/dev/fd/" + std::to_string(opened.get());
        } else {
            const auto what = isLink ? "a link" : "neither a regular file nor a folder";
            summary.errorText = report.path->string() + " is " + what;
            summary.finish(PlimPanel::Outcome::notFound,
                           "As root, plim-panel checks only a regular file or a folder that the path itself "
                           "names, and " +
                               report.path->string() + " is " + what +
                               ". Nothing was read. Name the archive or folder itself.");
            return report;
        }
    }
    report.kind = isDirectory ? Checked::folder : Checked::archive;
    const auto& verifier = installer.verifier;
    if (!verifier) {
        summary.finish(PlimPanel::Outcome::failed, "This build of plim-panel cannot check signatures.");
        return report;
    }
    if (report.kind == Checked::archive) {
        // With what a valid panel asks of Adobe's applications, read from the very bytes verified.
        const auto reading = verifier->readArchive(checkedPath);
        report.signature = reading.verification.verdict;
        if (!reading.verification.sha256.empty()) {
            report.sha256 = reading.verification.sha256;
        }
        if (reading.verification.unpackedBytes > 0) {
            report.unpackedBytes = reading.verification.unpackedBytes;
        }
        report.needs = reading.needs;
    } else {
        report.signature = verifier->verifyFolder(checkedPath);
    }
    // The file root opened, read again from its start (on a Mac, /dev/fd/N shares the offset).
    if (opened.isOpen()) {
        ::lseek(opened.get(), 0, SEEK_SET);
    }
    report.version = Signature::panelVersion(checkedPath, isDirectory);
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

} // namespace Cli
