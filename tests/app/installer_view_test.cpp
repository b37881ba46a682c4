#include "app/installer_view.h"
#include "app/link_artwork.h"
#include "app/system_symbol.h"
#include "app/wrapping_label.h"
#include "panel_fixture.h"
#include "qt_environment.h"
#include "rules/failure.h"
#include "rules/presentation.h"

#include <QClipboard>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Lets the event loop turn until nothing is left to do: palette changes arrive as posted events,
// and the view's re-read follows them on a later turn.
void settle()
{
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
    }
}

QPalette lightPalette()
{
    return QApplication::style()->standardPalette();
}

QPalette darkPalette()
{
    QPalette palette = lightPalette();
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(40, 40, 40));
    palette.setColor(QPalette::Text, Qt::white);
    return palette;
}

class InstallerViewTest : public ::testing::Test
{
protected:
    void SetUp() override { QApplication::setPalette(lightPalette()); }
    void TearDown() override { QApplication::setPalette(lightPalette()); }

    // The view shown, with the model's announcements taken in.
    std::unique_ptr<InstallerView> show(PlimPanelModel& model)
    {
        auto view = std::make_unique<InstallerView>(model);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }

    PanelMachine machine;
};

struct Shown
{
    QString status;
    QString detail;
    QString symbol;
    std::optional<QString> button;
    bool spinner = false;
};

// The card ends 22 below its last visible row and its rows stand 12 apart: no gap opens when
// the button gives way to the spinner or the detail changes length.
void expectCardFitsItsContent(const InstallerView& view)
{
    const QWidget* card = child(view, "panelStatus")->parentWidget();
    std::vector<QRect> rows;
    for (const char* name : {"panelStatus", "panelDetail", "installButton", "installProgress"}) {
        const auto* widget = child<QWidget>(view, name);
        if (widget->isVisible()) {
            rows.push_back(widget->geometry());
        }
    }
    ASSERT_GE(rows.size(), 2u);
    EXPECT_LE(rows[1].top() - rows[0].bottom() - 1, 12 + 4) << "between status and detail";
    EXPECT_EQ(card->height() - rows.back().bottom() - 1, 22) << "below the last row";
    EXPECT_EQ(view.height(), view.heightForWidth(560));
}

Shown shown(const InstallerView& view)
{
    Shown result;
    result.status = child(view, "panelStatus")->text();
    result.detail = child(view, "panelDetail")->text();
    result.symbol = child<SystemSymbol>(view, "statusSymbol")->name();
    const auto* button = child<QPushButton>(view, "installButton");
    if (button->isVisible()) {
        result.button = button->text();
    }
    result.spinner = child<QWidget>(view, "installProgress")->isVisible();
    return result;
}

} // namespace

