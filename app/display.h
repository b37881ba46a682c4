#pragma once

#include <optional>
#include <string>

// Why no window can be opened, said plainly and with the way out; nothing when one can.
std::optional<std::string> missingDisplay();
