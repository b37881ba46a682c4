#include "app/installer_view.h"

#include "app/badge.h"
#include "app/icon_view.h"
#include "app/install_button_style.h"
#include "app/link_artwork.h"
#include "app/rounded_box.h"
#include "app/rounded_font.h"
#include "app/system_font.h"
#include "app/system_symbol.h"
#include "app/wrapping_label.h"
#include "platform/main_bundle.h"
#include "rules/presentation.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <initializer_list>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString translated(const char* english)
{
    return QCoreApplication::translate("InstallerView", english);
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(const QFont& font, bool wraps, QWidget* parent)
{
    auto* label = wraps ? new WrappingLabel(parent) : new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

InstallerView::InstallerView(PlimPanelModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("installerView"));
    setFixedWidth(contentWidth);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(28, 28, 28, 28);
    root->setSpacing(22);

    // Header: icon, title and the applications, version badge.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new IconView(this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_title = makeLabel(roundedSystemFont(systemFont(30, QFont::Bold)), false, this);
    m_title->setText(translated("Plim panel"));
    m_subtitle = makeLabel(systemFont(14), true, this);
    m_subtitle->setText(translated("For %1.").arg(fromUtf8(PlimPanel::appList)));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_badge = new Badge(this);
    m_badge->setObjectName(QStringLiteral("bundledPanelVersion"));
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    root->addLayout(header);

    // Status card: what the survey found, what the install will do or did, and the action.
    m_card = new RoundedBox(16, this);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(22, 22, 22, 22);
    card->setSpacing(12);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_statusSymbol = new SystemSymbol(m_card);
    m_statusSymbol->setObjectName(QStringLiteral("statusSymbol"));
    m_status = makeLabel(systemFont(17, QFont::DemiBold), true, m_card);
    m_status->setObjectName(QStringLiteral("panelStatus"));
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status, 1, Qt::AlignVCenter);
    card->addLayout(statusRow);
    m_detail = makeLabel(systemFont(13), true, m_card);
    m_detail->setObjectName(QStringLiteral("panelDetail"));
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    card->addWidget(m_detail);
    // Only when an installed Adobe application will not show the panel: a line of its own.
    m_appearance = makeLabel(systemFont(13), true, m_card);
    m_appearance->setObjectName(QStringLiteral("panelAppearance"));
    m_appearance->setVisible(false);
    card->addWidget(m_appearance);
    m_buttonStyle = new InstallButtonStyle;
    m_buttonStyle->setParent(this);
    m_button = new QPushButton(m_card);
    m_button->setObjectName(QStringLiteral("installButton"));
    m_button->setStyle(m_buttonStyle);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QPushButton::clicked, this, [this] { m_model.install(); });
    card->addWidget(m_button, 0, Qt::AlignLeft);
    m_spinner = new Spinner(m_card);
    m_spinner->setObjectName(QStringLiteral("installProgress"));
    card->addWidget(m_spinner, 0, Qt::AlignLeft);
    root->addWidget(m_card);

    // How to open the panel afterwards.
    m_hintBox = new RoundedBox(10, this);
    auto* hint = new QHBoxLayout(m_hintBox);
    hint->setContentsMargins(14, 14, 14, 14);
    hint->setSpacing(10);
    m_hintSymbol = new SystemSymbol(m_hintBox);
    m_hintSymbol->setName(QStringLiteral("arrow.clockwise"));
    m_hint = makeLabel(systemFont(12), true, m_hintBox);
    m_hint->setObjectName(QStringLiteral("openHint"));
    m_hint->setText(fromUtf8(PlimPanel::openHint));
    hint->addWidget(m_hintSymbol, 0, Qt::AlignTop);
    hint->addWidget(m_hint, 1, Qt::AlignTop);
    root->addWidget(m_hintBox);

    // Footer: what the panel is for, and the installer's own version.
    auto* footer = new QHBoxLayout;
    m_about = makeLabel(systemFont(10), true, this);
    m_about->setObjectName(QStringLiteral("footerAbout"));
    m_about->setText(
        translated("The panel packages your work onto the NAS and shares exports through iconik.\n"
                   "Plim Link is a separate app; you don\u2019t need it for the panel."));
    m_version = makeLabel(systemFont(10), false, this);
    m_version->setObjectName(QStringLiteral("installerVersion"));
    m_version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_version->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    footer->addWidget(m_about, 1, Qt::AlignTop);
    footer->addWidget(m_version, 0, Qt::AlignTop);
    root->addLayout(footer);

    // Return presses the button, the platform's default action; never while it is hidden.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &InstallerView::pressButton);
    }

    m_subscription = m_model.objectWillChange().subscribe([this] { scheduleReload(); });
    applyAppearance(prefersDark());
    reload();
}

