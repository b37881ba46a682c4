#include "rules/overloaded.h"
#include "signature/signature.h"
#include "tools/cli.h"

#include <chrono>
#include <cstdio>

namespace Cli {
namespace {

Json isoTime(const Signature::Time& time)
{
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{time - days};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long long>(clock.hours().count()),
                  static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

} // namespace

Json signatureReport(const Signature::Verdict& verdict)
{
    Json report;
    report["result"] = nullptr;
    report["valid"] = Signature::isValid(verdict);
    report["text"] = Signature::describe(verdict);
    report["signer"] = nullptr;
    report["certificateEnds"] = nullptr;
    report["certificateBegins"] = nullptr;
    report["signedAt"] = nullptr;
    report["file"] = nullptr;
    report["reason"] = nullptr;
    std::visit(PlimPanel::Overloaded{
                   [&](const Signature::Valid& valid) {
                       report["result"] = "valid";
                       report["signer"] = valid.signer;
                       report["certificateEnds"] = isoTime(valid.certificateEnds);
                       if (valid.signedAt) {
                           report["signedAt"] = isoTime(*valid.signedAt);
                       }
                   },
                   [&](const Signature::Unsigned&) { report["result"] = "unsigned"; },
                   [&](const Signature::FileChanged& file) {
                       report["result"] = "fileChanged";
                       report["file"] = file.path;
                   },
                   [&](const Signature::FileUnlisted& file) {
                       report["result"] = "fileUnlisted";
                       report["file"] = file.path;
                   },
                   [&](const Signature::FileMissing& file) {
                       report["result"] = "fileMissing";
                       report["file"] = file.path;
                   },
                   [&](const Signature::ManifestDigestWrong&) { report["result"] = "manifestDigestWrong"; },
                   [&](const Signature::SignatureWrong&) { report["result"] = "signatureWrong"; },
                   [&](const Signature::CertificateExpired& expired) {
                       report["result"] = "certificateExpired";
                       report["certificateEnds"] = isoTime(expired.ended);
                   },
                   [&](const Signature::CertificateNotYetValid& early) {
                       report["result"] = "certificateNotYetValid";
                       report["certificateBegins"] = isoTime(early.begins);
                   },
                   [&](const Signature::Malformed& malformed) {
                       report["result"] = "malformed";
                       report["reason"] = malformed.reason;
                   },
               },
               verdict);
    return report;
}

Verifier defaultVerifier()
{
    return [](const std::filesystem::path& path) -> std::optional<SignatureCheck> {
        const auto now = std::chrono::system_clock::now();
        std::error_code error;
        const auto verdict = std::filesystem::is_directory(path, error)
                                 ? Signature::verifyFolder(path, now)
                                 : Signature::verifyArchive(path, now).verdict;
        return SignatureCheck{Signature::isValid(verdict), signatureReport(verdict)};
    };
}

} // namespace Cli
