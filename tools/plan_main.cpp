// Prints what the installer would offer on this machine: the plan's status line and its detail
// text, from the real survey of the real folders. For machines without a window to show.
#include "installer/plim_panel_installer.h"
#include "rules/presentation.h"

#include <iostream>

int main()
{
    const PlimPanelInstaller installer;
    const auto plan = installer.plan();
    const auto bundled = installer.bundledVersion();
    std::cout << PlimPanel::status(plan) << '\n'
              << PlimPanel::presentation(plan, bundled.value_or("")).detail << '\n';
    return 0;
}
