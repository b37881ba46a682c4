// Renders the window's content for every plan and install outcome, in light and dark appearance,
// into <folder>/<state>-<appearance>.png, and a contact sheet of them all into <folder>/sheet.png.
// Each state is staged on real folders in a temporary directory, surveyed by the real installer;
// the outcomes come from real installs of the carried panel.
#include "app/installer_view.h"
#include "app/link_artwork.h"
#include "installer/plim_panel_installer.h"
#include "model/plim_panel_model.h"
#include "platform/file_manager.h"
#include "platform/main_bundle.h"
#include "platform/system_calls.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The real calls, except that nothing may be written: the survey then plans an install that needs an
// administrator.
class UnwritableCalls final : public Platform::SystemCalls
{
public:
    int access(const char*, int) const override
    {
        errno = EACCES;
        return -1;
    }
};

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void placePanel(const fs::path& extensions, const std::string& id, const std::string& version)
{
    writeFile(extensions / "co.plim.panel/CSXS/manifest.xml",
              "<?xml version=\"1.0\"?>\n<ExtensionManifest ExtensionBundleId=\"" + id +
                  "\" ExtensionBundleVersion=\"" + version + "\"/>\n");
}

// One staged machine: a home with its extensions folder, a system extensions folder and the
// carried resources.
struct Machine
{
    explicit Machine(const fs::path& root, const fs::path& carried)
        : home(root / "Users/alex"), system(root / "Library/Application Support/Adobe/CEP/extensions"),
          resources(root / "Resources")
    {
        fs::create_directories(home);
        fs::create_directories(system);
        fs::create_directories(resources);
        fs::copy_file(carried / "PlimPanel.zxp", resources / "PlimPanel.zxp");
        fs::copy_file(carried / "PlimPanel.version", resources / "PlimPanel.version");
    }

    fs::path userExtensions() const { return home / "Library/Application Support/Adobe/CEP/extensions"; }

    PlimPanelInstaller installer() const
    {
        return {.home = home, .systemExtensions = system, .resources = resources};
    }

    fs::path home;
    fs::path system;
    fs::path resources;
};

struct Shot
{
    const char* name;
    const char* title;
    // Stages the folders and returns the installer to survey them with.
    std::function<PlimPanelInstaller(Machine&)> stage;
    // What happens after the window opens: nothing, a press of the button, or a finished install.
    enum class Then
    {
        Nothing,
        Press,
        Install
    } then = Then::Nothing;
};

std::string carriedVersion(const Machine& machine)
{
    return machine.installer().bundledVersion().value_or("1.0");
}

const Shot shots[] = {
    {"install", "Install", [](Machine& m) { return m.installer(); }},
    {"install-administrator", "Install, administrator",
     [](Machine& m) {
         PlimPanelInstaller installer = m.installer();
         installer.fileManager =
             std::make_shared<const Platform::FileManager>(std::make_shared<UnwritableCalls>());
         return installer;
     }},
    {"update", "Update",
     [](Machine& m) {
         placePanel(m.userExtensions(), "co.plim.panel", "1.0.0");
         return m.installer();
     }},
    {"current", "Up to date",
     [](Machine& m) {
         placePanel(m.userExtensions(), "co.plim.panel", carriedVersion(m));
         return m.installer();
     }},
    {"newer", "Newer installed",
     [](Machine& m) {
         placePanel(m.userExtensions(), "co.plim.panel", "9.0");
         return m.installer();
     }},
    {"developer-copy", "Developer copy",
     [](Machine& m) {
         fs::create_directories(m.home / "src/plim-panel");
         fs::create_directories(m.userExtensions());
         fs::create_directory_symlink(m.home / "src/plim-panel", m.userExtensions() / "co.plim.panel");
         return m.installer();
     }},
    {"folder-in-use", "Folder in use",
     [](Machine& m) {
         placePanel(m.userExtensions(), "com.example.other", "2.0");
         return m.installer();
     }},
    {"panel-missing", "Panel missing",
     [](Machine& m) {
         fs::remove(m.resources / "PlimPanel.zxp");
         return m.installer();
     }},
    {"busy", "Installing", [](Machine& m) { return m.installer(); }, Shot::Then::Press},
    {"success", "Installed",
     [](Machine& m) {
         placePanel(m.userExtensions(), "co.plim.panel", "1.0.0");
         return m.installer();
     },
     Shot::Then::Install},
    {"failure", "Install failed",
     [](Machine& m) {
         // A version file that disagrees with the archive: the install refuses the unpacked copy.
         writeFile(m.resources / "PlimPanel.version", "1.0.1\n");
         return m.installer();
     },
     Shot::Then::Install},
};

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

QPixmap render(const Shot& shot, const fs::path& carried, bool dark)
{
    QTemporaryDir root;
    Machine machine(fs::path(root.path().toStdString()), carried);
    const PlimPanelInstaller installer = shot.stage(machine);
    auto queues = std::make_shared<Platform::ManualQueues>();
    // Premiere Pro is running, so the success note names it.
    auto running = std::make_shared<Platform::FixedRunningApplications>(
        std::vector<std::optional<std::string>>{"com.adobe.PremierePro.24", std::nullopt});
    const auto model = PlimPanelModel::create(installer, queues, running);

    QApplication::setPalette(appearancePalette(dark));
    InstallerView view(*model);
    view.show();
    QApplication::processEvents();
    if (shot.then != Shot::Then::Nothing) {
        model->install();
    }
    if (shot.then == Shot::Then::Install) {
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
    for (const Shot& shot : shots) {
        std::array<QPixmap, 2> pair;
        for (int dark = 0; dark < 2; ++dark) {
            pair[dark] = render(shot, *carried, dark != 0);
            const QString file = QStringLiteral("%1/%2-%3.png")
                                     .arg(folder, QLatin1String(shot.name),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (!pair[dark].save(file)) {
                std::fprintf(stderr, "plim-panel-shots: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
        rendered.emplace_back(QString::fromUtf8(shot.title), pair);
    }
    const QString sheet = folder + QStringLiteral("/sheet.png");
    if (!contactSheet(rendered).save(sheet)) {
        std::fprintf(stderr, "plim-panel-shots: cannot write %s\n", qPrintable(sheet));
        return 1;
    }
    std::printf("%zu screenshots and the contact sheet in %s\n", rendered.size() * 2, qPrintable(folder));
    return 0;
}
