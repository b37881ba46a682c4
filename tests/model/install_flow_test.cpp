/*
 * Drives the panel model through installs on temporary machines, with both work queues drained by
 * hand so that the states in between can be checked. A press queues background work, and its
 * outcome reaches the model only when the main queue is drained afterwards. makeModel() already
 * runs one such round, so the carried archive's verification is back; tests that need it still
 * pending create the model directly. Runners, verifiers and lock waits must be set on the Machine
 * before that, because installer() copies them when it is called. The panel's marker then tells
 * the staged copy, "old", from the carried one, "new".
 */
#include "model_fixture.h"

#include "installer/archive_digest.h"
#include "installer/exclusive_change.h"
#include "installer/verifier.h"
#include "platform/folder_lock.h"
#include "rules/failure.h"
#include "rules/presentation.h"
#include "tests/support/verifier_stand_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <string>
#include <unistd.h>
#include <vector>

using PlimPanel::Plan;

namespace {

using Ids = std::vector<std::optional<std::string>>;

// Hidden work folders the install script leaves behind, if any.
std::vector<fs::path> workFolders(const fs::path& extensions)
{
    std::vector<fs::path> found;
    std::error_code error;
    // Both the constructor and increment() report through the error code, so a missing or
    // unreadable folder ends the loop without throwing and gives an empty list.
    for (fs::directory_iterator it(extensions, error), end; !error && it != end; it.increment(error)) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The leading dot keeps the installed "co.plim.panel" itself out of the result.
        if (it->path().filename().string().rfind(".co.plim.panel.", 0) == 0) {
            found.push_back(it->path());
        }
    }
    return found;
}

} // namespace

TEST_F(ModelTest, InstallsThePanelAndNamesTheRunningHosts)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> installed; // the user's copy before the press
        Ids running;
        std::string note;
    };
    // In the first case Photoshop runs twice, under two spellings, and is named once; Premiere Pro
    // is recognised despite its ".24" suffix and comes first although it is listed later. The
    // terminal and the entry without an identifier add nothing. With no host running, the second
    // note lists all four hosts to open instead.
    const std::vector<Case> cases = {
        {"fresh install, hosts running",
         std::nullopt,
         {"com.adobe.Photoshop", "org.gnome.Terminal", std::nullopt, "com.adobe.PremierePro.24",
          "com.adobe.photoshop"},
         "Plim panel 1.4.0 installed. Quit and reopen Premiere Pro and Photoshop, then choose Window \u2192 "
         "Extensions "
         "\u2192 Plim."},
        {"update, nothing running",
         "1.0",
         {},
         "Plim panel 1.4.0 installed. Open Premiere Pro, After Effects, Illustrator or Photoshop, then "
         "choose Window "
         "\u2192 Extensions \u2192 Plim."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own machine, since an install left by the previous case would change
        // the plan.
        Machine m;
        if (c.installed) {
            m.installedInUserFolder(*c.installed);
            // This file is not part of the signed panel, so finding it after the install would
            // mean the new copy was unpacked over the old one.
            PlimTest::writeFile(m.userPlace() / "stale.js", "old");
        }
        // This has to come before makeModel(), which hands the list of running applications to the
        // model.
        m.running = std::make_shared<Platform::FixedRunningApplications>(c.running);
        const auto model = m.makeModel();
        ASSERT_TRUE(model->plan().target().has_value());
        const std::optional<std::string> before = PlimTest::panelMarker(m.userPlace());

        model->install();
        EXPECT_TRUE(model->busy());
        EXPECT_EQ(model->note(), "Installing the Plim panel\u2026");
        EXPECT_EQ(PlimTest::panelMarker(m.userPlace()), before) << "nothing happens before the work runs";

        // The drain returns how many jobs ran. The verification was drained in makeModel(), so the
        // one job here is the install.
        EXPECT_EQ(m.queues->drainBackground(), 1);
        EXPECT_TRUE(model->busy()) << "the outcome only counts once it is back on the main queue";
        EXPECT_EQ(m.queues->drainMain(), 1);

        EXPECT_EQ(PlimTest::panelMarker(m.userPlace()), "new") << "a complete new copy";
        EXPECT_FALSE(fs::exists(m.userPlace() / "stale.js")) << "the old copy is replaced, not merged";
        EXPECT_TRUE(workFolders(m.userExtensions()).empty());

        EXPECT_EQ(model->plan(), Plan::current(Machine::carried));
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(model->note(), c.note);
        EXPECT_FALSE(model->isError());
        EXPECT_EQ(model->statusSymbol(), "checkmark.circle.fill");
        // The outcome must not queue follow-up work; a model that kept doing so would also keep
        // settle() from ever returning.
        EXPECT_TRUE(m.queues->idle());
    }
}

