#include "app/installer_delegate.h"
#include "app/installer_view.h"
#include "panel_fixture.h"
#include "qt_environment.h"

#include <QClipboard>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

struct MenuItem
{
    QString title;
    QKeySequence shortcut;
    bool operator==(const MenuItem&) const = default;
};

std::vector<MenuItem> items(const QMenu* menu)
{
    std::vector<MenuItem> result;
    for (const QAction* action : menu->actions()) {
        result.push_back(
            {action->isSeparator() ? QStringLiteral("---") : action->text(), action->shortcut()});
    }
    return result;
}

void PrintTo(const MenuItem& item, std::ostream* out)
{
    *out << item.title.toStdString() << " " << item.shortcut.toString().toStdString();
}

QAction* action(const QMainWindow& window, const QString& title)
{
    for (const QAction* menu : window.menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == title) {
                return item;
            }
        }
    }
    ADD_FAILURE() << "no menu item " << title.toStdString();
    return nullptr;
}

class InstallerDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        delegate = std::make_unique<InstallerDelegate>(machine.model(), [this] { ++beeps; });
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        if (delegate->panel().busy()) {
            machine.finishInstall();
        }
        delegate.reset();
    }

    QMainWindow& window() { return *delegate->window(); }

    // Runs the event loop until `step` has made the application quit, or gives up after a while;
    // true when it quit.
    static bool quitsWhile(const std::function<void()>& step)
    {
        bool timedOut = false;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        giveUp.start(1500);
        QTimer::singleShot(0, &giveUp, step);
        QApplication::exec();
        return !timedOut;
    }

    PanelMachine machine;
    int beeps = 0;
    std::unique_ptr<InstallerDelegate> delegate;
};

} // namespace

TEST_F(InstallerDelegateTest, MenuBarHoldsTheApplicationAndEditMenusExactly)
{
    const QList<QAction*> menus = window().menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Edit"));
    EXPECT_EQ(items(menus[0]->menu()),
              (std::vector<MenuItem>{
                  {QStringLiteral("About Plim Panel Installer"), QKeySequence()},
                  {QStringLiteral("---"), QKeySequence()},
                  {QStringLiteral("Quit Plim Panel Installer"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
              }));
    EXPECT_EQ(items(menus[1]->menu()), (std::vector<MenuItem>{
                                           {QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C)},
                                           {QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A)},
                                       }));
    EXPECT_EQ(action(window(), QStringLiteral("About Plim Panel Installer"))->menuRole(), QAction::AboutRole);
    EXPECT_EQ(action(window(), QStringLiteral("Quit Plim Panel Installer"))->menuRole(), QAction::QuitRole);
}

TEST_F(InstallerDelegateTest, WindowIsTitledClosableAndMinimisableButNotResizable)
{
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Plim Panel Installer"));
    const Qt::WindowFlags flags = window().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window().minimumSize(), window().maximumSize());
    EXPECT_EQ(delegate->view()->width(), 560);
    EXPECT_EQ(window().width(), 560);
    EXPECT_EQ(window().centralWidget()->height(), delegate->view()->heightForWidth(560));
}

TEST_F(InstallerDelegateTest, AboutShowsOnePanelWithTheNameAndVersion)
{
    action(window(), QStringLiteral("About Plim Panel Installer"))->trigger();
    action(window(), QStringLiteral("About Plim Panel Installer"))->trigger();
    const QList<QMessageBox*> panels = window().findChildren<QMessageBox*>(QStringLiteral("aboutPanel"));
    ASSERT_EQ(panels.size(), 1);
    EXPECT_TRUE(panels[0]->isVisible());
    EXPECT_FALSE(panels[0]->isModal());
    EXPECT_EQ(panels[0]->text(), QStringLiteral("Plim Panel Installer"));
    EXPECT_TRUE(panels[0]->informativeText().startsWith(QStringLiteral("Version ")));
    panels[0]->close();
}

TEST_F(InstallerDelegateTest, EditMenuCopiesTheDetailText)
{
    QGuiApplication::clipboard()->clear();
    action(window(), QStringLiteral("Select All"))->trigger();
    action(window(), QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(delegate->panel().presentation().detail));
}

TEST_F(InstallerDelegateTest, BecomingActiveRefreshesTheModel)
{
    PanelMachine::placePanel(machine.userExtensions(), machine.carried());
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(std::holds_alternative<PlimPanel::Plan::Current>(delegate->panel().plan().value));
}

// Every way to quit or close is refused with one beep while an install runs: the menu item, its
// shortcut, the platform's quit request and the window's close button. Once the install has
// finished the same request succeeds.
TEST_F(InstallerDelegateTest, RefusesQuitAndCloseWithABeepWhileAnInstallRuns)
{
    delegate->panel().install();
    ASSERT_TRUE(delegate->panel().busy());

    action(window(), QStringLiteral("Quit Plim Panel Installer"))->trigger();
    EXPECT_EQ(beeps, 1);

    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(beeps, 2);

    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_FALSE(quit.isAccepted());
    EXPECT_EQ(beeps, 3);

    EXPECT_FALSE(window().close());
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(beeps, 4);

    EXPECT_FALSE(
        quitsWhile([&] { action(window(), QStringLiteral("Quit Plim Panel Installer"))->trigger(); }));
    EXPECT_EQ(beeps, 5);
    EXPECT_TRUE(window().isVisible());

    machine.finishInstall();
    EXPECT_FALSE(delegate->panel().busy());
    EXPECT_TRUE(
        quitsWhile([&] { action(window(), QStringLiteral("Quit Plim Panel Installer"))->trigger(); }));
    EXPECT_EQ(beeps, 5);
}

TEST_F(InstallerDelegateTest, ClosingTheWindowEndsTheApplicationWhenIdle)
{
    EXPECT_TRUE(quitsWhile([&] { EXPECT_TRUE(window().close()); }));
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(beeps, 0);
}

TEST_F(InstallerDelegateTest, ClosingTheWindowIsRefusedWhileAnInstallRuns)
{
    delegate->panel().install();
    EXPECT_FALSE(quitsWhile([&] { EXPECT_FALSE(window().close()); }));
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(beeps, 1);
}

// No check competes with the window's first frame: the archive's check and the copies' health are
// queued only once that frame has been painted, and then at once, without waiting for anything else.
TEST(InstallerDelegateStartTest, StartsTheChecksOnceTheFirstFrameIsPainted)
{
    PanelMachine machine;
    auto model = PlimPanelModel::create(
        machine.installer(), machine.queues,
        std::make_shared<Platform::FixedRunningApplications>(std::vector<std::optional<std::string>>{}),
        PlimPanelModel::Checks::later);
    InstallerDelegate delegate(model, [] {});

    // Whether anything was queued when the window's first paint began.
    std::optional<bool> idleAtFirstPaint;
    struct PaintWatch final : QObject
    {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                onPaint();
            }
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        if (!idleAtFirstPaint) {
            idleAtFirstPaint = machine.queues->idle();
        }
    };

    delegate.applicationDidFinishLaunching();
    delegate.window()->installEventFilter(&watch);
    EXPECT_TRUE(machine.queues->idle()) << "shown, not yet painted";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate.window()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !machine.queues->idle(); }));
    EXPECT_EQ(idleAtFirstPaint, true);
    EXPECT_EQ(machine.queues->drainBackground(), 2);
    machine.queues->drainMain();
    EXPECT_TRUE(machine.queues->idle());
}
