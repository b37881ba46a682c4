#pragma once

#include <QColor>
#include <QIcon>

// The application's own colours and its one drawn image. Nothing is shipped as an image file:
// the colours are fixed sRGB values and the icon is painted in code at whatever size and pixel
// ratio it is shown.
namespace LinkArtwork {

// Each made once, on first use, and shared for the rest of the process.
const QColor& teal();
const QColor& ink();
const QColor& snow();

// The platform's secondary label colour and orange, which do not derive from ink or snow.
QColor systemSecondary(bool dark);
QColor systemOrange(bool dark);

// `color` at the given opacity, and the secondary level of a foreground colour.
QColor withAlpha(QColor color, float alpha);
QColor secondaryStyle(const QColor& foreground);

// A size × size icon (logical pixels) that draws itself on demand for every size and device pixel
// ratio it is asked for; never a mask, so it is shown in its own colours.
QIcon panelIcon(qreal size = 20);

} // namespace LinkArtwork
