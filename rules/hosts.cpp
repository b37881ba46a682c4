#include "rules/hosts.h"

#include "rules/presentation.h"
#include "rules/text.h"

#include <algorithm>

namespace PlimPanel {

std::optional<std::string> hostApp(const std::optional<std::string>& bundleID)
{
    if (!bundleID) {
        return std::nullopt;
    }
    const std::string id = Text::lowercased(*bundleID);
    // Premiere Pro's identifiers carry its version right after the name, with no dot between.
    if (id.starts_with("com.adobe.premierepro")) {
        return "Premiere Pro";
    }
    if (id == "com.adobe.aftereffects" || id.starts_with("com.adobe.aftereffects.")) {
        return "After Effects";
    }
    if (id == "com.adobe.illustrator") {
        return "Illustrator";
    }
    if (id == "com.adobe.photoshop") {
        return "Photoshop";
    }
    return std::nullopt;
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
