#include "installer/change_log.h"
#include "platform/folder_entries.h"
#include "platform/folder_walk.h"
#include "platform/system_log.h"
#include "platform/user.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <string_view>
#include <system_error>

namespace Installer {

namespace {

using Json = nlohmann::ordered_json;

const std::filesystem::path logRelative = "Library/Logs/Plim Panel Installer/install.log";

Json optionalText(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

std::string utcTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool forRoot = false;

} // namespace

void recordForRoot()
{
    forRoot = true;
}

bool recordedForRoot()
{
    return forRoot;
}

std::vector<std::filesystem::path> workFolders(const std::filesystem::path& extensions)
{
    constexpr std::string_view prefix = ".co.plim.panel.";
    std::vector<std::filesystem::path> found;
    // Root lists only the folder its walk opened, and nothing of one the walk refuses.
    if (Platform::actsAsRoot()) {
        const auto way = Platform::reachFolder(extensions, true);
        if (way.status != Platform::Way::Status::reached) {
            return found;
        }
        for (const auto& entry : Platform::folderEntries(way.folder).entries) {
            if (entry.name.starts_with(prefix)) {
                found.push_back(extensions / entry.name);
            }
        }
        return found;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(extensions, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string_view name(Action action)
{
    switch (action) {
    case Action::install:
        return "install";
    case Action::update:
        return "update";
    case Action::repair:
        return "repair";
    case Action::remove:
        return "remove";
    }
    return "install";
}

std::string_view name(Access access)
{
    switch (access) {
    case Access::direct:
        return "direct";
    case Access::elevated:
        return "elevated";
    case Access::asRoot:
        return "asRoot";
    }
    return "direct";
}

std::string jsonLine(const ChangeRecord& record)
{
    Json line;
    line["time"] = utcTime(record.time);
    line["user"] = record.user;
    line["uid"] = record.uid;
    line["route"] = name(record.route);
    line["action"] = name(record.action);
    line["folder"] = record.folder.string();
    line["previousVersion"] = optionalText(record.previousVersion);
    line["newVersion"] = optionalText(record.newVersion);
    line["archiveSha256"] = optionalText(record.archiveSha256);
    line["outcome"] = PlimPanel::logWord(record.outcome);
    line["exitCode"] = PlimPanel::exitCode(record.outcome);
    line["forUser"] = optionalText(record.forUser);
    line["leftover"] = record.leftover ? Json(record.leftover->string()) : Json(nullptr);
    if (record.outcome == PlimPanel::Outcome::anotherInstallRunning) {
        line["lockHeldBy"] = nullptr;
        if (const auto& holder = record.lockHeldBy) {
            const auto user = holder->uid ? Platform::userName(*holder->uid) : std::nullopt;
            line["lockHeldBy"] = {{"pid", holder->pid},
                                  {"uid", holder->uid ? Json(*holder->uid) : Json(nullptr)},
                                  {"user", optionalText(user)},
                                  {"command", optionalText(holder->command)}};
        }
    }
    // One line: dump escapes every line break inside the texts.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

LogPlace logPlace(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const bool root = Platform::actsAsRoot();
    const Platform::FileOwner self{Platform::effectiveUserID(), Platform::effectiveGroupID()};
    if (extensions.lexically_normal() == installer.systemExtensions.lexically_normal()) {
        return {installer.systemLogsBase, logRelative, root ? Platform::FileOwner{0, 0} : self};
    }
    const auto home = root ? Platform::ownerOf(installer.home) : std::nullopt;
    return {installer.home, logRelative, home.value_or(self)};
}

bool record(const PlimPanelInstaller& installer, const ChangeRecord& change)
{
    try {
        const auto line = jsonLine(change);
        const auto place = logPlace(installer, change.folder);
        const bool written =
            Platform::appendLine(place.base, place.relative, line, place.owner, logRotationSize);
        Platform::writeSystemLog(line);
        return written;
    } catch (...) {
        // Out of memory while making the line: the change itself stands.
        return false;
    }
}

std::optional<std::string> lastChange(const PlimPanelInstaller& installer,
                                      const std::filesystem::path& extensions)
{
    const auto place = logPlace(installer, extensions);
    // One log may hold several folders' changes (a home that moved, another system folder): only
    // this folder's count, and only whole objects.
    return Platform::lastLine(place.base, place.relative, lastChangeLimit, [&](std::string_view line) {
        const auto json = Json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            return false;
        }
        const auto folder = json.find("folder");
        return folder != json.end() && folder->is_string() &&
               folder->get<std::string>() == extensions.string();
    });
}

} // namespace Installer