TEST_F(ModelTest, TwoPressesStartOneInstall)
{
    const auto model = machine.makeModel();
    model->install();
    // The model is busy by now, so this press must be ignored. If it queued a second job, the next
    // drain would return 2.
    model->install();
    EXPECT_EQ(machine.queues->drainBackground(), 1);
    EXPECT_EQ(machine.queues->drainMain(), 1);
    EXPECT_EQ(model->plan(), Plan::current(Machine::carried));

    model->install(); // now current: nothing more to do
    EXPECT_TRUE(machine.queues->idle());
}

TEST_F(ModelTest, RefreshWhileWorkingLeavesTheOutcomeToTheWork)
{
    const auto model = machine.makeModel();
    model->install();
    const std::optional<std::string> progress = model->note();

    // A plain file now stands where the panel's folder belongs. The plan made before the press
    // still says install, and it must stay that way until the work reports back.
    PlimTest::writeFile(machine.userPlace(), "appeared meanwhile"); // a refresh now would plan notOurs
    model->refresh();
    EXPECT_EQ(model->plan(), Plan::install(machine.userTarget()));
    EXPECT_EQ(model->note(), progress);
    EXPECT_TRUE(model->busy());

    // The script re-checks the place itself; the outcome's fresh survey shows what is there.
    machine.queues->drainBackground();
    machine.queues->drainMain();
    EXPECT_EQ(model->plan(), Plan::notOurs(PlimPanel::panelPlace(machine.installer().userExtensions())));
    EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::notOurs()));
    EXPECT_TRUE(model->isError());
    EXPECT_FALSE(model->busy());

    // A later refresh that finds the same plan keeps the outcome on screen.
    model->refresh();
    EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::notOurs()));
    EXPECT_TRUE(model->isError());
}

TEST_F(ModelTest, InstallOutlivesTheModel)
{
    auto model = machine.makeModel();
    int notifications = 0;
    model->objectWillChange().subscribe([&notifications] { ++notifications; });
    model->install();
    // Counted after the press, because install() may itself notify. Only notifications beyond this
    // number would come from the outcome.
    const int pressed = notifications;
    std::weak_ptr<PlimPanelModel> gone = model;
    model.reset();
    // The weak pointer expires only if the queued job holds no owning reference to the model. The
    // rest of the test is meaningless otherwise, hence the assertion that stops it.
    ASSERT_TRUE(gone.expired()) << "the queued work must not keep the model alive";

    EXPECT_EQ(machine.queues->drainBackground(), 1);
    EXPECT_EQ(machine.queues->drainMain(), 1);
    EXPECT_EQ(PlimTest::panelMarker(machine.userPlace()), "new");
    EXPECT_EQ(notifications, pressed) << "the dropped outcome reaches nobody";
}

TEST_F(ModelTest, ChildThatCannotStartEndsAsAnError)
{
    // This runner throws std::system_error instead of returning a status, so the background job
    // has to turn an exception into an outcome. Otherwise it would escape through the drain and
    // the model would stay busy.
    machine.processRunner = std::make_shared<UnstartableRunner>();
    const auto model = machine.makeModel();
    model->install();
    machine.queues->drainBackground();
    machine.queues->drainMain();

    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->isError());
    EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::other("")));
    EXPECT_EQ(model->plan(), Plan::install(machine.userTarget()));
    EXPECT_FALSE(fs::exists(machine.userPlace()));

    // The button is back: the next press starts a new attempt.
    model->install();
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(model->isError());
}

TEST_F(ModelTest, RefusedPasswordPromptIsAPlainNote)
{
    machine.installedInUserFolder("1.0");
    // With a folder that cannot be written, the plan's target needs an administrator. That selects
    // the password note on the press and is why the plan below is compared with userTarget(true).
    machine.fileManager = PlimTest::unwritableFileManager();
    machine.processRunner = std::make_shared<RefusedPromptRunner>();
    const auto model = machine.makeModel();
    model->install();
    EXPECT_EQ(model->note(), "Waiting for your administrator password\u2026");
    machine.queues->drainBackground();
    machine.queues->drainMain();

    EXPECT_EQ(model->note(), "Cancelled. Nothing was changed.");
    EXPECT_FALSE(model->isError());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->plan(), Plan::update(machine.userTarget(true), "1.0"));
    // A cancelled prompt leaves the earlier copy in place, and the plan still offers the update,
    // so the user can press again.
    EXPECT_EQ(PlimTest::panelMarker(machine.userPlace()), "old");
}

