#pragma once

#include "platform/process.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace PlimTest {

// What a panel folder (or the archive made of it) holds.
struct PanelContents
{
    std::optional<std::string> bundleID = "co.plim.panel"; // absent: the attribute is left out
    std::optional<std::string> version = "1.2.0";          // absent: the attribute is left out
    bool signatures = true;                                // META-INF/signatures.xml
    std::string marker = "new";                            // written to index.html, to tell copies apart
    std::string environment{}; // the manifest's ExecutionEnvironment element (hosts, runtime), as written
};

inline std::string manifestText(const PanelContents& contents)
{
    std::string root = "<ExtensionManifest Version=\"7.0\"";
    if (contents.bundleID) {
        root += " ExtensionBundleId=\"" + *contents.bundleID + "\"";
    }
    if (contents.version) {
        root += " ExtensionBundleVersion=\"" + *contents.version + "\"";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root +
           ">\n  <ExtensionList><Extension Id=\"co.plim.panel.main\" Version=\"1.0\"/></ExtensionList>\n" +
           contents.environment + "</ExtensionManifest>\n";
}

// A real panel folder on disk.
inline void writePanel(const std::filesystem::path& folder, const PanelContents& contents = {})
{
    writeFile(folder / "CSXS/manifest.xml", manifestText(contents));
    writeFile(folder / "index.html", contents.marker);
    if (contents.signatures) {
        writeFile(folder / "META-INF/signatures.xml", "<signatures/>\n");
    }
}

// Packs the contents of a folder into a ZIP archive with the system's zip.
inline void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive)
{
    std::filesystem::create_directories(archive.parent_path());
    const auto result =
        Platform::defaultProcessRunner()->run("/bin/bash", {"-c", "cd \"$1\" && exec zip -qrX \"$2\" .",
                                                            "zip-folder", folder.string(), archive.string()});
    if (result.status != 0) {
        throw std::runtime_error("zip failed: " + result.errorText);
    }
}

// A panel archive as the installer carries it.
inline void writePanelArchive(const std::filesystem::path& archive, const PanelContents& contents = {})
{
    TempDir staging;
    writePanel(staging / "panel", contents);
    zipFolder(staging / "panel", archive);
}

// The marker of the panel copy in a folder, or nothing when no complete copy is there.
inline std::optional<std::string> panelMarker(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_symlink(folder, error) ||
        !std::filesystem::is_regular_file(folder / "CSXS/manifest.xml") ||
        !std::filesystem::is_regular_file(folder / "META-INF/signatures.xml") ||
        !std::filesystem::is_regular_file(folder / "index.html")) {
        return std::nullopt;
    }
    return readFile(folder / "index.html");
}

} // namespace PlimTest
