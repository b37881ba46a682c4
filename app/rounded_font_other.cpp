#include "app/rounded_font.h"

QFont roundedSystemFont(const QFont& font)
{
    return font;
}