TEST_F(ModelTest, SaysAnotherInstallIsRunningWhenTheFolderStaysLocked)
{
    machine.installedInUserFolder("1.0");
    // The lock is held for the whole test, so the install waits out this limit in full; a short
    // one keeps the test quick.
    machine.lockWait = std::chrono::milliseconds(50);
    const auto model = machine.makeModel();
    fs::create_directories(machine.userExtensions());
    // Root's runs wait only on root's own lock, anyone else's on the folder's.
    const auto other =
        geteuid() == 0
            ? Platform::lockRootFile(Installer::rootLockFile(machine.installer()), std::chrono::seconds(1))
            : Platform::lockFolder(machine.userExtensions(), std::chrono::seconds(1));
    // The result must be a lock and not a failure, or the install would find the folder free. The
    // variable keeps holding it until the test ends, past both drains.
    ASSERT_TRUE(std::holds_alternative<Platform::FolderLock>(other));
    model->install();
    machine.queues->drainBackground();
    machine.queues->drainMain();

    EXPECT_EQ(model->note(), PlimPanel::anotherInstallMessage);
    EXPECT_TRUE(model->isError());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(PlimTest::panelMarker(machine.userPlace()), "old");
}

namespace {

// Starts child processes for real and counts them.
class CountingRunner final : public Platform::ProcessRunner
{
public:
    Platform::ChildResult run(const fs::path& executable,
                              const std::vector<std::string>& arguments) const override
    {
        // Counted before the child starts, so an attempt that fails to start counts too. The
        // members are mutable because run() is const.
        ++started;
        lastArgument = arguments.empty() ? std::string() : arguments.back();
        return Platform::defaultProcessRunner()->run(executable, arguments);
    }
    mutable std::atomic<int> started = 0;
    mutable std::string lastArgument; // the script's last argument: the archive's digest
};

// Runs queued work until nothing is left.
void settle(Platform::ManualQueues& queues)
{
    // One round is not always enough: a press made before the verification is back needs a first
    // round for the answer and another for the install it lets through. The loop ends only when
    // both queues are empty.
    while (!queues.idle()) {
        queues.drainBackground();
        queues.drainMain();
    }
}

} // namespace

TEST_F(ModelTest, InstallsOnlyACarriedArchiveThatVerifies)
{
    struct Case
    {
        const char* name;
        bool damaged;      // one byte of the carried archive changed
        bool pressedEarly; // the button pressed before the verification is back
    };
    const std::vector<Case> cases = {
        {"intact, pressed once verified", false, false},
        {"intact, pressed before the verification is back", false, true},
        {"damaged, pressed once verified", true, false},
        {"damaged, pressed before the verification is back", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.installedInUserFolder("1.0");
        if (c.damaged) {
            PlimTest::damageOneByte(m.resources / "PlimPanel.zxp");
        }
        const auto runner = std::make_shared<CountingRunner>();
        // The test keeps its own pointer to the runner, so it can read the count after the
        // installer has received the same object.
        m.processRunner = runner;
        // Creating the model directly leaves the verification queued, so the press comes first;
        // makeModel() would have drained it already.
        const auto model =
            c.pressedEarly ? PlimPanelModel::create(m.installer(), m.queues, m.running) : m.makeModel();
        const Plan before = model->plan();

        model->install();
        if (c.pressedEarly) {
            EXPECT_TRUE(model->busy()) << "the press is taken while the verification runs";
            // A third job here would mean the press had queued the install without waiting for the
            // verification.
            EXPECT_EQ(m.queues->drainBackground(), 2) << "the verification and the health check alone";
            EXPECT_EQ(runner->started, 0) << "nothing starts before the answer is back";
        }
        settle(*m.queues);

        EXPECT_FALSE(model->busy());
        if (c.damaged) {
            EXPECT_EQ(runner->started, 0) << "the install script never runs";
            EXPECT_EQ(PlimTest::panelMarker(m.userPlace()), "old");
            EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::badBundle()));
            EXPECT_TRUE(model->isError());
            EXPECT_EQ(model->plan(), before);
        } else {
            EXPECT_EQ(runner->started, 1);
            // The digest is computed again from the carried file, which has not changed since the
            // model verified it, so both values must be equal.
            EXPECT_EQ(runner->lastArgument, Installer::archiveDigest(m.resources / "PlimPanel.zxp"))
                << "the script is handed the digest of the bytes verified";
            EXPECT_EQ(PlimTest::panelMarker(m.userPlace()), "new");
            EXPECT_EQ(model->plan(), Plan::current(Machine::carried));
        }
    }
}

