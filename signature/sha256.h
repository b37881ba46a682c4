#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The one SHA-256 of the build, for the archive's digest the install script checks and the
// signature's own.
namespace Signature {

// The SHA-256 of the bytes in lowercase hexadecimal; empty only if the digest cannot be made.
std::string sha256(std::string_view bytes);

// The SHA-256 of a regular file's bytes in lowercase hexadecimal; nothing when it cannot be read to
// its end.
std::optional<std::string> fileSha256(const std::filesystem::path& path);

} // namespace Signature
