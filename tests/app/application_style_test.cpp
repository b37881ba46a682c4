#include "app/application_style.h"
#include "qt_environment.h"

#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

namespace {

QImage image(const QIcon& icon, int side, QIcon::Mode mode)
{
    return icon.pixmap(QSize(side, side), mode).toImage();
}

// The same pixels at every size and mode a tool button may ask for.
void expectSameIcon(const QIcon& icon, const QIcon& expected)
{
    EXPECT_FALSE(icon.isNull());
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        EXPECT_EQ(icon.availableSizes(mode), expected.availableSizes(mode));
        for (const int side : {8, 16, 24, 32, 64}) {
            EXPECT_EQ(icon.actualSize(QSize(side, side), mode), expected.actualSize(QSize(side, side), mode));
            EXPECT_EQ(image(icon, side, mode), image(expected, side, mode))
                << side << " pixels, mode " << mode;
        }
    }
}

// A menu bar too narrow for its menus, made while `style` is the application's, drawn.
QImage overflowingMenuBar(QStyle* style)
{
    QApplication::setStyle(style);
    QMenuBar bar;
    for (const char* title : {"Plim Panel Installer", "Edit", "View", "Window", "Help"}) {
        bar.addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
    }
    bar.resize(120, bar.sizeHint().height());
    bar.show();
    QCoreApplication::processEvents();
    // The overflow button is shown.
    const auto* overflow = bar.findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button"));
    EXPECT_TRUE(overflow && overflow->isVisible());
    QImage drawn(bar.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    bar.render(&drawn);
    return drawn;
}

} // namespace

TEST(ApplicationStyleTest, GivesTheOverflowIconOfThePlatformStyleInEitherDirection)
{
    ApplicationStyle style;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QStyleOption option;
        option.direction = direction;
        expectSameIcon(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option, nullptr),
                       style.baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option));
    }
    expectSameIcon(style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, nullptr),
                   style.baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    // Every other icon is the platform style's, as it is.
    for (const QStyle::StandardPixmap other :
         {QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_TitleBarCloseButton,
          QStyle::SP_MessageBoxWarning}) {
        expectSameIcon(style.standardIcon(other, nullptr, nullptr), style.baseStyle()->standardIcon(other));
    }
}

TEST(ApplicationStyleTest, AMenuBarThatOverflowsLooksAsUnderThePlatformStyle)
{
    const QImage platform = overflowingMenuBar(QStyleFactory::create(QStringLiteral("Fusion")));
    auto* ours = new ApplicationStyle;
    ours->setBaseStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage deferred = overflowingMenuBar(ours);
    QApplication::setStyle(QStringLiteral("Fusion"));
    EXPECT_EQ(deferred, platform);
}
