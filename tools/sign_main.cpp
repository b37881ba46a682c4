// The build's signer: signs the demo panel for real with a throwaway certificate kept in the build
// tree, and checks a carried archive before the build takes it.
//   plim-panel-sign sign <panel folder> <archive> <identity folder>
//       signs the folder into the archive with <identity folder>/key.pem and certificate.pem,
//       making a self-signed pair there first when there is none, then verifies the result
//   plim-panel-sign verify <archive>
//       exits 0 when the archive's signature verifies now, else says why and exits 1
#include "signature/signature.h"
#include "signature/signing.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeText(const fs::path& path, const std::string& text, fs::perms permissions)
{
    std::error_code error;
    fs::remove(path, error);
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    fs::permissions(path, permissions, error);
    return out.good() && !error;
}

// The identity in the folder, made there when it is missing: a 2048-bit key readable by its owner
// alone and a self-signed certificate valid for ten years.
std::optional<Signature::Identity> identityIn(const fs::path& folder)
{
    const auto key = readText(folder / "key.pem");
    const auto certificate = readText(folder / "certificate.pem");
    if (key && certificate) {
        return Signature::Identity{*key, {*certificate}};
    }
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    auto made = Signature::makeIdentity({.commonName = "Plim Panel (development build)",
                                         .validFrom = now - hours(24),
                                         .validUntil = now + days(3653),
                                         .keyBits = 2048});
    auto* identity = std::get_if<Signature::Identity>(&made);
    std::error_code error;
    fs::create_directories(folder, error);
    if (identity == nullptr ||
        !writeText(folder / "key.pem", identity->privateKey,
                   fs::perms::owner_read | fs::perms::owner_write) ||
        !writeText(folder / "certificate.pem", identity->certificates.front(),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::others_read)) {
        return std::nullopt;
    }
    return *identity;
}

int verify(const fs::path& archive)
{
    const auto verified = Signature::verifyArchive(archive, std::chrono::system_clock::now());
    if (!Signature::isValid(verified.verdict)) {
        std::cerr << archive.string()
                  << ": the panel's signature does not verify: " << Signature::describe(verified.verdict)
                  << '\n';
        return 1;
    }
    std::cout << archive.string() << ": " << Signature::describe(verified.verdict) << '\n';
    return 0;
}

int sign(const fs::path& panel, const fs::path& archive, const fs::path& identityFolder)
{
    const auto identity = identityIn(identityFolder);
    if (!identity) {
        std::cerr << "cannot read or make the signing identity in " << identityFolder.string() << '\n';
        return 1;
    }
    auto files = Signature::readPanelFolder(panel);
    if (auto* problem = std::get_if<Signature::Problem>(&files)) {
        std::cerr << panel.string() << ": " << problem->reason << '\n';
        return 1;
    }
    std::error_code error;
    fs::create_directories(archive.parent_path(), error);
    if (auto problem = Signature::writeSignedArchive(std::get<std::vector<Signature::PanelFile>>(files),
                                                     *identity, archive)) {
        std::cerr << archive.string() << ": " << problem->reason << '\n';
        return 1;
    }
    return verify(archive);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "sign" && argc == 5) {
        return sign(argv[2], argv[3], argv[4]);
    }
    if (command == "verify" && argc == 3) {
        return verify(argv[2]);
    }
    std::cerr << "usage: plim-panel-sign sign <panel folder> <archive> <identity folder>\n"
                 "       plim-panel-sign verify <archive>\n";
    return 2;
}