// Each plan as the card shows it: its status, its detail sentence, its symbol, and the button
// exactly where the plan offers one.
TEST_F(InstallerViewTest, CardShowsEachPlanWithItsStatusDetailAndButton)
{
    struct Case
    {
        const char* state;
        const char* status;
        const char* symbol;
        std::optional<const char*> button;
    };
    const Case cases[] = {
        {"install", "Not installed", "info.circle", "Install Plim panel"},
        {"install-administrator", "Not installed", "info.circle", "Install Plim panel"},
        {"update", "Update available", "info.circle", "Update Plim panel"},
        {"current", "Up to date", "checkmark.circle.fill", std::nullopt},
        {"newer", "Newer version installed", "info.circle", std::nullopt},
        {"developer-copy", "Developer copy", "info.circle", std::nullopt},
        {"folder-in-use", "Folder in use", "exclamationmark.triangle", std::nullopt},
        {"panel-missing", "Panel missing from this installer", "exclamationmark.triangle", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        PanelMachine machine;
        const auto model = machine.model(WindowStates::named(c.state).stage(machine));
        const auto view = show(*model);
        const Shown card = shown(*view);
        EXPECT_EQ(card.status, QString::fromUtf8(c.status));
        EXPECT_EQ(card.detail, qt(model->presentation().detail));
        EXPECT_EQ(card.symbol, QLatin1String(c.symbol));
        EXPECT_EQ(card.button,
                  c.button ? std::optional<QString>(QString::fromUtf8(*c.button)) : std::nullopt);
        EXPECT_FALSE(card.spinner);
        EXPECT_EQ(child(*view, "bundledPanelVersion")->text(),
                  QStringLiteral("Panel ") + qt(machine.carried()));
    }
}

TEST_F(InstallerViewTest, ShowsTheCarriedVersionAndTheFixedTexts)
{
    const auto model = machine.model();
    const auto view = show(*model);
    EXPECT_EQ(
        child(*view, "panelDetail")->text(),
        QStringLiteral(
            "Adds the Plim panel (version %1) to Premiere Pro, After Effects, Illustrator and Photoshop.")
            .arg(qt(machine.carried())));
    EXPECT_EQ(child(*view, "openHint")->text(),
              QString::fromUtf8("Restart Premiere Pro, After Effects, Illustrator or Photoshop, then choose "
                                "Window \u2192 Extensions \u2192 Plim."));
    EXPECT_EQ(
        child(*view, "footerAbout")->text(),
        QString::fromUtf8("The panel packages your work onto the NAS and shares exports through iconik.\n"
                          "Plim Link is a separate app; you don\u2019t need it for the panel."));
    EXPECT_TRUE(child(*view, "installerVersion")
                    ->text()
                    .endsWith(QString::fromUtf8("\nPlim internal tool \u00b7 For Mac")));
    EXPECT_TRUE(child(*view, "installerVersion")->text().startsWith(QStringLiteral("Installer ")));
}

// As a Mac draws them: no text of the window goes through the hinter, whatever its font (the badge's
// is the fixed-pitch one, the button's comes from its style).
TEST_F(InstallerViewTest, DrawsEveryTextUnhinted)
{
    const auto model = machine.model();
    const auto view = show(*model);
    int texts = 0;
    for (const QWidget* widget : view->findChildren<QWidget*>()) {
        if (qobject_cast<const QLabel*>(widget) || qobject_cast<const QPushButton*>(widget)) {
            ++texts;
            EXPECT_EQ(widget->font().hintingPreference(), QFont::PreferNoHinting)
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    EXPECT_GE(texts, 10);
}

TEST_F(InstallerViewTest, BadgeShowsAQuestionMarkWithoutACarriedVersion)
{
    PlimPanelInstaller installer = machine.installer();
    installer.resources.reset();
    const auto model = machine.model(installer);
    const auto view = show(*model);
    EXPECT_EQ(child(*view, "bundledPanelVersion")->text(), QStringLiteral("Panel ?"));
    EXPECT_EQ(shown(*view).status, QStringLiteral("Panel missing from this installer"));
}

// While an install runs the card shows the progress line and the spinner, never the button, and
// Return starts nothing more; afterwards the outcome replaces the progress line.
TEST_F(InstallerViewTest, BusyShowsSpinnerInsteadOfButtonAndReturnDoesNothing)
{
    const auto model = machine.model();
    const auto view = show(*model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();

    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->busy(); }, 2000)) << "Return did not press the button";
    QCoreApplication::processEvents();
    Shown card = shown(*view);
    EXPECT_TRUE(card.spinner);
    EXPECT_FALSE(card.button);
    EXPECT_EQ(card.status, QStringLiteral("Not installed"));
    EXPECT_EQ(card.detail, QString::fromUtf8("Installing the Plim panel\u2026"));
    expectCardFitsItsContent(*view);

    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(machine.queues->drainBackground(), 1) << "a second install was started";
    machine.queues->drainMain();
    QCoreApplication::processEvents();

    card = shown(*view);
    EXPECT_FALSE(card.spinner);
    EXPECT_EQ(card.status, QStringLiteral("Up to date"));
    EXPECT_EQ(card.detail, qt(*model->note()));
    EXPECT_TRUE(
        card.detail.startsWith(QStringLiteral("Plim panel %1 installed.").arg(qt(machine.carried()))));
    EXPECT_FALSE(card.button);
    expectCardFitsItsContent(*view);
}

TEST_F(InstallerViewTest, ProgressLineSaysWhenAnAdministratorPasswordIsAwaited)
{
    PlimPanelInstaller installer = machine.installer();
    installer.fileManager = PlimTest::unwritableFileManager();
    const auto model = machine.model(installer);
    const auto view = show(*model);
    child<QPushButton>(*view, "installButton")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(*view).detail, QString::fromUtf8("Waiting for your administrator password\u2026"));
}