InstallerView::~InstallerView()
{
    m_model.objectWillChange().unsubscribe(m_subscription);
}

bool InstallerView::prefersDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void InstallerView::copy()
{
    if (m_detail->hasSelectedText()) {
        QGuiApplication::clipboard()->setText(m_detail->selectedText());
    }
}

void InstallerView::selectAll()
{
    m_detail->setFocus(Qt::ShortcutFocusReason);
    m_detail->setSelection(0, int(m_detail->text().size()));
}

void InstallerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.refresh();
}

void InstallerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_dark ? LinkArtwork::ink() : LinkArtwork::snow());
}

void InstallerView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        scheduleReload();
    }
    QWidget::changeEvent(event);
}

bool InstallerView::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        scheduleReload();
    }
    const bool handled = QWidget::event(event);
    // Whatever else moved the content (a font or style change) is laid out by now.
    if (event->type() == QEvent::LayoutRequest && height() != heightForWidth(contentWidth)) {
        fitHeight();
    }
    return handled;
}

// The model announces a change before it makes it, and one operation may make several; so the
// view reads the model once, on the next turn of the event loop, after all of them.
void InstallerView::scheduleReload()
{
    if (m_reloadScheduled) {
        return;
    }
    m_reloadScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadScheduled = false;
            reload();
        },
        Qt::QueuedConnection);
}

void InstallerView::reload()
{
    const bool dark = prefersDark();
    if (dark != m_dark) {
        applyAppearance(dark);
    }

    const std::optional<std::string> bundled = m_model.bundledVersion();
    m_badge->setText(
        translated("Panel %1").arg(bundled ? QString::fromStdString(*bundled) : QStringLiteral("?")));

    const PlimPanel::Presentation presentation = m_model.presentation();
    m_statusSymbol->setName(QString::fromStdString(m_model.statusSymbol()));
    m_status->setText(QString::fromStdString(PlimPanel::status(m_model.plan())));

    const std::optional<std::string>& note = m_model.note();
    const QString detail = QString::fromStdString(note ? *note : presentation.detail);
    if (detail != m_detail->text()) {
        m_detail->setText(detail);
    }
    setForeground(m_detail, m_model.isError() ? LinkArtwork::systemOrange(m_dark)
                                              : LinkArtwork::systemSecondary(m_dark));
    const std::optional<std::string> appearance = m_model.appearanceNote();
    m_appearance->setText(appearance ? QString::fromStdString(*appearance) : QString());
    m_appearance->setVisible(appearance.has_value());
    setForeground(m_appearance, LinkArtwork::systemSecondary(m_dark));

    const bool busy = m_model.busy();
    m_spinner->setVisible(busy);
    if (!busy && presentation.button) {
        // The caption is shown verbatim: an ampersand is not a mnemonic here.
        m_button->setText(QString::fromStdString(*presentation.button).replace(u'&', QStringLiteral("&&")));
        m_button->setVisible(true);
    } else {
        m_button->setVisible(false);
    }

    const std::optional<std::string> installer = Platform::mainBundleShortVersion();
    m_version->setText(translated("Installer %1\nPlim internal tool \u00b7 For Mac")
                           .arg(installer ? QString::fromStdString(*installer) : translated("Development")));

    fitHeight();
}

// Exactly as tall as the content needs at the fixed width, so nothing is ever cut off and no
// gap opens. The card's cached size is dropped first: the button, the spinner and the detail may
// just have changed.
void InstallerView::fitHeight()
{
    m_card->layout()->invalidate();
    m_card->updateGeometry();
    layout()->invalidate();
    const int height = heightForWidth(contentWidth);
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}

void InstallerView::applyAppearance(bool dark)
{
    m_dark = dark;
    const QColor foreground = dark ? LinkArtwork::snow() : LinkArtwork::ink();
    const QColor secondary = LinkArtwork::secondaryStyle(foreground);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_title, m_status, m_statusSymbol, m_spinner, m_hint}) {
        setForeground(widget, foreground);
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{m_subtitle, m_hintSymbol, m_about, m_version}) {
        setForeground(widget, secondary);
    }
    m_card->setFill(dark ? LinkArtwork::withAlpha(LinkArtwork::snow(), 0.07f) : QColor(Qt::white));
    m_hintBox->setFill(LinkArtwork::withAlpha(LinkArtwork::teal(), 0.1f));
    update();
}

void InstallerView::pressButton()
{
    if (!m_button->isHidden() && m_button->isEnabled()) {
        m_button->animateClick();
    }
}
