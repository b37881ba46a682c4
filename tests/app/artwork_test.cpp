#include "app/link_artwork.h"
#include "qt_environment.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The pixel under the point (x, y) of the design's unflipped coordinates (origin lower left).
QColor designPixel(const QImage& image, qreal size, qreal ratio, qreal x, qreal y)
{
    const int column = qMin(int(std::floor(x * ratio)), image.width() - 1);
    const int row = qMin(int(std::floor((size - y) * ratio)), image.height() - 1);
    return image.pixelColor(column, row);
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance, const char* where)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << where;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << where;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << where;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << where;
}

QColor frameOverTile()
{
    const QColor snow = LinkArtwork::snow();
    const QColor ink = LinkArtwork::ink();
    auto mix = [](int top, int bottom) { return int(std::lround(0.85 * top + 0.15 * bottom)); };
    return QColor(mix(snow.red(), ink.red()), mix(snow.green(), ink.green()), mix(snow.blue(), ink.blue()));
}

} // namespace

TEST(LinkArtwork, ColoursAreSharedExactSrgbValues)
{
    EXPECT_EQ(&LinkArtwork::teal(), &LinkArtwork::teal());
    EXPECT_EQ(&LinkArtwork::ink(), &LinkArtwork::ink());
    EXPECT_EQ(&LinkArtwork::snow(), &LinkArtwork::snow());

    const QColor& teal = LinkArtwork::teal();
    EXPECT_EQ(teal, teal.toRgb()); // plain sRGB, not an extended or converted colour space
    EXPECT_EQ(teal.redF(), 0.0f);
    EXPECT_EQ(teal.greenF(), 1.0f);
    EXPECT_FLOAT_EQ(teal.blueF(), 0.8f);
    EXPECT_EQ(teal.alphaF(), 1.0f);
    EXPECT_EQ(LinkArtwork::ink().rgba(), qRgba(19, 32, 56, 255));
    EXPECT_EQ(LinkArtwork::snow().rgba(), qRgba(245, 247, 250, 255));
}

TEST(LinkArtwork, PanelIconIsItsOwnSizeAndNeverAMask)
{
    EXPECT_EQ(LinkArtwork::panelIcon().availableSizes(), QList<QSize>{QSize(20, 20)});
    EXPECT_EQ(LinkArtwork::panelIcon(64).availableSizes(), QList<QSize>{QSize(64, 64)});
    EXPECT_FALSE(LinkArtwork::panelIcon(64).isMask());
    EXPECT_EQ(LinkArtwork::panelIcon(64).actualSize(QSize(64, 64)), QSize(64, 64));
}

// Sampled at the points that tell the three shapes apart, at the default size and the window's,
// each at pixel ratio 1 and 2, the pixmap drawn afresh each time.
TEST(LinkArtwork, PanelIconShowsTileFrameAndSidePanelAtEverySizeAndRatio)
{
    for (const qreal size : {20.0, 64.0}) {
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " ratio " << ratio);
            const QPixmap pixmap = LinkArtwork::panelIcon(size).pixmap(QSize(int(size), int(size)), ratio);
            ASSERT_EQ(pixmap.deviceIndependentSize(), QSizeF(size, size));
            const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(int(size * ratio), int(size * ratio)));
            auto at = [&](qreal x, qreal y) { return designPixel(image, size, ratio, x * size, y * size); };

            EXPECT_EQ(at(0, 0).alpha(), 0) << "corner";
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "top left corner";
            expectNear(at(0.5, 0.1), LinkArtwork::ink(), 1, "tile below the frame");
            expectNear(at(0.5, 0.5), LinkArtwork::ink(), 1, "centre");
            expectNear(at(0.665, 0.5), LinkArtwork::teal(), 1, "side panel");

            // The frame's stroke is centred on x = 0.2 s; only from 64 device pixels on does it
            // cover the sampled pixel whole, below that it is blended with the tile.
            const QColor frame = at(0.2, 0.5);
            if (size * ratio >= 64) {
                expectNear(frame, frameOverTile(), 3, "frame");
            } else {
                EXPECT_GT(frame.red(), LinkArtwork::ink().red() + 60) << "frame";
                EXPECT_LE(frame.red(), frameOverTile().red()) << "frame";
            }

            // On the middle row, teal only between 0.59 s and 0.74 s.
            const int row = int(size * ratio / 2);
            for (int column = 0; column < image.width(); ++column) {
                const QColor pixel = image.pixelColor(column, row);
                const bool tealish = pixel.green() > 200 && pixel.red() < 100;
                const qreal x = (column + 0.5) / ratio / size;
                if (tealish) {
                    EXPECT_TRUE(x > 0.58 && x < 0.75) << "teal at column " << column;
                }
                if (x > 0.6 && x < 0.73) {
                    EXPECT_TRUE(tealish) << "no teal at column " << column;
                }
            }
        }
    }
}

TEST(LinkArtwork, PanelIconFillsWhateverRectangleItIsPaintedInto)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        LinkArtwork::panelIcon(64).paint(&painter, image.rect());
    }
    expectNear(designPixel(image, 128, 1, 0.665 * 128, 64), LinkArtwork::teal(), 1, "side panel");
    expectNear(designPixel(image, 128, 1, 64, 12.8), LinkArtwork::ink(), 1, "tile");
    EXPECT_EQ(image.pixelColor(1, 126).alpha(), 0);
}