// The model announces each change before making it; the view reads the model once, on the next
// turn of the event loop, so it never shows a half-made change.
TEST_F(InstallerViewTest, RedrawsOnTheNextTurnAfterTheModelAnnouncesAChange)
{
    const auto model = machine.model();
    const auto view = show(*model);
    model->install();
    EXPECT_EQ(shown(*view).detail, qt(model->presentation().detail)) << "re-read synchronously";
    EXPECT_TRUE(shown(*view).button);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(*view).detail, QString::fromUtf8("Installing the Plim panel\u2026"));
    EXPECT_TRUE(shown(*view).spinner);
}

TEST_F(InstallerViewTest, RefreshesTheModelWhenShown)
{
    const auto model = machine.model();
    InstallerView view(*model);
    PanelMachine::placePanel(machine.userExtensions(), machine.carried());
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(view).status, QStringLiteral("Up to date"));
}

// The note is orange only when it reports an error; otherwise, like the plan's detail, it is in
// the system's secondary colour.
TEST_F(InstallerViewTest, NoteIsOrangeOnlyForAnError)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<const Platform::ProcessRunner> runner;
        bool administrator;
        bool orange;
    };
    const Case cases[] = {
        {"swap failed", std::make_shared<FixedRunner>(5, ""), false, true},
        // The administrator prompt refused, as either elevated route reports it.
        {"cancelled", std::make_shared<FixedRunner>(126, "execution error: User canceled. (-128)\n"), true,
         false},
        // The real script: a success counts only once the copy it put in place verifies.
        {"success", Platform::defaultProcessRunner(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelMachine machine;
        PlimPanelInstaller installer = machine.installer();
        installer.processRunner = c.runner;
        if (c.administrator) {
            installer.fileManager = PlimTest::unwritableFileManager();
        }
        const auto model = machine.model(installer);
        const auto view = show(*model);
        const QColor before = child(*view, "panelDetail")->palette().color(QPalette::WindowText);
        model->install();
        machine.finishInstall();
        QCoreApplication::processEvents();
        ASSERT_TRUE(model->note());
        EXPECT_EQ(model->isError(), c.orange);
        const QColor colour = child(*view, "panelDetail")->palette().color(QPalette::WindowText);
        if (c.orange) {
            EXPECT_EQ(colour, QColor(255, 149, 0));
        } else {
            EXPECT_EQ(colour, before);
            EXPECT_EQ(colour, QColor(0, 0, 0, 128));
        }
    }
}

// Long texts make the window taller, never wider, and are never cut off.
TEST_F(InstallerViewTest, IsAlways560WideAndExactlyAsTallAsItsContent)
{
    const auto shortModel = machine.model();
    const auto shortView = show(*shortModel);

    PanelMachine deep;
    fs::path home = deep.home;
    for (int i = 0; i < 8; ++i) {
        home /= "a folder with a rather long name to make the path wrap";
    }
    deep.home = home;
    fs::create_directories(deep.userExtensions());
    fs::create_directory_symlink(deep.root(), deep.userExtensions() / "co.plim.panel");
    PlimPanelInstaller installer = deep.installer();
    installer.processRunner = std::make_shared<FixedRunner>(5, "");
    const auto longModel = deep.model(installer);
    const auto longView = show(*longModel);
    ASSERT_EQ(shown(*longView).status, QStringLiteral("Developer copy"));

    for (InstallerView* view : {shortView.get(), longView.get()}) {
        EXPECT_EQ(view->width(), 560);
        EXPECT_EQ(view->height(), view->heightForWidth(560));
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->objectName().toStdString();
            } else {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
            }
            EXPECT_LE(label->geometry().right(), label->parentWidget()->width())
                << label->objectName().toStdString();
        }
    }
    EXPECT_GT(longView->height(), shortView->height() + 40);
}

