#include "model_fixture.h"
#include "tests/support/app_bundle.h"

#include "rules/failure.h"
#include "rules/hosts.h"
#include "rules/presentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using PlimPanel::Plan;

namespace {

// The observable members as an observer reads them.
struct Snapshot
{
    Plan plan;
    bool busy = false;
    std::optional<std::string> note;
    bool isError = false;

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const PlimPanelModel& model)
{
    return {model.plan(), model.busy(), model.note(), model.isError()};
}

std::string describe(const Snapshot& s)
{
    std::ostringstream out;
    out << "{plan case " << s.plan.value.index() << ", busy " << s.busy << ", note "
        << (s.note ? "\"" + *s.note + "\"" : "absent") << ", isError " << s.isError << "}";
    return out.str();
}

// One assignment of one observable member.
struct Step
{
    std::string label;
    std::function<void(Snapshot&)> store;
};

Step busy(bool value)
{
    return {"busy = " + std::to_string(value), [value](Snapshot& s) { s.busy = value; }};
}
Step isError(bool value)
{
    return {"isError = " + std::to_string(value), [value](Snapshot& s) { s.isError = value; }};
}
Step note(std::optional<std::string> value)
{
    return {"note = " + value.value_or("absent"), [value](Snapshot& s) { s.note = value; }};
}
Step plan(Plan value)
{
    return {"plan = case " + std::to_string(value.value.index()), [value](Snapshot& s) { s.plan = value; }};
}

const std::string installing = "Installing the Plim panel\u2026";
const std::string waiting = "Waiting for your administrator password\u2026";
const std::string cancelledNote = "Cancelled. Nothing was changed.";

using Model = std::shared_ptr<PlimPanelModel>;

// The installer of `m`, carrying a panel that needs Premiere Pro and After Effects 23.0 or later,
// with a system applications folder of its own that holds Premiere Pro 2022 (22.6), its
// information dictionary in `form`.
PlimPanelInstaller withPremiere2022(Machine& m, PlimTest::PlistForm form)
{
    PlimTest::writeSignedPanelArchive(
        m.resources / "PlimPanel.zxp",
        {.version = Machine::carried,
         .environment = "<ExecutionEnvironment><HostList><Host Name=\"PPRO\" Version=\"[23.0,99.9]\"/>"
                        "<Host Name=\"AEFT\" Version=\"[23.0,99.9]\"/></HostList></ExecutionEnvironment>"});
    PlimPanelInstaller installer = m.installer();
    installer.systemApplications = m.home / "system-applications";
    PlimTest::makeAdobeApp(installer.systemApplications, "Adobe Premiere Pro 2022", "Adobe Premiere Pro 2022",
                           "com.adobe.PremierePro.22", "22.6", form);
    return installer;
}

// Brings a fresh machine and its model into the state before the trigger.
Model failedInstall(Machine& m)
{
    m.carryPanel("9.9.9"); // the archive disagrees with the version file: a damaged bundle
    Model model = m.makeModel();
    model->install();
    m.queues->drainBackground();
    m.queues->drainMain();
    return model;
}

Model installing_(Machine& m)
{
    Model model = m.makeModel();
    model->install();
    return model;
}

Model finishedWork(Machine& m)
{
    Model model = installing_(m);
    m.queues->drainBackground();
    return model;
}

} // namespace

