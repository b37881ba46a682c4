#include "app/about_panel.h"

#include "app/link_artwork.h"
#include "platform/main_bundle.h"

#include <QApplication>
#include <QMessageBox>

void showAboutPanel(QWidget* parent)
{
    // One panel at a time: a second request brings the open one forward.
    QMessageBox* open = parent ? parent->findChild<QMessageBox*>(QStringLiteral("aboutPanel")) : nullptr;
    if (!open) {
        const std::optional<std::string> version = Platform::mainBundleShortVersion();
        open = new QMessageBox(parent);
        open->setObjectName(QStringLiteral("aboutPanel"));
        open->setAttribute(Qt::WA_DeleteOnClose);
        open->setWindowTitle(QCoreApplication::translate("InstallerDelegate", "About Plim Panel Installer"));
        open->setTextFormat(Qt::PlainText);
        open->setText(QStringLiteral("Plim Panel Installer"));
        open->setInformativeText(
            QCoreApplication::translate("InstallerDelegate", "Version %1")
                .arg(version ? QString::fromStdString(*version)
                             : QCoreApplication::translate("InstallerDelegate", "Development")));
        open->setIconPixmap(
            LinkArtwork::panelIcon(64).pixmap(QSize(64, 64), parent ? parent->devicePixelRatioF() : 1.0));
        open->setStandardButtons(QMessageBox::Ok);
        open->setModal(false);
    }
    open->show();
    open->raise();
    open->activateWindow();
}