TEST_F(InstallerViewTest, FollowsLightAndDarkAppearance)
{
    const auto model = machine.model();
    const auto view = show(*model);
    const QColor cardInDark(0.07 * 245 + 0.93 * 19, 0.07 * 247 + 0.93 * 32, 0.07 * 250 + 0.93 * 56);
    struct Case
    {
        QPalette palette;
        QColor background;
        QColor foreground;
        QColor card;
    };
    const Case cases[] = {
        {darkPalette(), LinkArtwork::ink(), LinkArtwork::snow(), cardInDark},
        {lightPalette(), LinkArtwork::snow(), LinkArtwork::ink(), Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background.name().toStdString());
        QApplication::setPalette(c.palette);
        settle();
        const QImage image = view->grab().toImage();
        const QColor background = image.pixelColor(3, 3);
        EXPECT_EQ(background.rgb(), c.background.rgb());
        EXPECT_EQ(child(*view, "panelStatus")->palette().color(QPalette::WindowText), c.foreground);
        const QWidget* card = child(*view, "panelStatus")->parentWidget();
        const QColor cardPixel = image.pixelColor(card->geometry().topLeft() + QPoint(card->width() / 2, 4));
        EXPECT_NEAR(cardPixel.red(), c.card.red(), 2);
        EXPECT_NEAR(cardPixel.green(), c.card.green(), 2);
        EXPECT_NEAR(cardPixel.blue(), c.card.blue(), 2);
        // The badge looks the same in both.
        EXPECT_EQ(child(*view, "bundledPanelVersion")->palette().color(QPalette::WindowText),
                  LinkArtwork::teal());
    }
}

TEST_F(InstallerViewTest, OnlyTheDetailCanBeSelectedAndCopied)
{
    const auto model = machine.model();
    const auto view = show(*model);
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        const bool selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
        EXPECT_EQ(selectable, label->objectName() == QLatin1String("panelDetail"))
            << label->objectName().toStdString();
    }
    QGuiApplication::clipboard()->clear();
    view->selectAll();
    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), qt(model->presentation().detail));
}

// An installed application that will not show the panel gets a line of its own after the detail,
// before the install and after it; with none, the card is as it always was.
TEST_F(InstallerViewTest, NamesTheApplicationThatWillNotShowThePanelAfterTheDetail)
{
    const QString tooOld =
        QString::fromUtf8("Premiere Pro 2020 (14.0) is too old for this panel; it needs 15.0 or later.");
    PanelMachine staged;
    const auto model = staged.model(WindowStates::named("application-too-old").stage(staged));
    const auto view = show(*model);
    const auto* appearance = child(*view, "panelAppearance");
    EXPECT_TRUE(appearance->isVisible());
    EXPECT_EQ(appearance->text(), tooOld);
    EXPECT_EQ(shown(*view).detail, qt(model->presentation().detail));
    EXPECT_EQ(view->height(), view->heightForWidth(560));

    model->install();
    staged.finishInstall();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->note().has_value());
    EXPECT_EQ(shown(*view).detail, qt(*model->note()));
    EXPECT_TRUE(appearance->isVisible());
    EXPECT_EQ(appearance->text(), tooOld);

    const auto plain = machine.model();
    const auto plainView = show(*plain);
    EXPECT_FALSE(child(*plainView, "panelAppearance")->isVisible());
    expectCardFitsItsContent(*plainView);
}

// A wrapping label remembers the heights of the last few widths it was asked for, and forgets
// them all when its text, font or margins change: at every step it answers as a plain word-wrapped
// label does.
TEST(WrappingLabelTest, AnswersEveryWidthAsAPlainWrappingLabelDoes)
{
    WrappingLabel label(nullptr);
    QLabel plain;
    plain.setWordWrap(true);
    const auto same = [&](const QString& text, const QFont& font, const QMargins& margins) {
        label.setText(text);
        plain.setText(text);
        label.setFont(font);
        plain.setFont(font);
        label.setContentsMargins(margins);
        plain.setContentsMargins(margins);
    };
    const QString longText =
        QStringLiteral("Plim panel 1.4.0 installed. Quit and reopen Premiere Pro and "
                       "After Effects, then choose Window \u2192 Extensions \u2192 Plim.");
    QFont large = QApplication::font();
    large.setPixelSize(24);
    struct Step
    {
        const char* name;
        QString text;
        QFont font;
        QMargins margins;
    };
    const std::vector<Step> steps = {
        {"a long text", longText, QApplication::font(), {}},
        {"a short text", QStringLiteral("Installed."), QApplication::font(), {}},
        {"the long text again, larger", longText, large, {}},
        {"with margins", longText, large, {10, 4, 10, 4}},
    };
    // More widths than it remembers, asked in turn, twice.
    const std::vector<int> widths = {80, 460, 200, 317, 436, 120, 80, 460, 200, 317, 436, 120};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        same(step.text, step.font, step.margins);
        for (const int width : widths) {
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << "at " << width;
        }
    }
}
