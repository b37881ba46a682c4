#include "app/installer_view.h"

#include "app/install_button_style.h"
#include "app/link_artwork.h"
#include "app/system_symbol.h"
#include "platform/main_bundle.h"
#include "rules/presentation.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString translated(const char* english)
{
    return QCoreApplication::translate("InstallerView", english);
}

// Sizes are logical pixels, the Mac's points, so that they mean the same everywhere.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The platform's secondary label colour and orange, which do not derive from ink or snow.
QColor systemSecondary(bool dark)
{
    return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor systemOrange(bool dark)
{
    return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

// The secondary level of the inherited foreground.
QColor secondaryStyle(const QColor& foreground)
{
    return withAlpha(foreground, 0.6f);
}

void setForeground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// A label that wraps its text at whatever width the layout gives it. Its height always comes
// from heightForWidth, remembered for the last width; its size hints are kept cheap because
// QLabel's own lay the text out at several trial widths, and every row of this window gives its
// one wrapping label all the room there is anyway.
class WrappingLabel final : public QLabel
{
public:
    explicit WrappingLabel(QWidget* parent) : QLabel(parent)
    {
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // The layout asks again and again at the same width; laying the text out is what costs.
    int heightForWidth(int width) const override
    {
        if (width != m_width || text() != m_text || font() != m_font || contentsMargins() != m_margins) {
            m_height = QLabel::heightForWidth(width);
            m_width = width;
            m_text = text();
            m_font = font();
            m_margins = contentsMargins();
        }
        return m_height;
    }

    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
    }

private:
    mutable int m_width = -1;
    mutable int m_height = 0;
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
};

QLabel* makeLabel(const QFont& font, bool wraps, QWidget* parent)
{
    auto* label = wraps ? new WrappingLabel(parent) : new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The panel icon at 64 by 64, painted at the screen's own pixel ratio.
class IconView final : public QWidget
{
public:
    explicit IconView(QWidget* parent) : QWidget(parent), m_icon(LinkArtwork::panelIcon(64))
    {
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_icon.paint(&painter, rect());
    }

private:
    QIcon m_icon;
};

// A rounded rectangle behind its children.
class RoundedBox final : public QWidget
{
public:
    RoundedBox(qreal radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

    void setFill(const QColor& fill)
    {
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_fill);
    }

private:
    qreal m_radius;
    QColor m_fill;
};

// The version badge: teal monospaced text on an ink capsule, the same in both appearances.
class Badge final : public QLabel
{
public:
    explicit Badge(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(10);
        font.setWeight(QFont::Bold);
        setFont(font);
        setContentsMargins(10, 7, 10, 7);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setForeground(this, LinkArtwork::teal());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath capsule;
            const qreal radius = height() / 2.0;
            capsule.addRoundedRect(QRectF(rect()), radius, radius);
            painter.fillPath(capsule, LinkArtwork::ink());
        }
        QLabel::paintEvent(event);
    }
};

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
    m_title = makeLabel(systemFont(30, QFont::Bold), false, this);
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
    setForeground(m_detail, m_model.isError() ? systemOrange(m_dark) : systemSecondary(m_dark));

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
    const QColor secondary = secondaryStyle(foreground);
    for (QWidget* widget : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_status),
                            static_cast<QWidget*>(m_statusSymbol), static_cast<QWidget*>(m_spinner),
                            static_cast<QWidget*>(m_hint)}) {
        setForeground(widget, foreground);
    }
    for (QWidget* widget : {static_cast<QWidget*>(m_subtitle), static_cast<QWidget*>(m_hintSymbol),
                            static_cast<QWidget*>(m_about), static_cast<QWidget*>(m_version)}) {
        setForeground(widget, secondary);
    }
    static_cast<RoundedBox*>(m_card)->setFill(dark ? withAlpha(LinkArtwork::snow(), 0.07f)
                                                   : QColor(Qt::white));
    static_cast<RoundedBox*>(m_hintBox)->setFill(withAlpha(LinkArtwork::teal(), 0.1f));
    update();
}

void InstallerView::pressButton()
{
    if (!m_button->isHidden() && m_button->isEnabled()) {
        m_button->animateClick();
    }
}
