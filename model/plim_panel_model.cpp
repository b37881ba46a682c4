#include "model/plim_panel_model.h"

#include "installer/health.h"
#include "installer/host_applications.h"

#include "rules/failure.h"
#include "rules/hosts.h"
#include "rules/overloaded.h"

#include <chrono>
#include <utility>
#include <variant>
#include <vector>

WillChange::Token WillChange::subscribe(std::function<void()> observer)
{
    const Token token = m_next++;
    m_observers.emplace(token, std::move(observer));
    return token;
}

void WillChange::unsubscribe(Token token)
{
    m_observers.erase(token);
}

void WillChange::send() const
{
    // An observer may subscribe or unsubscribe (itself included) while it is called, so walk by
    // token rather than by iterator, and call a copy of each observer.
    for (auto it = m_observers.begin(); it != m_observers.end();) {
        const Token token = it->first;
        const std::function<void()> observer = it->second;
        observer();
        it = m_observers.upper_bound(token);
    }
}

namespace {

constexpr std::string_view installingLine = "Installing the Plim panel\u2026";
constexpr std::string_view waitingLine = "Waiting for your administrator password\u2026";

// Runs the install, one installer at a time in the folder, and how it ended.
Installer::ChangeResult attempt(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                                const std::string& version, const Signature::ArchiveVerification& verified,
                                bool repair)
{
    try {
        return Installer::installExclusively(installer, target, version, verified, repair);
    } catch (...) {
        Installer::ChangeResult result;
        result.failure = PlimPanel::Failure::other("unknown error");
        return result;
    }
}

} // namespace

std::shared_ptr<PlimPanelModel>
PlimPanelModel::create(PlimPanelInstaller installer, std::shared_ptr<Platform::Queues> queues,
                       std::shared_ptr<const Platform::RunningApplications> running, Checks checks)
{
    std::shared_ptr<PlimPanelModel> model(
        new PlimPanelModel(std::move(installer), std::move(queues), std::move(running)));
    if (checks == Checks::atOnce) {
        model->startChecks();
    }
    return model;
}

void PlimPanelModel::startChecks()
{
    if (m_checksStarted) {
        return;
    }
    m_checksStarted = true;
    verifyCarried();
    checkHealth();
}

void PlimPanelModel::verifyCarried()
{
    // Read and checked off the main thread, before anyone can press the button; the result comes
    // back through the main queue to a model that may be gone by then.
    m_queues->submitBackground([model = weak_from_this(), queues = std::weak_ptr<Platform::Queues>(m_queues),
                                installer = m_installer]() {
        // The child that checks the archive also reads what its manifest asks of the applications.
        const auto archive = installer.bundledZXP();
        Installer::ArchiveReading reading =
            archive ? installer.verifier->readArchive(*archive)
                    : Installer::ArchiveReading{installer.verifyBundledZXP(), std::nullopt};
        if (auto main = queues.lock()) {
            main->submitMain([model, reading = std::move(reading)]() mutable {
                if (auto strong = model.lock()) {
                    if (reading.needs) {
                        strong->assign(strong->m_needs, std::move(reading.needs));
                    }
                    strong->carriedVerified(std::move(reading.verification));
                }
            });
        }
    });
}

void PlimPanelModel::carriedVerified(Signature::ArchiveVerification verification)
{
    m_carried = std::move(verification);
    if (m_waiting) {
        auto [target, version] = std::move(*m_waiting);
        m_waiting.reset();
        startInstall(std::move(target), std::move(version));
    }
}

void PlimPanelModel::checkHealth()
{
    // Every file of each installed copy is read: off the main thread, like the carried archive.
    // The installed Adobe applications are looked for first, in the same background work, and
    // come back on their own: neither holds up the window's first frame.
    m_queues->submitBackground([model = weak_from_this(), queues = std::weak_ptr<Platform::Queues>(m_queues),
                                installer = m_installer]() {
        auto applications = Installer::hostApplications(
            Installer::applicationsFolders(installer.systemApplications, installer.home));
        if (auto main = queues.lock()) {
            main->submitMain([model, applications = std::move(applications)]() mutable {
                if (auto strong = model.lock()) {
                    strong->assign(strong->m_applications, std::move(applications));
                }
            });
        }
        Installer::Health health = Installer::checkHealth(installer.verifier, Installer::survey(installer));
        if (auto main = queues.lock()) {
            main->submitMain([model, health = std::move(health)]() mutable {
                if (auto strong = model.lock()) {
                    strong->healthChecked(std::move(health));
                }
            });
        }
    });
}

std::optional<std::string> PlimPanelModel::appearanceNote() const
{
    if (!m_applications || !m_needs) {
        return std::nullopt;
    }
    return PlimPanel::appearanceNote(*m_applications, m_needs);
}

void PlimPanelModel::healthChecked(Installer::Health health)
{
    // The answer changes the plan as a refresh does, and waits like one while an install runs.
    m_health = std::move(health);
    refresh();
}

