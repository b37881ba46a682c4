#include "cli/command.h"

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
    report.kind = isDirectory ? Checked::folder : Checked::archive;
    const auto checked = context.machine.verify(*report.path);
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