// Every row of the model's state machine: which assignments a trigger makes, in which order, with
// which values. Each notification is checked against the member it announces: the state an
// observer reads at one notification, with that one assignment applied, must be what it reads
// at the next one (or at the end).
TEST(PlimPanelModelStateTable, SendsOneNotificationPerAssignmentInOrder)
{
    struct Case
    {
        const char* name;
        std::function<Model(Machine&)> arrange;
        std::function<void(Machine&, PlimPanelModel&)> trigger;
        std::function<std::vector<Step>(const Machine&)> steps;
    };
    const auto refresh = [](Machine&, PlimPanelModel& model) { model.refresh(); };
    const auto press = [](Machine&, PlimPanelModel& model) { model.install(); };
    const auto outcome = [](Machine& m, PlimPanelModel&) { m.queues->drainMain(); };
    const auto none = [](const Machine&) { return std::vector<Step>{}; };

    const std::vector<Case> cases = {
        {"refresh while busy", installing_,
         [](Machine& m, PlimPanelModel& model) {
             m.installedInUserFolder("1.0");
             model.refresh();
         },
         none},
        {"refresh finding the same plan keeps the note",
         [](Machine& m) {
             Model model = finishedWork(m);
             m.queues->drainMain();
             return model;
         },
         refresh, [](const Machine&) { return std::vector<Step>{plan(Plan::current(Machine::carried))}; }},
        {"refresh finding a different plan clears the note",
         [](Machine& m) {
             Model model = failedInstall(m);
             m.installedInUserFolder("2.0");
             return model;
         },
         refresh,
         [](const Machine&) {
             return std::vector<Step>{note(std::nullopt), isError(false), plan(Plan::newer("2.0"))};
         }},
        {"install accepted for an install plan", failedInstall, press,
         [](const Machine&) {
             return std::vector<Step>{busy(true), isError(false), note(installing)};
         }},
        {"install accepted for an update plan needing an administrator",
         [](Machine& m) {
             m.installedInUserFolder("1.0");
             m.fileManager = PlimTest::unwritableFileManager();
             return m.makeModel();
         },
         press,
         [](const Machine&) {
             return std::vector<Step>{busy(true), isError(false), note(waiting)};
         }},
        {"install accepted for an update of a copy stating no version",
         [](Machine& m) {
             PlimTest::writePanel(m.userPlace(), {.version = std::nullopt});
             return m.makeModel();
         },
         press,
         [](const Machine&) {
             return std::vector<Step>{busy(true), isError(false), note(installing)};
         }},
        {"install refused while busy", installing_, press, none},
        {"install refused for a developer copy",
         [](Machine& m) {
             fs::create_directories(m.userExtensions());
             fs::create_directory_symlink(m.root / "elsewhere", m.userPlace());
             return m.makeModel();
         },
         press, none},
        {"install refused for a folder that is not ours",
         [](Machine& m) {
             PlimTest::writeFile(m.userPlace(), "not a panel");
             return m.makeModel();
         },
         press, none},
        {"install refused when current",
         [](Machine& m) {
             m.installedInUserFolder(Machine::carried);
             return m.makeModel();
         },
         press, none},
        {"install refused when a newer copy is installed",
         [](Machine& m) {
             m.installedInUserFolder("2.0");
             return m.makeModel();
         },
         press, none},
        {"install refused without a carried panel",
         [](Machine& m) {
             fs::remove(m.resources / "PlimPanel.zxp");
             return m.makeModel();
         },
         press, none},
        {"install refused when the version file vanished since the refresh",
         [](Machine& m) {
             Model model = m.makeModel();
             fs::remove(m.resources / "PlimPanel.version");
             return model;
         },
         press, none},
        {"finish on success", finishedWork, outcome,
         [](const Machine&) {
             return std::vector<Step>{busy(false), plan(Plan::current(Machine::carried)),
                                      note("Plim panel 1.4.0 installed. Open Premiere Pro, After Effects, "
                                           "Illustrator or Photoshop, then "
                                           "choose Window \u2192 Extensions \u2192 Plim."),
                                      isError(false)};
         }},
        {"finish on a failure",
         [](Machine& m) {
             m.carryPanel("9.9.9");
             return finishedWork(m);
         },
         outcome,
         [](const Machine& m) {
             return std::vector<Step>{busy(false), plan(Plan::install(m.userTarget())),
                                      note(PlimPanel::message(PlimPanel::Failure::badBundle())),
                                      isError(true)};
         }},
        {"finish on a child that cannot start",
         [](Machine& m) {
             m.processRunner = std::make_shared<UnstartableRunner>();
             return finishedWork(m);
         },
         outcome,
         [](const Machine& m) {
             return std::vector<Step>{busy(false), plan(Plan::install(m.userTarget())),
                                      note(PlimPanel::message(PlimPanel::Failure::other(""))), isError(true)};
         }},
        {"finish on a cancelled password prompt",
         [](Machine& m) {
             m.installedInUserFolder("1.0");
             m.fileManager = PlimTest::unwritableFileManager();
             m.processRunner = std::make_shared<RefusedPromptRunner>();
             return finishedWork(m);
         },
         outcome,
         [](const Machine& m) {
             return std::vector<Step>{busy(false), plan(Plan::update(m.userTarget(true), "1.0")),
                                      note(cancelledNote), isError(false)};
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        Model model = c.arrange(machine);
        ASSERT_TRUE(model);

        std::vector<Snapshot> seen;
        model->objectWillChange().subscribe([&seen, &model] { seen.push_back(snapshot(*model)); });
        c.trigger(machine, *model);
        seen.push_back(snapshot(*model));

        const std::vector<Step> steps = c.steps(machine);
        ASSERT_EQ(seen.size(), steps.size() + 1);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Snapshot expected = seen[i];
            steps[i].store(expected);
            EXPECT_EQ(seen[i + 1], expected)
                << "after notification " << i + 1 << " (" << steps[i].label << "): " << describe(seen[i + 1])
                << ", expected " << describe(expected);
        }
    }
}

TEST_F(ModelTest, NewModelHoldsTheSurveyedPlanAndItsSymbol)
{
    struct Case
    {
        const char* name;
        std::function<void(Machine&)> arrange;
        std::function<Plan(const Machine&)> plan;
        const char* symbol;
    };
    const std::vector<Case> cases = {
        {"nothing installed", [](Machine&) {}, [](const Machine& m) { return Plan::install(m.userTarget()); },
         "info.circle"},
        {"an older copy", [](Machine& m) { m.installedInUserFolder("1.0"); },
         [](const Machine& m) { return Plan::update(m.userTarget(), "1.0"); }, "info.circle"},
        {"the carried copy", [](Machine& m) { m.installedInUserFolder("1.4"); },
         [](const Machine&) { return Plan::current("1.4"); }, "checkmark.circle.fill"},
        {"a newer copy", [](Machine& m) { m.installedInUserFolder("2.0"); },
         [](const Machine&) { return Plan::newer("2.0"); }, "info.circle"},
        {"a developer copy",
         [](Machine& m) {
             fs::create_directories(m.userExtensions());
             fs::create_directory_symlink(m.root / "elsewhere", m.userPlace());
         },
         [](const Machine& m) {
             return Plan::developerCopy(PlimPanel::panelPlace(m.installer().userExtensions()));
         },
         "info.circle"},
        {"a folder that is not ours",
         [](Machine& m) { PlimTest::writeFile(m.userPlace() / "readme.txt", "hello"); },
         [](const Machine& m) {
             return Plan::notOurs(PlimPanel::panelPlace(m.installer().userExtensions()));
         },
         "exclamationmark.triangle"},
        {"no carried panel", [](Machine& m) { fs::remove(m.resources / "PlimPanel.zxp"); },
         [](const Machine&) { return Plan::bundleMissing(); }, "exclamationmark.triangle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.arrange(m);
        const auto model = m.makeModel();
        EXPECT_EQ(model->plan(), c.plan(m));
        EXPECT_EQ(model->statusSymbol(), c.symbol);
        EXPECT_FALSE(model->busy());
        EXPECT_FALSE(model->note().has_value());
        EXPECT_FALSE(model->isError());
    }
}

TEST_F(ModelTest, DerivedMembersFollowTheResourcesWithoutARefresh)
{
    const auto model = machine.makeModel();
    EXPECT_EQ(model->bundledVersion(), "1.4.0");
    EXPECT_EQ(model->presentation(), PlimPanel::presentation(model->plan(), "1.4.0"));

    PlimTest::writeFile(machine.resources / "PlimPanel.version", "1.5\n");
    EXPECT_EQ(model->bundledVersion(), "1.5");
    EXPECT_EQ(model->presentation(), PlimPanel::presentation(model->plan(), "1.5"));

    fs::remove(machine.resources / "PlimPanel.version");
    EXPECT_EQ(model->bundledVersion(), std::nullopt);
    EXPECT_EQ(model->presentation(), PlimPanel::presentation(model->plan(), ""));
}

TEST(WillChangeTest, ObserversMayUnsubscribeWhileNotified)
{
    WillChange change;
    std::vector<int> calls;
    WillChange::Token first = 0;
    first = change.subscribe([&] {
        calls.push_back(1);
        change.unsubscribe(first);
    });
    const WillChange::Token second = change.subscribe([&] { calls.push_back(2); });
    change.send();
    change.send();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));

    change.unsubscribe(second);
    change.send();
    EXPECT_EQ(calls.size(), 3u);
}