TEST_F(ModelTest, RefusesACopyOfTheBuiltPanelWithOneByteChanged)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "one byte changed" : "as built");
        Machine m;
        for (const char* name : {"PlimPanel.zxp", "PlimPanel.version"}) {
            // The fixture has already written files with these names, and copy_file() without
            // options fails when the destination exists.
            fs::remove(m.resources / name);
            fs::copy_file(fs::path(PLIM_RESOURCES_DIR) / name, m.resources / name);
        }
        if (damaged) {
            PlimTest::damageOneByte(m.resources / "PlimPanel.zxp");
        }
        const auto model = m.makeModel();
        model->install();
        settle(*m.queues);
        if (damaged) {
            ASSERT_TRUE(model->note().has_value());
            EXPECT_NE(model->note()->find("looks damaged"), std::string::npos) << *model->note();
            EXPECT_FALSE(fs::exists(m.userPlace()));
        } else {
            EXPECT_FALSE(model->isError()) << model->note().value_or("");
            // The signature file is installed along with the panel, so the copy can still be
            // checked after it has been unpacked.
            EXPECT_TRUE(fs::exists(m.userPlace() / "META-INF/signatures.xml"));
        }
    }
}

TEST_F(ModelTest, RefusesACarriedArchiveReplacedAfterItWasVerified)
{
    machine.installedInUserFolder("1.0");
    const auto model = machine.makeModel();
    // Another validly signed archive takes the carried one's place once it was verified.
    fs::remove(machine.resources / "PlimPanel.zxp");
    // The replacement has a valid signature and the same version, so neither check could tell it
    // apart. Only comparing it with the bytes verified earlier can refuse it, and the marker
    // "swapped" would show if it got through.
    PlimTest::writeSignedPanelArchive(machine.resources / "PlimPanel.zxp",
                                      {.version = Machine::carried, .marker = "swapped"});
    model->install();
    settle(*machine.queues);
    EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::badBundle()));
    EXPECT_EQ(PlimTest::panelMarker(machine.userPlace()), "old");
}

// The carried archive's check runs in a child that may fail in every way a parser of hostile input
// can: each is a damaged bundle, with no script started and nothing touched.
TEST_F(ModelTest, ACheckThatCrashesHangsOrAnswersGarbageIsADamagedBundle)
{
    using namespace std::chrono_literals;
    // In the first body the shell sends the signal to itself. In the second, exec makes sleep take
    // the shell's place, so ending the child ends the sleeper as well. The third exits with 0 but
    // prints unfinished JSON, so the exit status alone must not count as an answer.
    const std::pair<const char*, const char*> cases[] = {
        {"a crash", "kill -SEGV $$\n"},
        {"a hang past the limit", "exec sleep 30\n"},
        {"garbage", "echo '{\"schema\": 1, \"signature\": '\nexit 0\n"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        Machine m;
        m.installedInUserFolder("1.0");
        const PlimTest::VerifierStandIn standIn(body);
        m.verifier = Installer::childVerifier(standIn.program(), 300ms);
        const auto runner = std::make_shared<CountingRunner>();
        m.processRunner = runner;
        const auto model = m.makeModel();
        model->install();
        settle(*m.queues);
        EXPECT_EQ(runner->started, 0) << "no script started";
        EXPECT_EQ(PlimTest::panelMarker(m.userPlace()), "old") << "nothing touched";
        EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::badBundle()));
        EXPECT_TRUE(model->isError());
    }
}

// Runs the real install script, then changes one file of the copy it put in place, as an unpacker
// that does something of its own would.
class AlteringRunner final : public Platform::ProcessRunner
{
public:
    explicit AlteringRunner(fs::path place) : m_place(std::move(place)) {}
    Platform::ChildResult run(const fs::path& executable,
                              const std::vector<std::string>& arguments) const override
    {
        const auto result = Platform::defaultProcessRunner()->run(executable, arguments);
        // The copy is altered only after the script succeeded, and that success is returned
        // unchanged. The error the test expects can therefore come only from checking the
        // installed copy afterwards.
        if (result.status == 0) {
            PlimTest::writeFile(m_place / "index.html", "altered");
        }
        return result;
    }

private:
    fs::path m_place;
};

