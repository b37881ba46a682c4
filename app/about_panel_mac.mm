#include "app/about_panel.h"

#import <AppKit/AppKit.h>

void showAboutPanel(QWidget*)
{
    [NSApp orderFrontStandardAboutPanel:nil];
}
