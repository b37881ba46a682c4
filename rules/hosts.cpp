#include "rules/hosts.h"

#include "rules/compatibility.h"
#include "rules/presentation.h"

#include <algorithm>

namespace PlimPanel {

std::optional<std::string> hostApp(const std::optional<std::string>& bundleID)
{
    if (!bundleID) {
        return std::nullopt;
    }
    const auto host = hostOfBundle(*bundleID);
    if (!host) {
        return std::nullopt;
    }
    return std::string(hostName(*host));
}

std::string spoken(const std::vector<std::string>& names)
{
    std::vector<std::string_view> kept;
    for (const std::string_view app : apps) {
        if (std::find(names.begin(), names.end(), app) != names.end()) {
            kept.push_back(app);
        }
    }
    return listed(kept, "and");
}

std::string successMessage(std::string_view version, const std::vector<std::string>& running)
{
    std::string text = "Plim panel ";
    text += version;
    text += " installed. ";
    if (running.empty()) {
        text += "Open " + appChoice;
    } else {
        text += "Quit and reopen ";
        text += spoken(running);
    }
    text += ", then choose ";
    text += menuPath;
    text += ".";
    return text;
}

} // namespace PlimPanel