PlimPanelModel::PlimPanelModel(PlimPanelInstaller installer, std::shared_ptr<Platform::Queues> queues,
                               std::shared_ptr<const Platform::RunningApplications> running)
    : m_installer(std::move(installer)), m_queues(std::move(queues)), m_running(std::move(running))
{
    refresh();
}

std::optional<std::string> PlimPanelModel::bundledVersion() const
{
    return m_installer.bundledVersion();
}

PlimPanel::Presentation PlimPanelModel::presentation() const
{
    return PlimPanel::presentation(m_plan, bundledVersion().value_or(std::string()));
}

std::string PlimPanelModel::statusSymbol() const
{
    using P = PlimPanel::Plan;
    return std::visit(PlimPanel::Overloaded{
                          [](const P::Current&) { return "checkmark.circle.fill"; },
                          [](const P::NotOurs&) { return "exclamationmark.triangle"; },
                          [](const P::BundleMissing&) { return "exclamationmark.triangle"; },
                          [](const auto&) { return "info.circle"; },
                      },
                      m_plan.value);
}

void PlimPanelModel::refresh()
{
    if (m_busy) {
        return;
    }
    m_survey = Installer::withHealth(Installer::survey(m_installer), m_health);
    PlimPanel::Plan fresh = m_survey.plan;
    if (fresh != m_plan) {
        assign(m_note, std::nullopt);
        assign(m_isError, false);
    }
    assign(m_plan, std::move(fresh));
}

void PlimPanelModel::install()
{
    // Any update is accepted, also one whose installed copy states no version: the window
    // offers its button like any other.
    std::optional<PlimPanel::Target> target = m_plan.target();
    if (!target || m_busy) {
        return;
    }
    std::optional<std::string> version = bundledVersion();
    if (!version) {
        return;
    }

    assign(m_busy, true);
    assign(m_isError, false);
    assign(m_note, std::string(target->needsAdministrator ? waitingLine : installingLine));
    if (!m_carried) {
        m_waiting.emplace(std::move(*target), std::move(*version));
        // An install pressed before the checks began waits for the archive's: it starts now.
        startChecks();
        return;
    }
    startInstall(std::move(*target), std::move(*version));
}

void PlimPanelModel::startInstall(PlimPanel::Target target, std::string version)
{
    if (!Signature::isValid(m_carried->verdict)) {
        // The carried archive is not the one that was signed: nothing is started.
        Installer::ChangeResult refused;
        refused.outcome = Installer::Outcome::damagedArchive;
        refused.failure = PlimPanel::Failure::badBundle();
        finish(refused, target, version);
        return;
    }
    // A damaged copy in the target's place is repaired rather than found up to date.
    const bool repair = m_survey.damaged() && PlimPanel::panelPlace(m_survey.actedOn().extensions) ==
                                                  PlimPanel::panelPlace(target.extensions);
    // The work keeps only copies and weak references: neither the model nor the queues are kept
    // alive by an install that outlasts them.
    m_queues->submitBackground([model = weak_from_this(), queues = std::weak_ptr<Platform::Queues>(m_queues),
                                installer = m_installer, target = std::move(target),
                                version = std::move(version), verified = *m_carried, repair]() mutable {
        Installer::ChangeResult outcome = attempt(installer, target, version, verified, repair);
        if (auto main = queues.lock()) {
            main->submitMain([model = std::move(model), outcome = std::move(outcome),
                              target = std::move(target), version = std::move(version)]() {
                if (auto strong = model.lock()) {
                    strong->finish(outcome, target, version);
                }
            });
        }
    });
}

void PlimPanelModel::finish(const Installer::ChangeResult& outcome, const PlimPanel::Target& target,
                            const std::string& version)
{
    if (PlimPanel::succeeded(outcome.outcome)) {
        // The copy now in place passed its check before the install counted: an earlier verdict on
        // that place no longer says anything.
        const auto place = PlimPanel::panelPlace(target.extensions);
        for (std::optional<Installer::CopyHealth>* copy : {&m_health.user, &m_health.system}) {
            if (*copy && (*copy)->place == place) {
                copy->reset();
            }
        }
    }
    assign(m_busy, false);
    m_survey = Installer::withHealth(Installer::survey(m_installer), m_health);
    assign(m_plan, m_survey.plan);
    if (const auto failed = PlimPanel::windowMessage(outcome.outcome)) {
        assign(m_note, *failed);
        assign(m_isError, outcome.outcome != PlimPanel::Outcome::cancelled);
        return;
    }
    // Another run may have put a newer copy in place while this one waited: name what is there.
    const std::string shown = outcome.outcome == Installer::Outcome::newerInstalled && outcome.newVersion
                                  ? *outcome.newVersion
                                  : version;
    std::vector<std::string> running;
    for (const std::optional<std::string>& id : m_running->bundleIdentifiers()) {
        if (std::optional<std::string> name = PlimPanel::hostApp(id)) {
            running.push_back(std::move(*name));
        }
    }
    assign(m_note, PlimPanel::successMessage(shown, running));
    assign(m_isError, false);
}
