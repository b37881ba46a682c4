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

// A size × size icon (logical pixels) that draws itself on demand for every size and device pixel
// ratio it is asked for; never a mask, so it is shown in its own colours.
QIcon panelIcon(qreal size = 20);

} // namespace LinkArtwork
