#include "installer/signature_verifier.h"

#include "installer/health.h"
#include "installer/plim_panel_installer.h"
#include "signature/panel_version.h"

#include <utility>

namespace Installer {
namespace {

class SignatureVerifier final : public Verifier
{
public:
    explicit SignatureVerifier(Clock now) : m_now(std::move(now)) {}

    Signature::ArchiveVerification verifyArchive(const std::filesystem::path& archive) const override
    {
        return Signature::verifyArchive(archive, m_now());
    }

    Signature::Verdict verifyFolder(const std::filesystem::path& folder) const override
    {
        return Signature::verifyFolder(folder, m_now());
    }

    ArchiveReading readArchive(const std::filesystem::path& archive) const override
    {
        ArchiveReading reading{verifyArchive(archive), std::nullopt};
        if (Signature::isValid(reading.verification.verdict)) {
            const auto manifest = Signature::archiveManifest(archive, reading.verification.sha256,
                                                             PlimPanelInstaller::manifestLimit);
            reading.needs = manifest ? PlimPanel::panelNeeds(*manifest) : std::nullopt;
        }
        return reading;
    }

    OpenedCheck checkOpened(const Platform::FileDescriptor& opened, bool folder,
                            const std::filesystem::path&) const override
    {
        OpenedCheck check{{{Signature::Malformed{}, {}}, std::nullopt},
                          Signature::panelVersion(opened, folder)};
        if (folder) {
            check.reading.verification.verdict = Signature::verifyFolder(opened, m_now());
            return check;
        }
        // Every read of the archive goes from its start by position, whatever its offset.
        check.reading.verification = Signature::verifyArchive(opened, m_now());
        if (Signature::isValid(check.reading.verification.verdict)) {
            const auto manifest = Signature::archiveManifest(opened, check.reading.verification.sha256,
                                                             PlimPanelInstaller::manifestLimit);
            check.reading.needs = manifest ? PlimPanel::panelNeeds(*manifest) : std::nullopt;
        }
        return check;
    }

private:
    Clock m_now;
};

} // namespace

std::string describeCopy(const Signature::Verdict& verdict)
{
    std::string text = Signature::describe(verdict);
    if (isFinderFile(verdict)) {
        text += " (Finder writes .DS_Store into a folder opened in it; Adobe's applications refuse a panel "
                "holding a file its signature does not list)";
    }
    return text;
}

std::shared_ptr<const Verifier> signatureVerifier(Clock now)
{
    return std::make_shared<const SignatureVerifier>(std::move(now));
}

} // namespace Installer
