#include "cli/text_printer.h"
#include "cli/json_printer.h"
#include "installer/signature_verifier.h"
#include "rules/compatibility.h"
#include "rules/overloaded.h"
#include "rules/text.h"

#include <sstream>

namespace Cli {
namespace {

std::string entryText(const FolderReport& folder)
{
    if (folder.unread) {
        return std::string("not looked at");
    }
    const auto version = folder.version.value_or("unknown version");
    return std::visit(
        PlimPanel::Overloaded{
            [&](const PlimPanel::Entry::Folder&) { return "the Plim panel, " + version; },
            [&](const PlimPanel::Entry::Symlink& link) {
                return "a developer\u2019s link to " + link.destination +
                       (folder.version ? " (the Plim panel, " + version + ")" : std::string());
            },
            [](const PlimPanel::Entry::Other&) { return std::string("another extension\u2019s folder"); },
            [](const PlimPanel::Entry::Missing&) { return std::string("nothing"); },
        },
        folder.entry.value);
}

// A log line in a few words: "2024-05-01T10:00:00Z update 1.0 → 1.2.0 by anna (updated)".
std::string lastChangeText(const std::string& line)
{
    const auto change = Json::parse(line, nullptr, false);
    const auto text = [&](const char* key) {
        return change.is_object() && change.contains(key) && change[key].is_string()
                   ? change[key].get<std::string>()
                   : std::string();
    };
    if (!change.is_object()) {
        return line;
    }
    auto said = text("time") + " " + text("action");
    const auto before = text("previousVersion");
    const auto after = text("newVersion");
    if (!before.empty() || !after.empty()) {
        said += " " + (before.empty() ? std::string("none") : before) + " \u2192 " +
                (after.empty() ? std::string("none") : after);
    }
    if (!text("user").empty()) {
        said += " by " + text("user");
    }
    return said + " (" + text("outcome") + ")";
}

// The installed applications, one a line: the verdict's sentence, then the particulars.
void printHosts(const std::vector<HostReport>& hosts, std::ostream& out)
{
    if (hosts.empty()) {
        out << "Adobe applications: none found\n";
        return;
    }
    out << "Adobe applications:\n";
    for (const auto& host : hosts) {
        out << "  " << PlimPanel::verdictSentence(host.app, host.verdict);
        if (host.app.bundleID) {
            out << " \u00b7 " << *host.app.bundleID;
        }
        if (host.cep) {
            out << " \u00b7 CEP " << *host.cep;
        }
        out << " \u00b7 " << host.app.place.string() << '\n';
    }
}

void printStatus(const StatusReport& report, std::ostream& out)
{
    // Each piece on its own: a line break inside a name or a version must not start a line.
    const auto piece = [](std::string_view text) { return escapedPiece(text); };
    out << piece(report.status) << '\n' << piece(report.detail) << '\n';
    out << "Carried panel: " << piece(report.summary.carriedVersion.value_or("none")) << '\n';
    for (const auto& folder : report.folders) {
        out << (folder.scope == FolderScope::user ? "User" : "System")
            << " folder: " << piece(folder.extensions.string()) << "\n  " << piece(entryText(folder))
            << " \u00b7 "
            << (folder.refusal    ? "refused by every install: " + piece(*folder.refusal)
                : folder.writable ? std::string("writable")
                                  : std::string("not writable without an administrator"));
        if (folder.health) {
            out << " \u00b7 signature: " << piece(Installer::describeCopy(*folder.health));
        } else if (folder.signature) {
            out << " \u00b7 signature: " << piece(Signature::describe(*folder.signature));
        }
        out << '\n';
        if (folder.lastChange) {
            out << "  last change: " << piece(lastChangeText(*folder.lastChange)) << '\n';
        }
        for (const auto& leftover : folder.leftovers) {
            out << "  left behind by an earlier run: " << leftover.string() << '\n';
        }
    }
    if (report.loads) {
        out << "Adobe\u2019s applications load: " << piece(report.loads->place.string()) << " ("
            << piece(report.loads->version.value_or("unknown version")) << ")";
        if (report.willAppear) {
            out << (*report.willAppear ? " \u00b7 the panel will appear"
                                       : " \u00b7 the panel will not appear: it fails its signature check");
        }
        out << '\n';
    } else {
        out << "Adobe\u2019s applications load: no copy of the Plim panel\n";
    }
    if (report.loadNote) {
        out << "Note: " << piece(*report.loadNote) << '\n';
    }
    if (report.checkReason && report.checkReason != report.loadNote) {
        out << "No install here can fix it: " << *report.checkReason << '\n';
    }
    printHosts(report.hosts, out);
}

void printDoctor(const DoctorReport& report, std::ostream& out)
{
    for (const auto& check : report.checks) {
        const char* result = check.result == DoctorCheck::Result::ok      ? "ok"
                             : check.result == DoctorCheck::Result::fails ? "fails"
                                                                          : "note";
        out << result << ": " << check.text;
        if (check.fix) {
            out << " Fix: " << *check.fix;
        }
        out << '\n';
    }
    out << report.summary.message << '\n';
}

// The signature's particulars under verify's sentence, one "name: value" a line.
void printSignature(const Signature::Verdict& verdict, std::ostream& out)
{
    const auto signature = signatureReport(verdict);
    const std::pair<const char*, const std::optional<std::string>*> particulars[] = {
        {"signer", &signature.signer},
        {"certificateEnds", &signature.certificateEnds},
        {"certificateBegins", &signature.certificateBegins},
        {"signedAt", &signature.signedAt},
        {"file", &signature.file},
        {"reason", &signature.reason},
    };
    out << "  result: " << escapedPiece(signature.result) << '\n';
    for (const auto& [name, value] : particulars) {
        if (*value) {
            out << "  " << name << ": " << escapedPiece(**value) << '\n';
        }
    }
}

void printUnescaped(const Report& report, std::ostream& out)
{
    std::visit(PlimPanel::Overloaded{
                   [&](const StatusReport& status) { printStatus(status, out); },
                   [&](const DoctorReport& doctor) { printDoctor(doctor, out); },
                   [&](const VerifyReport& verify) {
                       out << escapedPiece(verify.summary.message) << '\n';
                       if (verify.signature) {
                           printSignature(*verify.signature, out);
                       }
                   },
                   [&](const auto&) { out << escapedPiece(summaryOf(report).message) << '\n'; },
               },
               report);
}

} // namespace

std::string escapedControls(std::string_view text)
{
    return PlimPanel::Text::escapedForTerminal(text, PlimPanel::Text::LineBreaks::kept);
}

std::string escapedPiece(std::string_view text)
{
    return PlimPanel::Text::escapedForTerminal(text, PlimPanel::Text::LineBreaks::escaped);
}

void printText(const Report& report, std::ostream& out)
{
    std::ostringstream text;
    printUnescaped(report, text);
    out << escapedControls(text.str());
}

} // namespace Cli
