// Renders the window's content for every plan and install outcome, in light and dark appearance,
// into <folder>/<state>-<appearance>.png, and a contact sheet of them all into <folder>/sheet.png.
// Each state is staged on real folders in a temporary directory, surveyed by the real installer;
// the outcomes come from real installs of the carried panel.
#include "app/installer_view.h"
#include "app/link_artwork.h"
#include "model/plim_panel_model.h"
#include "platform/main_bundle.h"
#include "tools/window_states.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

QPalette appearancePalette(bool dark)
{
    QPalette palette = QApplication::style()->standardPalette();
    if (dark) {
        palette.setColor(QPalette::Window, QColor(30, 30, 30));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(40, 40, 40));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(50, 50, 50));
        palette.setColor(QPalette::ButtonText, Qt::white);
    }
    return palette;
}

QPixmap render(const WindowStates::State& state, const fs::path& carried, bool dark)
{
    QTemporaryDir root;
    WindowStates::Machine machine(fs::path(root.path().toStdString()), carried);
    const PlimPanelInstaller installer = state.stage(machine);
    auto queues = std::make_shared<Platform::ManualQueues>();
    // Premiere Pro is running, so the success note names it.
    auto running = std::make_shared<Platform::FixedRunningApplications>(
        std::vector<std::optional<std::string>>{"com.adobe.PremierePro.24", std::nullopt});
    const auto model = PlimPanelModel::create(installer, queues, running);
    // The carried archive's verification, back before the window is shown.
    queues->drainBackground();
    queues->drainMain();

    QApplication::setPalette(appearancePalette(dark));
    InstallerView view(*model);
    view.show();
    QApplication::processEvents();
    if (state.then != WindowStates::State::Then::nothing) {
        model->install();
    }
    if (state.then == WindowStates::State::Then::install) {
        queues->drainBackground();
        queues->drainMain();
    }
    QApplication::processEvents();
    return view.grab();
}

// The shots two by two, light beside dark, each captioned, on a neutral ground.
QImage contactSheet(const std::vector<std::pair<QString, std::array<QPixmap, 2>>>& rendered)
{
    constexpr qreal scale = 0.5;
    constexpr int gap = 24;
    constexpr int caption = 26;
    int cellWidth = 0;
    int cellHeight = 0;
    for (const auto& [title, pair] : rendered) {
        for (const QPixmap& pixmap : pair) {
            cellWidth = qMax(cellWidth, int(pixmap.deviceIndependentSize().width() * scale));
            cellHeight = qMax(cellHeight, int(pixmap.deviceIndependentSize().height() * scale));
        }
    }
    constexpr int columns = 4;
    const int rows = int((rendered.size() * 2 + columns - 1) / columns);
    QImage sheet(gap + columns * (cellWidth + gap), gap + rows * (cellHeight + caption + gap),
                 QImage::Format_RGB32);
    sheet.fill(QColor(226, 229, 234));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    int index = 0;
    for (const auto& [title, pair] : rendered) {
        for (int dark = 0; dark < 2; ++dark, ++index) {
            const int x = gap + (index % columns) * (cellWidth + gap);
            const int y = gap + (index / columns) * (cellHeight + caption + gap);
            painter.setPen(LinkArtwork::ink());
            painter.drawText(QRect(x, y, cellWidth, caption - 6), Qt::AlignLeft | Qt::AlignBottom,
                             title +
                                 (dark ? QStringLiteral(" \u00b7 dark") : QStringLiteral(" \u00b7 light")));
            const QPixmap& pixmap = pair[dark];
            const QSizeF size = pixmap.deviceIndependentSize() * scale;
            painter.drawPixmap(QRectF(QPointF(x, y + caption), size), pixmap, QRectF(pixmap.rect()));
        }
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing is shown on screen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Rendered at twice the pixel density, as on a Retina display.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        qputenv("QT_SCALE_FACTOR", "2");
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: plim-panel-shots <folder>\n", stderr);
        return 2;
    }
    const QString folder = arguments[1];
    const std::optional<fs::path> carried = Platform::mainBundleResources();
    if (!carried || !fs::exists(*carried / "PlimPanel.zxp")) {
        std::fputs("plim-panel-shots: the build's panel resources are missing; build the project first\n",
                   stderr);
        return 1;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "plim-panel-shots: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    std::vector<std::pair<QString, std::array<QPixmap, 2>>> rendered;
    for (const WindowStates::State& state : WindowStates::all()) {
        std::array<QPixmap, 2> pair;
        for (int dark = 0; dark < 2; ++dark) {
            pair[dark] = render(state, *carried, dark != 0);
            const QString file = QStringLiteral("%1/%2-%3.png")
                                     .arg(folder, QLatin1String(state.name),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (!pair[dark].save(file)) {
                std::fprintf(stderr, "plim-panel-shots: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
        rendered.emplace_back(QString::fromUtf8(state.title), pair);
    }
    const QString sheet = folder + QStringLiteral("/sheet.png");
    if (!contactSheet(rendered).save(sheet)) {
        std::fprintf(stderr, "plim-panel-shots: cannot write %s\n", qPrintable(sheet));
        return 1;
    }
    std::printf("%zu screenshots and the contact sheet in %s\n", rendered.size() * 2, qPrintable(folder));
    return 0;
}
