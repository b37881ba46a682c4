#include "app/plim_panel_installer_main.h"

#include "app/application_style.h"
#include "app/display.h"
#include "app/installer_delegate.h"
#include "app/link_artwork.h"
#include "app/system_font.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int PlimPanelInstallerMain::main(int argc, char** argv)
{
    if (const std::optional<std::string> why = missingDisplay()) {
        std::fputs(why->c_str(), stderr);
        return 1;
    }
    QApplication application(argc, argv);
    // Before any widget, so that the menu bar is made with it.
    QApplication::setStyle(new ApplicationStyle);
    // The menu bar's text, like the window's, is drawn unhinted.
    QApplication::setFont(unhinted(QApplication::font()));
    QApplication::setApplicationName(QStringLiteral("Plim Panel Installer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("plim-panel-installer"));
    QApplication::setWindowIcon(LinkArtwork::panelIcon(256));

    // Kept for the whole run; it owns the model, which surveys the folders once here.
    InstallerDelegate delegate;
    QTimer::singleShot(0, &delegate, &InstallerDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
