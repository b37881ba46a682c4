#include "installer/verify_report.h"

#include "rules/overloaded.h"

#include <chrono>
#include <cstdio>

namespace Installer {
namespace {

using Json = nlohmann::json;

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

template <class T> ReportJson orNull(const std::optional<T>& value)
{
    return value ? ReportJson(*value) : ReportJson(nullptr);
}

// Why an answer cannot be taken.
struct Refused
{
    std::string reason;
};

const Json& member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        throw Refused{std::string("no \"") + key + "\""};
    }
    return *it;
}

std::string text(const Json& object, const char* key)
{
    const auto& value = member(object, key);
    if (!value.is_string()) {
        throw Refused{std::string("\"") + key + "\" is not a text"};
    }
    return value.get<std::string>();
}

bool isDigits(std::string_view piece)
{
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !piece.empty();
}

int number(std::string_view digits)
{
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// A time as isoTime writes it, nothing else.
Signature::Time time(const Json& object, const char* key)
{
    const std::string value = text(object, key);
    const std::string_view t = value;
    const bool shaped = t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' &&
                        t[16] == ':' && t[19] == 'Z' && isDigits(t.substr(0, 4)) &&
                        isDigits(t.substr(5, 2)) && isDigits(t.substr(8, 2)) && isDigits(t.substr(11, 2)) &&
                        isDigits(t.substr(14, 2)) && isDigits(t.substr(17, 2));
    if (shaped) {
        const std::chrono::year_month_day date{
            std::chrono::year{number(t.substr(0, 4))},
            std::chrono::month{static_cast<unsigned>(number(t.substr(5, 2)))},
            std::chrono::day{static_cast<unsigned>(number(t.substr(8, 2)))}};
        const int hours = number(t.substr(11, 2));
        const int minutes = number(t.substr(14, 2));
        const int seconds = number(t.substr(17, 2));
        if (date.ok() && hours < 24 && minutes < 60 && seconds < 60) {
            return std::chrono::sys_days{date} + std::chrono::hours{hours} + std::chrono::minutes{minutes} +
                   std::chrono::seconds{seconds};
        }
    }
    throw Refused{std::string("\"") + key + "\" is not a time"};
}

// The "signature" object back into the verdict it was written from.
Signature::Verdict verdictOf(const Json& signature)
{
    if (!signature.is_object()) {
        throw Refused{"\"signature\" is not an object"};
    }
    const std::string result = text(signature, "result");
    const auto& valid = member(signature, "valid");
    if (!valid.is_boolean() || valid.get<bool>() != (result == "valid")) {
        throw Refused{"\"valid\" does not match \"result\""};
    }
    if (result == "valid") {
        Signature::Valid verdict{text(signature, "signer"), time(signature, "certificateBegins"),
                                 time(signature, "certificateEnds")};
        if (!member(signature, "signedAt").is_null()) {
            verdict.signedAt = time(signature, "signedAt");
        }
        return verdict;
    }
    if (result == "unsigned") {
        return Signature::Unsigned{};
    }
    if (result == "fileChanged") {
        return Signature::FileChanged{text(signature, "file")};
    }
    if (result == "fileUnlisted") {
        return Signature::FileUnlisted{text(signature, "file")};
    }
    if (result == "fileMissing") {
        return Signature::FileMissing{text(signature, "file")};
    }
    if (result == "manifestDigestWrong") {
        return Signature::ManifestDigestWrong{};
    }
    if (result == "signatureWrong") {
        return Signature::SignatureWrong{};
    }
    if (result == "certificateExpired") {
        return Signature::CertificateExpired{time(signature, "certificateEnds")};
    }
    if (result == "certificateNotYetValid") {
        return Signature::CertificateNotYetValid{time(signature, "certificateBegins")};
    }
    if (result == "malformed") {
        return Signature::Malformed{text(signature, "reason")};
    }
    throw Refused{"unknown result \"" + result + "\""};
}

bool isDigest(const std::string& text)
{
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

Signature::ArchiveVerification read(std::string_view output, int status, const std::filesystem::path& path,
                                    std::string_view kind)
{
    if (status != verifyValidStatus && status != verifyNotValidStatus) {
        throw Refused{"it ended with status " + std::to_string(status)};
    }
    const Json report = Json::parse(output, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        throw Refused{"its answer is not a JSON object"};
    }
    const auto& schema = member(report, "schema");
    if (!schema.is_number_integer() || schema.get<long long>() != reportSchema) {
        throw Refused{"an unknown report version"};
    }
    if (text(report, "command") != "verify" || text(report, "path") != path.string() ||
        text(report, "kind") != kind) {
        throw Refused{"a report on something else"};
    }
    const auto& exitCode = member(report, "exitCode");
    if (!exitCode.is_number_integer() || exitCode.get<long long>() != status) {
        throw Refused{"its report and its status disagree"};
    }
    Signature::ArchiveVerification answer{verdictOf(member(report, "signature")), {}};
    if (Signature::isValid(answer.verdict) != (status == verifyValidStatus)) {
        throw Refused{"its verdict and its status disagree"};
    }
    if (kind == archiveKind) {
        const auto& digest = member(report, "sha256");
        if (digest.is_string() && isDigest(digest.get<std::string>())) {
            answer.sha256 = digest.get<std::string>();
        } else if (!digest.is_null()) {
            throw Refused{"\"sha256\" is not a SHA-256"};
        } else if (Signature::isValid(answer.verdict)) {
            throw Refused{"a valid archive without its SHA-256"};
        }
        // Not known without it: the install's check of the free space is then left to the script.
        if (const auto unpacked = report.find("unpackedBytes");
            unpacked != report.end() && !unpacked->is_null()) {
            if (!unpacked->is_number_unsigned()) {
                throw Refused{"\"unpackedBytes\" is not a size"};
            }
            answer.unpackedBytes = unpacked->get<std::uint64_t>();
        }
    }
    return answer;
}

} // namespace

SignatureReport signatureReport(const Signature::Verdict& verdict)
{
    SignatureReport report;
    report.valid = Signature::isValid(verdict);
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

ReportJson signatureJson(const SignatureReport& signature)
{
    ReportJson json;
    json["result"] = signature.result;
    json["valid"] = signature.valid;
    json["text"] = signature.text;
    json["signer"] = orNull(signature.signer);
    json["certificateEnds"] = orNull(signature.certificateEnds);
    json["certificateBegins"] = orNull(signature.certificateBegins);
    json["signedAt"] = orNull(signature.signedAt);
    json["file"] = orNull(signature.file);
    json["reason"] = orNull(signature.reason);
    return json;
}

void writeVerifyKeys(ReportJson& report, const std::optional<std::filesystem::path>& path,
                     std::optional<std::string_view> kind, const std::optional<SignatureReport>& signature,
                     const std::optional<std::string>& sha256,
                     const std::optional<std::uint64_t>& unpackedBytes)
{
    report["path"] = path ? ReportJson(path->string()) : ReportJson(nullptr);
    report["kind"] = kind ? ReportJson(std::string(*kind)) : ReportJson(nullptr);
    report["signature"] = signature ? signatureJson(*signature) : ReportJson(nullptr);
    report["sha256"] = orNull(sha256);
    report["unpackedBytes"] = unpackedBytes ? ReportJson(*unpackedBytes) : ReportJson(nullptr);
}

std::variant<Signature::ArchiveVerification, std::string> readVerifyReport(std::string_view output,
                                                                           int status,
                                                                           const std::filesystem::path& path,
                                                                           std::string_view kind)
{
    try {
        return read(output, status, path, kind);
    } catch (const Refused& why) {
        return why.reason;
    }
}

void writeNeedsKeys(ReportJson& report, const std::optional<PlimPanel::PanelNeeds>& needs)
{
    report["hosts"] = nullptr;
    report["requiredRuntime"] = nullptr;
    if (!needs) {
        return;
    }
    report["hosts"] = ReportJson::array();
    for (const auto& host : needs->hosts) {
        report["hosts"].push_back(
            {{"name", host.name},
             {"version", host.version ? ReportJson(*host.version) : ReportJson(nullptr)}});
    }
    report["requiredRuntime"] = needs->runtime ? ReportJson(*needs->runtime) : ReportJson(nullptr);
}

std::optional<PlimPanel::PanelNeeds> readVerifyNeeds(std::string_view output)
{
    const auto report = ReportJson::parse(output, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        return std::nullopt;
    }
    const auto hosts = report.find("hosts");
    if (hosts == report.end() || !hosts->is_array() || hosts->size() > PlimPanel::hostLimit) {
        return std::nullopt;
    }
    PlimPanel::PanelNeeds needs;
    for (const auto& host : *hosts) {
        if (!host.is_object() || !host.contains("name") || !host["name"].is_string()) {
            return std::nullopt;
        }
        PlimPanel::HostNeed need{host["name"].get<std::string>(), std::nullopt};
        if (host.contains("version") && host["version"].is_string()) {
            need.version = host["version"].get<std::string>();
        }
        needs.hosts.push_back(std::move(need));
    }
    const auto runtime = report.find("requiredRuntime");
    if (runtime != report.end() && runtime->is_string()) {
        needs.runtime = runtime->get<std::string>();
    }
    return needs;
}

void writeVersionKey(ReportJson& report, const std::optional<std::string>& version)
{
    report["version"] = version ? ReportJson(*version) : ReportJson(nullptr);
}

std::optional<std::string> readVerifyVersion(std::string_view output)
{
    const auto report = ReportJson::parse(output, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        return std::nullopt;
    }
    const auto version = report.find("version");
    if (version == report.end() || !version->is_string()) {
        return std::nullopt;
    }
    return version->get<std::string>();
}

} // namespace Installer
