#include "cli/report.h"
#include "rules/overloaded.h"

#include <chrono>
#include <cstdio>

namespace Cli {

const Summary& summaryOf(const Report& report)
{
    return std::visit(PlimPanel::Overloaded{
                          [](const Summary& summary) -> const Summary& { return summary; },
                          [](const auto& commandReport) -> const Summary& { return commandReport.summary; },
                      },
                      report);
}

std::string planName(const PlimPanel::Plan& plan)
{
    using Plan = PlimPanel::Plan;
    return std::visit(PlimPanel::Overloaded{
                          [](const Plan::DeveloperCopy&) { return "developerCopy"; },
                          [](const Plan::NotOurs&) { return "notOurs"; },
                          [](const Plan::Install&) { return "install"; },
                          [](const Plan::Update&) { return "update"; },
                          [](const Plan::Current&) { return "current"; },
                          [](const Plan::Newer&) { return "newer"; },
                          [](const Plan::BundleMissing&) { return "bundleMissing"; },
                      },
                      plan.value);
}

namespace {

std::string isoTime(const Signature::Time& time)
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

SignatureReport signatureReport(const Signature::Verdict& verdict)
{
    SignatureReport report;
    report.valid = Signature::isValid(verdict);
    report.text = Signature::describe(verdict);
    std::visit(PlimPanel::Overloaded{
                   [&](const Signature::Valid& valid) {
                       report.result = "valid";
                       report.signer = valid.signer;
                       report.certificateBegins = isoTime(valid.certificateBegins);
                       report.certificateEnds = isoTime(valid.certificateEnds);
                       if (valid.signedAt) {
                           report.signedAt = isoTime(*valid.signedAt);
                       }
                   },
                   [&](const Signature::Unsigned&) { report.result = "unsigned"; },
                   [&](const Signature::FileChanged& file) {
                       report.result = "fileChanged";
                       report.file = file.path;
                   },
                   [&](const Signature::FileUnlisted& file) {
                       report.result = "fileUnlisted";
                       report.file = file.path;
                   },
                   [&](const Signature::FileMissing& file) {
                       report.result = "fileMissing";
                       report.file = file.path;
                   },
                   [&](const Signature::ManifestDigestWrong&) { report.result = "manifestDigestWrong"; },
                   [&](const Signature::SignatureWrong&) { report.result = "signatureWrong"; },
                   [&](const Signature::CertificateExpired& expired) {
                       report.result = "certificateExpired";
                       report.certificateEnds = isoTime(expired.ended);
                   },
                   [&](const Signature::CertificateNotYetValid& early) {
                       report.result = "certificateNotYetValid";
                       report.certificateBegins = isoTime(early.begins);
                   },
                   [&](const Signature::Malformed& malformed) {
                       report.result = "malformed";
                       report.reason = malformed.reason;
                   },
               },
               verdict);
    return report;
}

} // namespace Cli
