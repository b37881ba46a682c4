#include "cli/json_printer.h"
#include "installer/health.h"
#include "installer/signature_verifier.h"
#include "installer/verify_report.h"
#include "rules/compatibility.h"
#include "rules/overloaded.h"

namespace Cli {
namespace {

template <class T> Json orNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<std::filesystem::path>& path)
{
    return path ? Json(path->string()) : Json(nullptr);
}

Json signatureJson(const std::optional<Signature::Verdict>& verdict)
{
    return verdict ? Installer::signatureJson(signatureReport(*verdict)) : Json(nullptr);
}

// An installed copy's health: the verdict's result, in words for people, and the file it names.
Json healthJson(const std::optional<Signature::Verdict>& verdict)
{
    if (!verdict) {
        return nullptr;
    }
    const auto signature = signatureReport(*verdict);
    Json json;
    json["result"] = signature.result;
    json["valid"] = signature.valid;
    json["text"] = Installer::describeCopy(*verdict);
    json["file"] = orNull(Installer::namedFile(*verdict));
    json["finderFile"] = Installer::isFinderFile(*verdict);
    return json;
}

std::string scopeName(FolderScope scope)
{
    return scope == FolderScope::user ? "user" : "system";
}

Json summaryJson(const Summary& summary)
{
    Json json;
    json["schema"] = Installer::reportSchema;
    json["command"] = summary.command ? Json(std::string(name(*summary.command))) : Json(nullptr);
    json["outcome"] = summary.outcome;
    json["exitCode"] = summary.exitCode;
    json["message"] = summary.message;
    json["errorText"] = orNull(summary.errorText);
    json["installerVersion"] = orNull(summary.installerVersion);
    json["carriedVersion"] = orNull(summary.carriedVersion);
    json["user"] = orNull(summary.user);
    return json;
}

Json folderJson(const FolderReport& folder)
{
    Json json;
    json["scope"] = scopeName(folder.scope);
    json["extensions"] = folder.extensions.string();
    json["place"] = folder.place.string();
    json["entry"] = nullptr;
    json["version"] = orNull(folder.version);
    json["linkDestination"] = nullptr;
    json["writable"] = folder.writable;
    json["signature"] = signatureJson(folder.signature);
    json["health"] = healthJson(folder.health);
    json["refusal"] = orNull(folder.refusal);
    json["lastChange"] = folder.lastChange ? Json::parse(*folder.lastChange, nullptr, false) : Json(nullptr);
    if (json["lastChange"].is_discarded()) {
        json["lastChange"] = nullptr;
    }
    json["leftovers"] = Json::array();
    for (const auto& leftover : folder.leftovers) {
        json["leftovers"].push_back(leftover.string());
    }
    std::visit(PlimPanel::Overloaded{
                   [&](const PlimPanel::Entry::Symlink& link) {
                       json["entry"] = "link";
                       json["linkDestination"] = link.destination;
                   },
                   [&](const PlimPanel::Entry::Folder&) { json["entry"] = "panel"; },
                   [&](const PlimPanel::Entry::Missing&) { json["entry"] = "missing"; },
                   [&](const PlimPanel::Entry::Other&) { json["entry"] = "other"; },
               },
               folder.entry.value);
    if (folder.unread) {
        json["entry"] = "unread";
    }
    return json;
}

Json hostJson(const HostReport& host)
{
    const auto& app = host.app;
    Json json;
    json["id"] = app.host ? Json(std::string(PlimPanel::hostIDs(*app.host).front())) : Json(nullptr);
    json["name"] = app.host ? Json(std::string(PlimPanel::hostName(*app.host))) : Json(nullptr);
    json["bundleID"] = orNull(app.bundleID);
    json["path"] = app.place.string();
    json["version"] = orNull(app.version);
    json["year"] = orNull(app.year);
    json["cep"] = orNull(host.cep);
    json["verdict"] = std::string(PlimPanel::fitWord(host.verdict.fit));
    json["text"] = PlimPanel::verdictSentence(app, host.verdict);
    json["problem"] = orNull(app.problem);
    return json;
}

Json hostsJson(const std::vector<HostReport>& hosts)
{
    Json json = Json::array();
    for (const auto& host : hosts) {
        json.push_back(hostJson(host));
    }
    return json;
}

std::string resultName(DoctorCheck::Result result)
{
    switch (result) {
    case DoctorCheck::Result::ok:
        return "ok";
    case DoctorCheck::Result::fails:
        return "fails";
    case DoctorCheck::Result::note:
        break;
    }
    return "note";
}

} // namespace

