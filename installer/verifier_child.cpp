#include "installer/verifier.h"

#include "installer/install_command.h"
#include "installer/verify_report.h"
#include "platform/bounded_process.h"
#include "platform/main_bundle.h"
#include "platform/system_calls.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Installer {
namespace {

// A report is a few hundred bytes; a child that says more is not answering.
constexpr std::size_t outputLimit = 1 << 20;

Signature::Malformed refused(const std::string& reason)
{
    return {"the signature check did not answer: " + reason};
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
        return check(archive, archiveKind).verification;
    }

    Signature::Verdict verifyFolder(const std::filesystem::path& folder) const override
    {
        return check(folder, folderKind).verification.verdict;
    }

    ArchiveReading readArchive(const std::filesystem::path& archive) const override
    {
        return check(archive, archiveKind);
    }

    OpenedCheck checkOpened(const Platform::FileDescriptor& opened, bool folder,
                            const std::filesystem::path& shown) const override
    {
        if (!opened.isOpen()) {
            return {{{refused("nothing open to check: " + shown.string()), {}}, std::nullopt}, std::nullopt};
        }
        std::optional<std::string> version;
        auto reading = check(shown, folder ? folderKind : archiveKind, opened.get(), &version);
        return {std::move(reading), std::move(version)};
    }

private:
    // Checks `path` of `kind`, or, when `passed` is a descriptor, what it holds open, named `path`.
    ArchiveReading check(const std::filesystem::path& path, std::string_view kind, int passed = -1,
                         std::optional<std::string>* version = nullptr) const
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
        std::vector<std::string> arguments{"verify", "--json"};
        if (passed >= 0) {
            arguments.insert(arguments.end(), {"--descriptor", std::to_string(Platform::passedDescriptor)});
        }
        arguments.push_back(absolute.string());
        // Nothing of the caller's environment reaches the child: no locale, no loader or allocator
        // settings, no home; the fixed PATH alone, as the scripts have it.
        const Platform::BoundedExtras extras{std::vector<std::string>{std::string(scriptEnvironment)},
                                             passed};
        Platform::ChildResult run;
        try {
            run = Platform::runBounded(*m_program, arguments, m_timeLimit, outputLimit, extras);
        } catch (const std::exception& failure) {
            return {{refused(failure.what()), {}}, std::nullopt};
        }
        switch (run.ending) {
        case Platform::ChildResult::Ending::exited:
            break;
        case Platform::ChildResult::Ending::signalled:
            return {{refused("it ended on signal " + std::to_string(run.status)), {}}, std::nullopt};
        case Platform::ChildResult::Ending::timedOut:
            return {{refused("it ran past its time limit"), {}}, std::nullopt};
        case Platform::ChildResult::Ending::outputTooBig:
            return {{refused("it wrote more than a report"), {}}, std::nullopt};
        }
        auto answer = readVerifyReport(run.output, run.status, absolute, kind);
        if (auto* why = std::get_if<std::string>(&answer)) {
            return {{refused(*why), {}}, std::nullopt};
        }
        // A valid archive's needs, from the same report; a report without them leaves the verdict as it is.
        auto verification = std::get<Signature::ArchiveVerification>(std::move(answer));
        auto needs = Signature::isValid(verification.verdict) ? readVerifyNeeds(run.output) : std::nullopt;
        if (version != nullptr) {
            *version = readVerifyVersion(run.output);
        }
        return {std::move(verification), std::move(needs)};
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
