#include "installer/archive_digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

namespace Installer {

namespace {

struct CloseFile
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::optional<std::string> archiveDigest(const std::filesystem::path& archive)
{
    // Read through C's stdio, which reports a read error as one: libc++'s streams take a failed
    // read (a folder in the archive's place, an I/O error) for the end of the file, and would give
    // the digest of what was read so far.
    const std::unique_ptr<std::FILE, CloseFile> in(std::fopen(archive.c_str(), "rb"));
    if (!in) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::array<char, 1 << 16> buffer{};
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), in.get())) {
        if (EVP_DigestUpdate(context.get(), buffer.data(), count) != 1) {
            return std::nullopt;
        }
    }
    if (std::ferror(in.get()) != 0) {
        return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) {
        return std::nullopt;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

} // namespace Installer
