#include "app/plim_panel_installer_main.h"

int main(int argc, char** argv)
{
    return PlimPanelInstallerMain::main(argc, argv);
}
