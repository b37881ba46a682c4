#pragma once

#include "signature/signing.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace PlimTest {

// The identity test panels are signed with, made once per test program: RSA keys take a while.
inline const Signature::Identity& testSigner()
{
    static const Signature::Identity identity = [] {
        using namespace std::chrono;
        const auto now = floor<seconds>(system_clock::now());
        auto made = Signature::makeIdentity({"Plim Test Signer", now - days(1), now + days(3650), 1024});
        if (auto* problem = std::get_if<Signature::Problem>(&made)) {
            throw std::runtime_error(problem->reason);
        }
        return std::get<Signature::Identity>(std::move(made));
    }();
    return identity;
}

// A panel archive as the installer carries it, signed for real.
inline void writeSignedPanelArchive(const std::filesystem::path& archive, const PanelContents& contents = {})
{
    TempDir staging;
    writePanel(staging / "panel", contents);
    auto files = Signature::readPanelFolder(staging / "panel");
    if (auto* problem = std::get_if<Signature::Problem>(&files)) {
        throw std::runtime_error(problem->reason);
    }
    std::filesystem::create_directories(archive.parent_path());
    if (auto problem = Signature::writeSignedArchive(std::get<std::vector<Signature::PanelFile>>(files),
                                                     testSigner(), archive)) {
        throw std::runtime_error(problem->reason);
    }
}

// A panel folder as an install leaves it, signed for real.
inline void writeSignedPanel(const std::filesystem::path& folder, const PanelContents& contents = {})
{
    writePanel(folder, contents);
    auto files = Signature::readPanelFolder(folder);
    if (auto* problem = std::get_if<Signature::Problem>(&files)) {
        throw std::runtime_error(problem->reason);
    }
    auto xml = Signature::signaturesXml(std::get<std::vector<Signature::PanelFile>>(files), testSigner());
    if (auto* problem = std::get_if<Signature::Problem>(&xml)) {
        throw std::runtime_error(problem->reason);
    }
    writeFile(folder / "META-INF/signatures.xml", std::get<std::string>(xml));
}

// Changes one byte of an archive's stored mimetype entry, so that exactly one signed file differs.
inline void damageOneByte(const std::filesystem::path& archive)
{
    std::string bytes = readFile(archive);
    const auto at = bytes.find("air-ucf-package+zip");
    if (at == std::string::npos) {
        throw std::runtime_error("no stored mimetype in " + archive.string());
    }
    bytes[at + 18] ^= 0x20;
    writeFile(archive, bytes);
}

} // namespace PlimTest
