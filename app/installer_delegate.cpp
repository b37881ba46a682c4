#include "app/installer_delegate.h"

#include "app/about_panel.h"
#include "app/installer_view.h"
#include "app/qt_queues.h"
#include "platform/running_apps.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

namespace {
QString translated(const char* english)
{
    return QCoreApplication::translate("InstallerDelegate", english);
}
} // namespace

InstallerDelegate::InstallerDelegate()
    : InstallerDelegate(PlimPanelModel::create(PlimPanelInstaller{}, std::make_shared<QtQueues>(),
                                               Platform::defaultRunningApplications(),
                                               PlimPanelModel::Checks::later),
                        &QApplication::beep)
{
}

InstallerDelegate::InstallerDelegate(std::shared_ptr<PlimPanelModel> panel, Beep beep)
    : m_panel(std::move(panel)), m_beep(std::move(beep))
{
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            applicationDidBecomeActive();
        }
    });
}

InstallerDelegate::~InstallerDelegate()
{
    qApp->removeEventFilter(this);
}

QMainWindow* InstallerDelegate::window() const
{
    return m_window.get();
}

InstallerView* InstallerDelegate::view() const
{
    return m_window ? static_cast<InstallerView*>(m_window->centralWidget()) : nullptr;
}

void InstallerDelegate::applicationDidFinishLaunching()
{
    auto window = std::make_unique<QMainWindow>(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    window->setObjectName(QStringLiteral("installerWindow"));
    window->setWindowTitle(translated("Plim Panel Installer"));
    window->setCentralWidget(new InstallerView(*m_panel, window.get()));
    // The window takes its size from the content and cannot be resized.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_window = std::move(window);
    buildMenuBar();

    m_window->adjustSize();
    if (const QScreen* screen = m_window->screen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void InstallerDelegate::buildMenuBar()
{
    QMenuBar* bar = m_window->menuBar();

    QMenu* application = bar->addMenu(translated("Plim Panel Installer"));
    QAction* about = application->addAction(translated("About Plim Panel Installer"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { showAboutPanel(m_window.get()); });
    application->addSeparator();
    QAction* quit = application->addAction(translated("Quit Plim Panel Installer"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &InstallerDelegate::requestTermination);

    QMenu* edit = bar->addMenu(translated("Edit"));
    struct Item
    {
        const char* title;
        QKeyCombination key;
        void (InstallerView::*action)();
    };
    const Item items[] = {
        {"Copy", Qt::CTRL | Qt::Key_C, &InstallerView::copy},
        {"Select All", Qt::CTRL | Qt::Key_A, &InstallerView::selectAll},
    };
    for (const Item& item : items) {
        QAction* action = edit->addAction(translated(item.title));
        action->setMenuRole(QAction::NoRole);
        action->setShortcut(QKeySequence(item.key));
        connect(action, &QAction::triggered, this, [this, method = item.action] {
            if (InstallerView* content = view()) {
                (content->*method)();
            }
        });
    }
}

void InstallerDelegate::applicationDidBecomeActive()
{
    m_panel->refresh();
}

bool InstallerDelegate::applicationShouldTerminate()
{
    if (m_panel->busy()) {
        m_beep();
        return false;
    }
    return true;
}

bool InstallerDelegate::windowShouldClose()
{
    if (m_panel->busy()) {
        m_beep();
        return false;
    }
    return true;
}

void InstallerDelegate::requestTermination()
{
    if (applicationShouldTerminate()) {
        QCoreApplication::quit();
    }
}

// Every way of quitting (the platform's own request, the Dock, a session ending, the last window
// closing) reaches the application as a Quit event; every way of closing the window as a Close.
bool InstallerDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == qApp) {
        if (!applicationShouldTerminate()) {
            event->ignore();
            return true;
        }
    } else if (event->type() == QEvent::Paint && m_window && watched == m_window.get() && !m_framed) {
        // The checks start children that would compete with the first frame on a small machine:
        // they start once that frame has been painted and flushed.
        m_framed = true;
        QTimer::singleShot(0, this, [panel = m_panel] { panel->startChecks(); });
    } else if (event->type() == QEvent::Close && m_window && watched == m_window.get()) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
