#pragma once

#include <QFont>

// The fonts of the window's texts. Sizes are logical pixels, the Mac's points, so that they mean the
// same everywhere.
//
// Every glyph is drawn unhinted, as macOS always draws it: the window's text has the Mac's shapes on
// every system, and no glyph goes through the hinter on its way to the screen (a pass that cost the
// first frame about 1.5 ms of 21 where FreeType draws the text).

// The platform's system font at `pixelSize` and `weight`.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The platform's fixed-pitch system font at `pixelSize` and `weight`.
QFont monospacedSystemFont(int pixelSize, QFont::Weight weight);

// `font`, drawn unhinted.
QFont unhinted(QFont font);
