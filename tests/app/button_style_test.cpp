#include "app/install_button_style.h"
#include "app/link_artwork.h"
#include "qt_environment.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct StyledButton
{
    StyledButton()
    {
        button.setStyle(&style);
        button.resize(button.sizeHint());
    }

    // The button drawn over white, its own background included.
    QImage render()
    {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        button.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    InstallButtonStyle style;
    QPushButton button{QStringLiteral("Install Plim panel")};
};

} // namespace

TEST(InstallButtonStyle, LabelIsSemibold13PaddedBy15And11)
{
    StyledButton styled;
    const QFont font = styled.button.font();
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    const QSize text = QFontMetrics(font).size(Qt::TextShowMnemonic, styled.button.text());
    EXPECT_EQ(styled.button.sizeHint(), text + QSize(30, 22));
}

TEST(InstallButtonStyle, OpacityFollowsEnabledFirstThenPressed)
{
    struct Case
    {
        bool enabled;
        bool pressed;
        qreal opacity;
    };
    const Case cases[] = {
        {true, false, 1.0},
        {true, true, 0.72},
        {false, false, 0.4},
        {false, true, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " pressed " << c.pressed);
        StyledButton styled;
        styled.button.setEnabled(c.enabled);
        styled.button.setDown(c.pressed);
        const QImage image = styled.render();

        // A point of the teal background, clear of the label and the rounded corners.
        const QColor background = image.pixelColor(4, image.height() / 2);
        const QColor teal = LinkArtwork::teal();
        auto overWhite = [&](int channel) {
            return int(std::lround(channel * c.opacity + 255 * (1 - c.opacity)));
        };
        EXPECT_NEAR(background.red(), overWhite(teal.red()), 2);
        EXPECT_NEAR(background.green(), overWhite(teal.green()), 2);
        EXPECT_NEAR(background.blue(), overWhite(teal.blue()), 2);

        // The label is drawn in ink at the same opacity: its darkest pixel is ink over teal.
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                darkest = qMin(darkest, image.pixelColor(x, y).green());
            }
        }
        const int inkOverTeal =
            int(std::lround(LinkArtwork::ink().green() * c.opacity + 255 * (1 - c.opacity)));
        EXPECT_NEAR(darkest, inkOverTeal, 40);
        EXPECT_EQ(InstallButtonStyle::opacity(styled.button.isEnabled()
                                                  ? (c.pressed ? QStyle::State_Enabled | QStyle::State_Sunken
                                                               : QStyle::State(QStyle::State_Enabled))
                                                  : (c.pressed ? QStyle::State_Sunken : QStyle::State_None)),
                  c.opacity);
    }
}

TEST(InstallButtonStyle, LooksTheSameInDarkAppearance)
{
    StyledButton light;
    StyledButton dark;
    QPalette palette = dark.button.palette();
    palette.setColor(QPalette::Window, LinkArtwork::ink());
    palette.setColor(QPalette::Button, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    dark.button.setPalette(palette);
    EXPECT_EQ(light.render(), dark.render());
}
