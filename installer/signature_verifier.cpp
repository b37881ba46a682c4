#include "installer/signature_verifier.h"

#include "installer/health.h"
#include "installer/plim_panel_installer.h"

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
