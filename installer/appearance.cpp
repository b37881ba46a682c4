#include "installer/appearance.h"

#include "installer/plim_panel_installer.h"
#include "platform/file_descriptor.h"
#include "platform/folder_entries.h"
#include "rules/identity.h"

#include <string_view>

namespace Installer {

namespace fs = std::filesystem;
using Platform::FolderEntry;

std::vector<OtherCopy> otherCopies(const fs::path& extensions, bool followLinks)
{
    std::vector<OtherCopy> copies;
    for (const FolderEntry& entry : Platform::folderEntries(extensions)) {
        if (entry.path.filename() == PlimPanel::bundleID) {
            continue;
        }
        const bool linked = entry.kind == FolderEntry::Kind::link;
        if (entry.kind != FolderEntry::Kind::folder && !(linked && followLinks)) {
            continue;
        }
        const auto bytes = Platform::readFile(entry.path / "CSXS" / "manifest.xml",
                                              PlimPanelInstaller::manifestLimit, followLinks);
        const auto identity = bytes ? PlimPanel::manifestIdentity(*bytes) : std::nullopt;
        if (identity && identity->bundleID == PlimPanel::bundleID) {
            copies.push_back({entry.path, identity->version, linked});
        }
    }
    return copies;
}

namespace {

bool isCepLog(const std::string& name)
{
    return name.starts_with("CEP") && name.ends_with(".log") && name.find('-') != std::string::npos;
}

} // namespace

std::vector<LogLines> cepLogLines(const fs::path& logs)
{
    std::vector<LogLines> found;
    for (const FolderEntry& entry : Platform::folderEntries(logs)) {
        if (entry.kind != FolderEntry::Kind::file || !isCepLog(entry.path.filename().string())) {
            continue;
        }
        const auto tail = Platform::readFileTail(entry.path, logTailLimit);
        if (!tail) {
            continue;
        }
        LogLines log{entry.path, {}};
        std::string_view rest = *tail;
        // The first line may be cut by the limit; a line that names the panel is kept all the same.
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.find(PlimPanel::bundleID) != std::string_view::npos) {
                log.lines.emplace_back(line);
                if (log.lines.size() > logLinesKept) {
                    log.lines.erase(log.lines.begin());
                }
            }
        }
        if (!log.lines.empty()) {
            found.push_back(std::move(log));
        }
    }
    return found;
}

} // namespace Installer
