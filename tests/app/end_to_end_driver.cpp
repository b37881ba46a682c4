// Loaded into the real application (LD_PRELOAD) by the end-to-end test. Once the application's
// window is up it does what a person would: waits for the window, presses Return, waits for the
// outcome, reads the window's texts and closes the window. It reports what it saw, one
// "key<TAB>value" line each, to the file descriptor named by PLIM_E2E_REPORT_FD.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <unistd.h>

namespace {

int reportFd()
{
    return qEnvironmentVariableIntValue("PLIM_E2E_REPORT_FD");
}

void report(const char* key, QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    const std::string line = std::string(key) + '\t' + value.toStdString() + '\n';
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(reportFd(), line.data() + done, line.size() - done);
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

QString text(const QWidget& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

void drive()
{
    QMainWindow* window = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("installerWindow") && widget->isVisible()) {
                    window = qobject_cast<QMainWindow*>(widget);
                }
            }
            return window != nullptr;
        },
        20000);
    if (!found || !window) {
        report("error", QStringLiteral("the window never appeared"));
        QCoreApplication::exit(3);
        return;
    }
    if (!QTest::qWaitForWindowExposed(window) ||
        (window->activateWindow(), !QTest::qWaitForWindowActive(window))) {
        report("error", QStringLiteral("the window was never shown and active"));
        QCoreApplication::exit(3);
        return;
    }
    const auto* button = window->findChild<QPushButton*>(QStringLiteral("installButton"));
    report("title", window->windowTitle());
    report("badge", text(*window, "bundledPanelVersion"));
    report("statusBefore", text(*window, "panelStatus"));
    report("buttonBefore", button && button->isVisible() ? button->text() : QStringLiteral("<hidden>"));

    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    const QString before = text(*window, "panelDetail");
    const auto* spinner = window->findChild<QWidget*>(QStringLiteral("installProgress"));
    const bool finished = QTest::qWaitFor(
        [&] { return text(*window, "panelDetail") != before && spinner && !spinner->isVisible(); }, 90000);
    if (!finished) {
        report("error", QStringLiteral("no outcome after pressing Return: ") + text(*window, "panelDetail"));
    }
    report("statusAfter", text(*window, "panelStatus"));
    report("detailAfter", text(*window, "panelDetail"));
    report("buttonAfter", button && button->isVisible() ? button->text() : QStringLiteral("<hidden>"));
    report("footer", text(*window, "installerVersion"));
    // Closing the one window ends the application.
    window->close();
}

void start()
{
    if (reportFd() > 0) {
        QTimer::singleShot(0, qApp, drive);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
