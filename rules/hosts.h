#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PlimPanel {

// The display name of the Adobe host application with this bundle identifier, or nothing.
std::optional<std::string> hostApp(const std::optional<std::string>& bundleID);

// The known host names among `names`, each once, in the order of `apps`, said as English.
std::string spoken(const std::vector<std::string>& names);

// The note shown after a successful install.
std::string successMessage(std::string_view version, const std::vector<std::string>& running);

} // namespace PlimPanel
