#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Installer {

// The SHA-256 of the archive's bytes in lowercase hexadecimal, as the install script run by root
// checks its own copy against; nothing when the file is not a regular file or cannot be read to
// its end.
std::optional<std::string> archiveDigest(const std::filesystem::path& archive);

} // namespace Installer
