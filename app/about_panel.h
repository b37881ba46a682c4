#pragma once

class QWidget;

// The platform's standard about panel on macOS; elsewhere a small window with the application's
// name, icon and version.
void showAboutPanel(QWidget* parent);
