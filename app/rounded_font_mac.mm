#include "app/rounded_font.h"

#include <QFontDatabase>
#include <QStringList>

#import <AppKit/AppKit.h>
#import <CoreText/CoreText.h>

namespace {

NSFontWeight nativeWeight(int weight)
{
    if (weight >= QFont::Black) {
        return NSFontWeightBlack;
    }
    if (weight >= QFont::ExtraBold) {
        return NSFontWeightHeavy;
    }
    if (weight >= QFont::Bold) {
        return NSFontWeightBold;
    }
    if (weight >= QFont::DemiBold) {
        return NSFontWeightSemibold;
    }
    if (weight >= QFont::Medium) {
        return NSFontWeightMedium;
    }
    if (weight >= QFont::Normal) {
        return NSFontWeightRegular;
    }
    if (weight >= QFont::Light) {
        return NSFontWeightLight;
    }
    return NSFontWeightThin;
}

// The family Qt knows the rounded system font by. The system hides it from the families it lists,
// so Qt is handed the font's own file; done once, since every rounded weight lives in that file.
QString roundedFamily(NSFont* rounded)
{
    static const QString family = [rounded] {
        CFURLRef url = static_cast<CFURLRef>(CTFontCopyAttribute((CTFontRef)rounded, kCTFontURLAttribute));
        if (url == nullptr) {
            return QString();
        }
        const QString path = QString::fromNSString([(NSURL*)url path]);
        CFRelease(url);
        const QStringList families =
            QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace

QFont roundedSystemFont(const QFont& font)
{
    @autoreleasepool {
        const CGFloat size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
        NSFont* system = [NSFont systemFontOfSize:size weight:nativeWeight(font.weight())];
        NSFontDescriptor* descriptor =
            [system.fontDescriptor fontDescriptorWithDesign:NSFontDescriptorSystemDesignRounded];
        NSFont* rounded = descriptor != nil ? [NSFont fontWithDescriptor:descriptor size:size] : nil;
        if (rounded == nil) {
            return font;
        }
        const QString family = roundedFamily(rounded);
        if (family.isEmpty()) {
            return font;
        }
        QFont result = font;
        result.setFamilies({family});
        return result;
    }
}
