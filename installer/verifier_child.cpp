#include "installer/verifier.h"

#include "platform/bounded_process.h"
#include "platform/main_bundle.h"

// nlohmann-json, header-only, reads the command line's report: the same library that writes it.
#include <nlohmann/json.hpp>

#include <exception>
#include <string_view>
#include <utility>

namespace Installer {
namespace {

using Json = nlohmann::json;

// A report is a few hundred bytes; a child that says more is not answering.
constexpr std::size_t outputLimit = 1 << 20;
// The command line's report version and its exit statuses for a verdict that holds and one that does not.
constexpr int schemaVersion = 1;
constexpr int validStatus = 0;
constexpr int notValidStatus = 65;

// Why an answer cannot be taken, as the verdict it stands for.
struct Refused
{
    std::string reason;
};

Signature::Malformed refused(const std::string& reason)
{
    return {"the signature check did not answer: " + reason};
}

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

// A time as the command line writes it: 2031-04-05T06:07:08Z, nothing else.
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

// A valid archive's "hosts" and "requiredRuntime"; nothing when the report has none or they are
// not of their form, which leaves the verdict as it is.
std::optional<PlimPanel::PanelNeeds> needsOf(const Json& report)
{
    const auto hosts = report.find("hosts");
    if (hosts == report.end() || !hosts->is_array() || hosts->size() > PlimPanel::hostLimit) {
        return std::nullopt;
    }
    PlimPanel::PanelNeeds needs;
    for (const Json& host : *hosts) {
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

class ChildVerifier final : public Verifier
{
public:
    ChildVerifier(std::optional<std::filesystem::path> program, std::chrono::milliseconds timeLimit)
        : m_program(std::move(program)), m_timeLimit(timeLimit)
    {
    }

    Signature::ArchiveVerification verifyArchive(const std::filesystem::path& archive) const override
    {
        return check(archive, "archive").verification;
    }

    Signature::Verdict verifyFolder(const std::filesystem::path& folder) const override
    {
        return check(folder, "folder").verification.verdict;
    }

    ArchiveReading readArchive(const std::filesystem::path& archive) const override
    {
        return check(archive, "archive");
    }

private:
    ArchiveReading check(const std::filesystem::path& path, const char* kind) const
    {
        if (!m_program) {
            return {{refused("the application carries no plim-panel"), {}}, std::nullopt};
        }
        // The command line takes absolute paths only.
        std::error_code error;
        const auto absolute = std::filesystem::absolute(path, error);
        if (error) {
            return {{refused("no absolute path for " + path.string()), {}}, std::nullopt};
        }
        Platform::BoundedResult run;
        try {
            run = Platform::runBounded(*m_program, {"verify", "--json", absolute.string()}, m_timeLimit,
                                       outputLimit);
        } catch (const std::exception& failure) {
            return {{refused(failure.what()), {}}, std::nullopt};
        }
        switch (run.ending) {
        case Platform::BoundedResult::Ending::exited:
            break;
        case Platform::BoundedResult::Ending::signalled:
            return {{refused("it ended on signal " + std::to_string(run.status)), {}}, std::nullopt};
        case Platform::BoundedResult::Ending::timedOut:
            return {{refused("it ran past its time limit"), {}}, std::nullopt};
        case Platform::BoundedResult::Ending::outputTooBig:
            return {{refused("it wrote more than a report"), {}}, std::nullopt};
        }
        try {
            return parse(run, absolute, kind);
        } catch (const Refused& why) {
            return {{refused(why.reason), {}}, std::nullopt};
        }
    }

    static ArchiveReading parse(const Platform::BoundedResult& run, const std::filesystem::path& path,
                                const char* kind)
    {
        if (run.status != validStatus && run.status != notValidStatus) {
            throw Refused{"it ended with status " + std::to_string(run.status)};
        }
        const Json report = Json::parse(run.output, nullptr, false);
        if (report.is_discarded() || !report.is_object()) {
            throw Refused{"its answer is not a JSON object"};
        }
        const auto& schema = member(report, "schema");
        if (!schema.is_number_integer() || schema.get<long long>() != schemaVersion) {
            throw Refused{"an unknown report version"};
        }
        if (text(report, "command") != "verify" || text(report, "path") != path.string() ||
            text(report, "kind") != kind) {
            throw Refused{"a report on something else"};
        }
        const auto& exitCode = member(report, "exitCode");
        if (!exitCode.is_number_integer() || exitCode.get<long long>() != run.status) {
            throw Refused{"its report and its status disagree"};
        }
        Signature::ArchiveVerification answer{verdictOf(member(report, "signature")), {}};
        if (Signature::isValid(answer.verdict) != (run.status == validStatus)) {
            throw Refused{"its verdict and its status disagree"};
        }
        if (std::string_view(kind) == "archive") {
            const auto& digest = member(report, "sha256");
            if (digest.is_string() && isDigest(digest.get<std::string>())) {
                answer.sha256 = digest.get<std::string>();
            } else if (!digest.is_null()) {
                throw Refused{"\"sha256\" is not a SHA-256"};
            } else if (Signature::isValid(answer.verdict)) {
                throw Refused{"a valid archive without its SHA-256"};
            }
        }
        return {std::move(answer), needsOf(report)};
    }

    std::optional<std::filesystem::path> m_program;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace

std::shared_ptr<const Verifier> childVerifier(std::optional<std::filesystem::path> program,
                                              std::chrono::milliseconds timeLimit)
{
    return std::make_shared<const ChildVerifier>(std::move(program), timeLimit);
}

std::shared_ptr<const Verifier> bundledVerifier()
{
    return childVerifier(Platform::mainBundleProgram("plim-panel"));
}

} // namespace Installer
