#pragma once

// The program's entry: the application object, the delegate for the whole run, the event loop.
struct PlimPanelInstallerMain
{
    PlimPanelInstallerMain() = delete;
    static int main(int argc, char** argv);
};
