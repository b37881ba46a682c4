#include "app/display.h"

std::optional<std::string> missingDisplay()
{
    return std::nullopt;
}
