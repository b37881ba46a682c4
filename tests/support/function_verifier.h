#pragma once

#include "installer/signature_verifier.h"
#include "installer/verifier.h"
#include "signature/signature.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace PlimTest {

// A verifier that answers archives and folders alike with `check`; nothing from it is Malformed.
using Check = std::function<std::optional<Signature::ArchiveVerification>(const std::filesystem::path&)>;

class FunctionVerifier final : public Installer::Verifier
{
public:
    explicit FunctionVerifier(Check check) : m_check(std::move(check)) {}

    Signature::ArchiveVerification verifyArchive(const std::filesystem::path& archive) const override
    {
        return m_check(archive).value_or(
            Signature::ArchiveVerification{Signature::Malformed{"no answer"}, {}});
    }
    Signature::Verdict verifyFolder(const std::filesystem::path& folder) const override
    {
        return verifyArchive(folder).verdict;
    }

private:
    Check m_check;
};

inline std::shared_ptr<const Installer::Verifier> verifierOf(Check check)
{
    return std::make_shared<const FunctionVerifier>(std::move(check));
}

// The carried archive checked for real, and every installed copy taken to hold: for tests about
// anything but the copies' health.
class CopiesHoldVerifier final : public Installer::Verifier
{
public:
    Signature::ArchiveVerification verifyArchive(const std::filesystem::path& archive) const override
    {
        return m_real->verifyArchive(archive);
    }
    Signature::Verdict verifyFolder(const std::filesystem::path&) const override
    {
        return Signature::Valid{"CN=Plim test signer", {}, {}};
    }

private:
    std::shared_ptr<const Installer::Verifier> m_real = Installer::signatureVerifier();
};

} // namespace PlimTest
