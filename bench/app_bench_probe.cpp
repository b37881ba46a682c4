// Preloaded into a Qt program by app_bench: when the program's first window has painted its first
// frame, writes the monotonic clock in nanoseconds to the file descriptor named by
// PLIM_BENCH_REPORT_FD and ends the program.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <string>
#include <unistd.h>

namespace {

class FirstFrameProbe final : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            // After the whole frame, children included, has been painted and flushed.
            QTimer::singleShot(0, qApp, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::string line =
                    std::to_string(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec) + '\n';
                const int fd = qEnvironmentVariableIntValue("PLIM_BENCH_REPORT_FD");
                [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void start()
{
    if (qEnvironmentVariableIntValue("PLIM_BENCH_REPORT_FD") > 0) {
        qApp->installEventFilter(new FirstFrameProbe);
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
