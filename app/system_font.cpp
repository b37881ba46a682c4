#include "app/system_font.h"

#include <QApplication>
#include <QFontDatabase>

QFont unhinted(QFont font)
{
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = unhinted(QApplication::font());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monospacedSystemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = unhinted(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
