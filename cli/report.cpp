#include "cli/report.h"
#include "rules/overloaded.h"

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

SignatureReport signatureReport(const Signature::Verdict& verdict)
{
    auto report = Installer::signatureReport(verdict);
    report.text = Signature::describe(verdict);
    return report;
}

} // namespace Cli
