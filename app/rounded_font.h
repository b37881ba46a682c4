#pragma once

#include <QFont>

// `font` in the system font's rounded design, at the same size and weight, where the platform
// has one (the Mac's); elsewhere `font` unchanged.
QFont roundedSystemFont(const QFont& font);