TEST_F(ModelTest, AnInstalledCopyThatFailsItsSignatureIsADamagedBundle)
{
    machine.installedInUserFolder("1.0");
    machine.processRunner = std::make_shared<AlteringRunner>(machine.userPlace());
    const auto model = machine.makeModel();
    model->install();
    settle(*machine.queues);
    EXPECT_EQ(model->note(), PlimPanel::message(PlimPanel::Failure::badBundle()));
    EXPECT_TRUE(model->isError());
}

// Damages the signed copy in the user's folder: one file changed, as Adobe's check would see it.
void damage(const Machine& m)
{
    PlimTest::writeFile(m.userPlace() / "index.html", "changed after signing");
}

TEST_F(ModelTest, ADamagedCurrentCopyTurnsTheCurrentPlanIntoAnUpdateWhenTheAnswerArrives)
{
    machine.installedInUserFolder(Machine::carried);
    damage(machine);
    // Created without draining, so the plan can be seen before the health check answers.
    // makeModel() would show only the result.
    const auto model = PlimPanelModel::create(machine.installer(), machine.queues, machine.running);
    EXPECT_EQ(model->plan(), Plan::current(Machine::carried)) << "the survey reads only manifests";
    int notifications = 0;
    model->objectWillChange().subscribe([&] { ++notifications; });

    settle(*machine.queues);
    EXPECT_GT(notifications, 0);
    // The update goes from 1.4.0 to 1.4.0: the damage, not the version, is the reason for it,
    // which is why the detail text below shows the same number twice.
    EXPECT_EQ(model->plan(), Plan::update(machine.userTarget(), std::string(Machine::carried)));
    const auto presentation = model->presentation();
    EXPECT_EQ(PlimPanel::status(model->plan()), "Update available");
    EXPECT_EQ(presentation.detail, "Installed: 1.4.0 \u00b7 Included: 1.4.0.");
    EXPECT_EQ(presentation.button, "Update Plim panel");

    // One press repairs it.
    model->install();
    settle(*machine.queues);
    EXPECT_FALSE(model->isError()) << model->note().value_or("");
    EXPECT_EQ(PlimTest::panelMarker(machine.userPlace()), "new");
    EXPECT_EQ(model->plan(), Plan::current(Machine::carried));
    // This plans again from the folder. If the verdict on the damaged copy were still applied, the
    // repaired one would be offered as an update again.
    model->refresh();
    EXPECT_EQ(model->plan(), Plan::current(Machine::carried)) << "the old verdict no longer counts";
}

TEST_F(ModelTest, HealthLeavesSoundNewerAndLinkedCopiesAsTheyAre)
{
    struct Case
    {
        const char* name;
        std::function<void(Machine&)> stage;
        // The expected plan is a function because it can depend on the machine's temporary paths,
        // which exist only once the case has its own Machine.
        std::function<Plan(const Machine&)> plan;
    };
    const Case cases[] = {
        {"a sound current copy", [](Machine& m) { m.installedInUserFolder(Machine::carried); },
         [](const Machine&) { return Plan::current(Machine::carried); }},
        {"a damaged newer copy: no downgrade",
         [](Machine& m) {
             // Version 2.0 is above the carried 1.4.0, so repairing the damage would mean
             // replacing it with an older panel.
             m.installedInUserFolder("2.0");
             damage(m);
         },
         [](const Machine&) { return Plan::newer("2.0"); }},
        {"a developer's link to a damaged copy",
         [](Machine& m) {
             // The linked copy has the carried version and is damaged, so as a plain folder it
             // would be planned as an update. The link alone makes the difference.
             PlimTest::writeSignedPanel(m.root / "src/co.plim.panel", {.version = Machine::carried});
             PlimTest::writeFile(m.root / "src/co.plim.panel/index.html", "edited");
             fs::create_directories(m.userExtensions());
             fs::create_directory_symlink(m.root / "src/co.plim.panel", m.userPlace());
         },
         [](const Machine& m) { return Plan::developerCopy(m.userPlace()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.stage(m);
        // makeModel() drains the queues, so the health answer has already arrived when the plan is
        // compared.
        const auto model = m.makeModel();
        EXPECT_EQ(model->plan(), c.plan(m));
    }
}
