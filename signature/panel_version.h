#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Platform {
class FileDescriptor;
}

namespace Signature {

// The version the panel's manifest (CSXS/manifest.xml) names, in an archive or in an installed
// folder, read the one way the verifier reads them (no link followed at the manifest, an archive
// only of the plain shape); nothing when there is no such manifest or it names no version.
std::optional<std::string> panelVersion(const std::filesystem::path& path, bool folder);
// The same in an archive or folder already open: the archive read from its start, the manifest
// reached from the folder with no link followed.
std::optional<std::string> panelVersion(const Platform::FileDescriptor& opened, bool folder);

} // namespace Signature
