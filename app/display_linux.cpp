#include "app/display.h"

#include <cstdlib>

std::optional<std::string> missingDisplay()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // A platform chosen explicitly (offscreen, a VNC server, ...) needs no display.
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) {
        return std::nullopt;
    }
    return "Plim Panel Installer needs a display to open its window, and there is none here "
           "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
           "Run it on a desktop, or under a virtual display:\n"
           "    xvfb-run -a plim-panel-installer\n"
           "or ask its command line what the window would say:\n"
           "    plim-panel status\n";
}
