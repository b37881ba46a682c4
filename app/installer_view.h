#pragma once

#include "model/plim_panel_model.h"

#include <QWidget>

class InstallButtonStyle;
class QLabel;
class QPushButton;
class RoundedBox;
class Spinner;
class SystemSymbol;

// The whole content of the window: the carried panel version, what the survey found and what the
// install will do or did, the one action button, how to open the panel, and the installer's own
// version. It keeps no copy of the model's state: every change the model announces schedules one
// re-read on the next turn of the event loop, and so does a change of light or dark appearance.
// Always 560 wide and exactly as tall as its content.
class InstallerView final : public QWidget
{
public:
    static constexpr int contentWidth = 560;

    // Refers to `model`, which must outlive the view.
    explicit InstallerView(PlimPanelModel& model, QWidget* parent = nullptr);
    ~InstallerView() override;

    // Whether the window is drawn dark, judged by the application's palette.
    static bool prefersDark();

    // The Edit menu's actions, on the detail text (the only selectable text).
    void copy();
    void selectAll();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void scheduleReload();
    void reload();
    void fitHeight();
    void applyAppearance(bool dark);
    void pressButton();

    PlimPanelModel& m_model;
    WillChange::Token m_subscription = 0;
    bool m_reloadScheduled = false;
    bool m_dark = false;

    InstallButtonStyle* m_buttonStyle = nullptr;
    RoundedBox* m_card = nullptr;
    RoundedBox* m_hintBox = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_badge = nullptr;
    SystemSymbol* m_statusSymbol = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_appearance = nullptr;
    QPushButton* m_button = nullptr;
    Spinner* m_spinner = nullptr;
    SystemSymbol* m_hintSymbol = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_about = nullptr;
    QLabel* m_version = nullptr;
};