Json toJson(const Report& report)
{
    auto json = summaryJson(summaryOf(report));
    std::visit(PlimPanel::Overloaded{
                   [](const Summary&) {},
                   [&](const StatusReport& status) {
                       json["status"] = status.status;
                       json["detail"] = status.detail;
                       json["plan"] = planName(status.plan);
                       const auto target = status.plan.target();
                       json["target"] = target ? Json{{"extensions", target->extensions.string()},
                                                      {"needsAdministrator", target->needsAdministrator}}
                                               : Json(nullptr);
                       json["wouldChange"] = target.has_value();
                       json["folders"] = Json::array();
                       for (const auto& folder : status.folders) {
                           json["folders"].push_back(folderJson(folder));
                       }
                       json["loads"] = status.loads ? Json{{"scope", scopeName(status.loads->scope)},
                                                           {"place", status.loads->place.string()},
                                                           {"version", orNull(status.loads->version)}}
                                                    : Json(nullptr);
                       json["loadsActedOnCopy"] = orNull(status.loadsActedOnCopy);
                       json["loadNote"] = orNull(status.loadNote);
                       json["willAppear"] = orNull(status.willAppear);
                       json["wouldRepair"] = status.wouldRepair;
                       json["check"] = status.check;
                       json["checkReason"] = orNull(status.checkReason);
                       json["hosts"] = hostsJson(status.hosts);
                   },
                   [&](const DoctorReport& doctor) {
                       json["checks"] = Json::array();
                       for (const auto& check : doctor.checks) {
                           json["checks"].push_back({{"check", check.check},
                                                     {"result", resultName(check.result)},
                                                     {"text", check.text},
                                                     {"fix", orNull(check.fix)}});
                       }
                       json["hosts"] = hostsJson(doctor.hosts);
                   },
                   [&](const InstallReport& install) {
                       json["extensions"] = orNull(install.extensions);
                       json["place"] = orNull(install.place);
                       json["previousVersion"] = orNull(install.previousVersion);
                       json["installedVersion"] = orNull(install.installedVersion);
                       json["oldCopyInPlace"] = orNull(install.oldCopyInPlace);
                       json["signature"] = signatureJson(install.signature);
                       json["force"] = install.force;
                       json["dryRun"] = install.dryRun;
                   },
                   [&](const RemoveReport& remove) {
                       json["extensions"] = remove.extensions.string();
                       json["place"] = remove.place.string();
                       json["removedVersion"] = orNull(remove.removedVersion);
                       json["leftover"] = remove.leftover;
                       json["leftoverPath"] = orNull(remove.leftoverPath);
                       json["dryRun"] = remove.dryRun;
                   },
                   [&](const VerifyReport& verify) {
                       std::optional<std::string_view> kind;
                       if (verify.kind) {
                           kind = *verify.kind == Checked::folder ? Installer::folderKind
                                                                  : Installer::archiveKind;
                       }
                       std::optional<SignatureReport> signature;
                       if (verify.signature) {
                           signature = signatureReport(*verify.signature);
                       }
                       Installer::writeVerifyKeys(json, verify.path, kind, signature, verify.sha256,
                                                  verify.unpackedBytes);
                       Installer::writeNeedsKeys(json, verify.needs);
                       Installer::writeVersionKey(json, verify.version);
                   },
               },
               report);
    return json;
}

std::string oneLine(const Json& json)
{
    // No indent: a line break inside a text is escaped, so the object is exactly one line.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

void printJson(const Report& report, std::ostream& out)
{
    out << oneLine(toJson(report));
}

} // namespace Cli