// The applications are looked for in the background, beside the carried archive's check, and the
// note waits for both: the window's first frame never waits for either.
TEST(PlimPanelModelTest, NamesTheApplicationsThatWillNotShowTheCarriedPanelOnceBothAreKnown)
{
    Machine m;
    const PlimPanelInstaller installer = withPremiere2022(m, PlimTest::PlistForm::binary);
    PlimTest::makeAdobeApp(m.home / "Applications", "Adobe After Effects 2025", "Adobe After Effects 2025",
                           "com.adobe.AfterEffects", "25.1");

    const auto model = PlimPanelModel::create(installer, m.queues, m.running);
    EXPECT_EQ(model->appearanceNote(), std::nullopt) << "nothing is looked for on the main thread";
    EXPECT_EQ(model->plan(), PlimPanel::Plan::install(m.userTarget()));
    m.queues->drainBackground();
    EXPECT_EQ(model->appearanceNote(), std::nullopt);
    m.queues->drainMain();
    EXPECT_EQ(model->appearanceNote(),
              "Premiere Pro 2022 (22.6) is too old for this panel; it needs 23.0 or later.");
}

// The window holds the checks back until its first frame is drawn: until then nothing runs in the
// background, and either a start or a press of the button starts them, once.
TEST(PlimPanelModelTest, HoldsItsChecksBackUntilTheyAreStarted)
{
    struct Case
    {
        const char* name;
        std::function<void(PlimPanelModel&)> start;
    };
    const std::vector<Case> cases = {
        {"started", [](PlimPanelModel& model) { model.startChecks(); }},
        {"started twice",
         [](PlimPanelModel& model) {
             model.startChecks();
             model.startChecks();
         }},
        {"the button pressed first", [](PlimPanelModel& model) { model.install(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.installedInUserFolder("1.0");
        const auto model =
            PlimPanelModel::create(m.installer(), m.queues, m.running, PlimPanelModel::Checks::later);
        EXPECT_TRUE(m.queues->idle()) << "nothing starts before the first frame";
        EXPECT_EQ(model->plan(), Plan::update(m.userTarget(), "1.0")) << "the survey is there at once";

        c.start(*model);
        EXPECT_EQ(m.queues->drainBackground(), 2) << "the archive's check and the copies' health, once";
        m.queues->drainMain();
        model->startChecks();
        EXPECT_EQ(m.queues->drainBackground(), model->busy() ? 1 : 0) << "only a pressed install follows";
        m.queues->drainMain();
        EXPECT_TRUE(m.queues->idle());
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(model->plan(),
                  model->note() ? Plan::current(Machine::carried) : Plan::update(m.userTarget(), "1.0"));
    }
}

// After an install the restart note is the one it always was, and the applications that will not
// show the panel stay on their own line.
TEST(PlimPanelModelTest, KeepsTheApplicationsThatWillNotShowThePanelApartFromTheRestartNote)
{
    Machine m;
    const PlimPanelInstaller installer = withPremiere2022(m, PlimTest::PlistForm::xml);
    PlimTest::makeAdobeApp(installer.systemApplications, "Adobe After Effects 2025",
                           "Adobe After Effects 2025", "com.adobe.AfterEffects", "25.1");
    m.running = std::make_shared<Platform::FixedRunningApplications>(
        std::vector<std::optional<std::string>>{"com.adobe.AfterEffects"});
    const std::string tooOld = "Premiere Pro 2022 (22.6) is too old for this panel; it needs 23.0 or later.";

    const auto model = PlimPanelModel::create(installer, m.queues, m.running);
    m.queues->drainBackground();
    m.queues->drainMain();
    EXPECT_EQ(model->appearanceNote(), tooOld);
    EXPECT_EQ(model->note(), std::nullopt);

    model->install();
    m.queues->drainBackground();
    m.queues->drainMain();
    EXPECT_EQ(model->plan(), Plan::current(Machine::carried));
    EXPECT_EQ(model->note(), PlimPanel::successMessage(Machine::carried, {"After Effects"}));
    EXPECT_EQ(model->note(), "Plim panel 1.4.0 installed. Quit and reopen After Effects, then choose Window "
                             "\u2192 Extensions \u2192 Plim.");
    EXPECT_FALSE(model->isError());
    EXPECT_EQ(model->appearanceNote(), tooOld);
}
