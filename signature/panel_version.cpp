#include "signature/panel_version.h"
#include "platform/file_descriptor.h"
#include "rules/identity.h"
#include "signature/limits.h"
#include "signature/zip_reader.h"

#include <cstddef>
#include <string_view>
#include <variant>
#include <vector>

namespace Signature {
namespace {

constexpr std::string_view manifestPath = "CSXS/manifest.xml";
// As the installer reads a manifest.
constexpr std::size_t manifestLimit = std::size_t(1) << 20;

std::optional<std::string> versionIn(const std::string& manifest)
{
    const auto identity = PlimPanel::manifestIdentity(manifest);
    return identity ? identity->version : std::nullopt;
}

} // namespace

std::optional<std::string> panelVersion(const std::filesystem::path& path, bool folder)
{
    if (folder) {
        const auto manifest = Platform::readFile(path / manifestPath, manifestLimit, false);
        return manifest ? versionIn(*manifest) : std::nullopt;
    }
    return panelVersion(Platform::FileDescriptor::openForReading(path), false);
}

std::optional<std::string> panelVersion(const Platform::FileDescriptor& opened, bool folder)
{
    if (folder) {
        const auto fd = Platform::FileDescriptor::openBelow(opened, std::string(manifestPath),
                                                            Platform::FileDescriptor::Kind::file);
        const auto size = fd.regularFileSize();
        const auto manifest =
            size && *size <= manifestLimit ? Platform::readAll(fd, manifestLimit) : std::nullopt;
        return manifest ? versionIn(*manifest) : std::nullopt;
    }
    const auto size = opened.regularFileSize();
    const auto bytes = size && *size <= maximumArchiveSize
                           ? Platform::readFromStart(opened, maximumArchiveSize)
                           : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    const auto directory = Zip::readDirectory(*bytes, maximumEntries);
    const auto* entries = std::get_if<std::vector<Zip::Entry>>(&directory);
    if (entries == nullptr) {
        return std::nullopt;
    }
    for (const auto& entry : *entries) {
        if (entry.folder || entry.name != manifestPath || entry.size > manifestLimit) {
            continue;
        }
        std::string manifest;
        const auto read = Zip::readEntry(
            *bytes, entry, [&](const char* data, std::size_t size) { manifest.append(data, size); });
        return read == Zip::ReadResult::whole ? versionIn(manifest) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace Signature
