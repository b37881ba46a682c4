// Renders the drawn panel icon into <dir>/<size>/plim-panel-installer.png for each size given,
// for the desktop entry. Run at build time.
#include "app/link_artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: plim-panel-icon <folder> <size>...\n", stderr);
        return 2;
    }
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        bool ok = false;
        const int size = arguments[i].toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(arguments[i]));
            return 2;
        }
        const QString folder = arguments[1] + QLatin1Char('/') + QString::number(size);
        const QString file = folder + QStringLiteral("/plim-panel-installer.png");
        if (!QDir().mkpath(folder) ||
            !LinkArtwork::panelIcon(size).pixmap(QSize(size, size), 1.0).save(file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
