#include "signature/sha256.h"

#include "platform/file_descriptor.h"
#include "signature/crypto.h"

namespace Signature {

std::string sha256(std::string_view bytes)
{
    return Crypto::hex(Crypto::digest(EVP_sha256(), bytes));
}

std::optional<std::string> fileSha256(const std::filesystem::path& path)
{
    const auto fd = Platform::FileDescriptor::openForReading(path);
    if (!fd.regularFileSize()) {
        return std::nullopt;
    }
    Crypto::Hasher hasher(EVP_sha256());
    if (!Platform::readChunks(fd, [&](const char* data, std::size_t size) {
            hasher.add(data, size);
            return true;
        })) {
        return std::nullopt;
    }
    const std::string digest = hasher.finish();
    if (digest.empty()) {
        return std::nullopt;
    }
    return Crypto::hex(digest);
}

} // namespace Signature
