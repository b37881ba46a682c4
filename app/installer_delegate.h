#pragma once

#include "model/plim_panel_model.h"

#include <QObject>

#include <functional>
#include <memory>

class InstallerView;
class QMainWindow;

// The application's delegate and its window's: owns the one panel model, builds the menu bar and
// the window once launching has finished, starts the model's checks once that window's first frame
// is painted, refreshes the model whenever the application becomes
// active, and refuses quitting and closing, with the system beep, while an install runs.
class InstallerDelegate final : public QObject
{
public:
    using Beep = std::function<void()>;

    // The model made with the default installer and Qt's queues.
    InstallerDelegate();
    // For tests: another model, and what to play instead of the beep.
    InstallerDelegate(std::shared_ptr<PlimPanelModel> panel, Beep beep);
    ~InstallerDelegate() override;

    PlimPanelModel& panel() const { return *m_panel; }
    QMainWindow* window() const;
    InstallerView* view() const;

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // True to terminate now; false, after a beep, while an install runs.
    bool applicationShouldTerminate();
    bool windowShouldClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenuBar();
    void requestTermination();

    const std::shared_ptr<PlimPanelModel> m_panel;
    const Beep m_beep;
    std::unique_ptr<QMainWindow> m_window;
    bool m_framed = false; // the window's first frame has been painted
};
