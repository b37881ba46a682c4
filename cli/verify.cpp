#include "cli/command.h"
#include "platform/file_descriptor.h"
#include "rules/compatibility.h"
#include "signature/signature.h"

#include <string>
#include <sys/stat.h>

namespace Cli {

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
        summary.finish(ExitCode::notFound, "notFound",
                       report.path ? "Nothing at " + report.path->string() + "."
                                   : "This copy carries no panel archive.");
        return report;
    }
    // Root opens only what the path itself names, and only a regular file or a folder: a link
    // could lead it to a file no user may read, a device or a FIFO could block it or never end.
    Platform::FileDescriptor opened;
    auto checkedPath = *report.path;
    if (context.machine.root) {
        struct stat info
        {
        };
        const bool isLink = ::lstat(report.path->c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        if (!isLink && S_ISREG(info.st_mode)) {
            opened =
                Platform::FileDescriptor::openForReading(*report.path, Platform::realSystemCalls(), false);
        }
        struct stat same
        {
        };
        const bool regular = opened.isOpen() && ::fstat(opened.get(), &same) == 0 && S_ISREG(same.st_mode) &&
                             same.st_dev == info.st_dev && same.st_ino == info.st_ino;
        if (!isLink && S_ISDIR(info.st_mode)) {
            isDirectory = true;
        } else if (regular) {
            // The file opened, and no other that may take its name meanwhile.
            isDirectory = false;
            checkedPath = "/dev/fd/" + std::to_string(opened.get());
        } else {
            const auto what = isLink ? "a link" : "neither a regular file nor a folder";
            summary.errorText = report.path->string() + " is " + what;
            summary.finish(ExitCode::notFound, "notFound",
                           "As root, plim-panel checks only a regular file or a folder that the path itself "
                           "names, and " +
                               report.path->string() + " is " + what +
                               ". Nothing was read. Name the archive or folder itself.");
            return report;
        }
    }
    report.kind = isDirectory ? Checked::folder : Checked::archive;
    const auto checked = context.machine.verify(checkedPath);
    if (!checked) {
        summary.finish(ExitCode::failed, "failed", "This build of plim-panel cannot check signatures.");
        return report;
    }
    report.signature = checked->verdict;
    if (report.kind == Checked::archive && !checked->sha256.empty()) {
        report.sha256 = checked->sha256;
    }
    const auto text = Signature::describe(*report.signature);
    if (Signature::isValid(*report.signature)) {
        if (report.kind == Checked::archive) {
            // What the panel asks of Adobe's applications, from the very bytes verified.
            const auto manifest =
                Signature::archiveManifest(checkedPath, checked->sha256, installer.manifestLimit);
            report.needs = manifest ? PlimPanel::panelNeeds(*manifest) : std::nullopt;
        }
        auto sentence = text;
        if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') {
            sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        }
        summary.finish(ExitCode::done, "valid", sentence + ".");
        return report;
    }
    summary.finish(ExitCode::damagedArchive, "notValid", "The signature does not hold: " + text + ".");
    return report;
}

} // namespace Cli
