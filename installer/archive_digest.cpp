#include "installer/archive_digest.h"

#include "signature/sha256.h"

namespace Installer {

std::optional<std::string> archiveDigest(const std::filesystem::path& archive)
{
    return Signature::fileSha256(archive);
}

} // namespace Installer
