// The second yardstick for app_bench: what the application's first frame shows, and nothing else.
// The same texts in the same fonts (the application's own font helpers), the same menus and the
// same width, in plain labels: no model, no survey, no artwork, no layout of the window's own. The
// texts are those of the state app_bench stages, the carried panel installed and up to date.
#include "app/rounded_font.h"
#include "app/system_font.h"
#include "rules/presentation.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, const QFont& font, bool wraps)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(wraps);
    return label;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setFont(unhinted(QApplication::font()));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Plim Panel Installer"));
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Plim Panel Installer"));
    menu->addAction(QStringLiteral("About Plim Panel Installer"));
    menu->addAction(QStringLiteral("Quit Plim Panel Installer"));
    menu = window.menuBar()->addMenu(QStringLiteral("Edit"));
    menu->addAction(QStringLiteral("Copy"));
    menu->addAction(QStringLiteral("Select All"));

    auto* content = new QWidget;
    content->setFixedWidth(560);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(
        label(QStringLiteral("Plim panel"), roundedSystemFont(systemFont(30, QFont::Bold)), false));
    layout->addWidget(label(QStringLiteral("For %1.").arg(QString::fromStdString(PlimPanel::appList)),
                            systemFont(14), true));
    layout->addWidget(label(QStringLiteral("Panel 1.2.0"), monospacedSystemFont(10, QFont::Bold), false));
    layout->addWidget(label(QStringLiteral("Up to date"), systemFont(17, QFont::DemiBold), true));
    layout->addWidget(
        label(QString::fromUtf8("Installed: 1.2.0 \u00b7 Up to date. In Premiere Pro, After Effects, "
                                "Illustrator or Photoshop, choose Window \u2192 Extensions \u2192 Plim."),
              systemFont(13), true));
    layout->addWidget(label(QString::fromStdString(PlimPanel::openHint), systemFont(12), true));
    layout->addWidget(label(
        QString::fromUtf8("The panel packages your work onto the NAS and shares exports through "
                          "iconik.\nPlim Link is a separate app; you don\u2019t need it for the panel."),
        systemFont(10), true));
    layout->addWidget(label(QString::fromUtf8("Installer 1.0.0\nPlim internal tool \u00b7 For Mac"),
                            systemFont(10), false));
    window.setCentralWidget(content);
    window.show();
    return QApplication::exec();
}
