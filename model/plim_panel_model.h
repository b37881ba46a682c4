#pragma once

#include "installer/exclusive_change.h"
#include "installer/plim_panel_installer.h"
#include "installer/survey.h"
#include "platform/queues.h"
#include "platform/running_apps.h"
#include "rules/compatibility.h"
#include "rules/failure.h"
#include "rules/plan.h"
#include "rules/presentation.h"
#include "signature/signature.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A will-change notification: observers are called synchronously, before the value changes, so
// they should schedule a later re-read rather than read or act at once. Observers may subscribe
// and unsubscribe while it is sent.
class WillChange
{
public:
    using Token = std::uint64_t;

    Token subscribe(std::function<void()> observer);
    void unsubscribe(Token token);
    void send() const;

private:
    std::map<Token, std::function<void()>> m_observers;
    Token m_next = 1;
};

// The observable state behind the window: the current plan, whether an install runs, one line
// of feedback and whether it reports an error. Main thread only; held through std::shared_ptr
// so that the install's background work can keep a weak reference.
class PlimPanelModel : public std::enable_shared_from_this<PlimPanelModel>
{
public:
    // When the checks in the background start: at once, or when startChecks is called (the window
    // calls it once its first frame is drawn, so that no child competes with that frame).
    enum class Checks
    {
        atOnce,
        later,
    };

    // Surveys the folders once before returning and starts (see Checks), in the background,
    // verifying the carried archive, once for the model's life, and checking the health of the
    // installed copies. The queues run that and the install and bring their outcomes back; the
    // running applications default to the real ones.
    static std::shared_ptr<PlimPanelModel> create(
        PlimPanelInstaller installer, std::shared_ptr<Platform::Queues> queues,
        std::shared_ptr<const Platform::RunningApplications> running = Platform::defaultRunningApplications(),
        Checks checks = Checks::atOnce);

    // One shared instance: identity matters.
    PlimPanelModel(const PlimPanelModel&) = delete;
    PlimPanelModel& operator=(const PlimPanelModel&) = delete;

    const PlimPanel::Plan& plan() const { return m_plan; }
    bool busy() const { return m_busy; }
    const std::optional<std::string>& note() const { return m_note; }
    bool isError() const { return m_isError; }
    const PlimPanelInstaller& installer() const { return m_installer; }

    // Derived afresh on every read.
    std::optional<std::string> bundledVersion() const;
    // One sentence for each installed Adobe application that will not show the carried panel;
    // nothing until both the applications and the carried panel's needs are known, or when every
    // one shows it.
    std::optional<std::string> appearanceNote() const;
    PlimPanel::Presentation presentation() const;
    std::string statusSymbol() const;

    // Starts the checks in the background, once; later calls do nothing.
    void startChecks();
    // Surveys again; does nothing while an install runs.
    void refresh();
    // Starts an install or update in the background when the plan offers one. It waits for the
    // carried archive's verification if that is not back yet, and ends as badBundle, touching
    // nothing, when the archive does not verify.
    void install();

    WillChange& objectWillChange() { return m_objectWillChange; }

private:
    PlimPanelModel(PlimPanelInstaller installer, std::shared_ptr<Platform::Queues> queues,
                   std::shared_ptr<const Platform::RunningApplications> running);
    void verifyCarried();
    void carriedVerified(Signature::ArchiveVerification verification);
    void checkHealth();
    void healthChecked(Installer::Health health);
    void startInstall(PlimPanel::Target target, std::string version);
    void finish(const Installer::ChangeResult& outcome, const PlimPanel::Target& target,
                const std::string& version);

    // The only way the observable members are written: observers hear of the change first,
    // then the value is stored, with no equality check.
    template <class T, class V> void assign(T& member, V&& value)
    {
        m_objectWillChange.send();
        member = std::forward<V>(value);
    }

    WillChange m_objectWillChange;
    PlimPanel::Plan m_plan = PlimPanel::Plan::bundleMissing();
    bool m_busy = false;
    std::optional<std::string> m_note;
    bool m_isError = false;
    const PlimPanelInstaller m_installer;
    std::shared_ptr<Platform::Queues> m_queues;
    // The carried archive's verification, once it is back; an install pressed before that waits.
    std::optional<Signature::ArchiveVerification> m_carried;
    std::optional<std::pair<PlimPanel::Target, std::string>> m_waiting;
    bool m_checksStarted = false;
    // The installed copies' health, once it is back; each verdict counts for its copy as checked.
    Installer::Health m_health;
    // The last survey, with that health: the plan shown is its plan.
    Installer::Survey m_survey;
    // The installed Adobe applications and what the carried panel asks of them, once each is back.
    std::optional<std::vector<PlimPanel::HostApplication>> m_applications;
    std::optional<PlimPanel::PanelNeeds> m_needs;
    std::shared_ptr<const Platform::RunningApplications> m_running;
};
