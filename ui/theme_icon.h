#pragma once
// Icons of commands from the desktop's icon theme, by their freedesktop.org names.
#include <QIcon>
#include <QStyle>

namespace folimo::ui {

// Where the desktop names no icon theme (a bare X server, a window manager without a desktop),
// the icons come from Adwaita, which the set-up installs; a theme that lacks an icon falls back
// to Adwaita too. Call once the application exists.
void ChooseFallbackIconTheme();

// The theme's icon of that name; else its symbolic form, drawn in the palette's text colour so
// that it shows on a dark theme too; else the style's standard icon `fallback`
// (QStyle::SP_CustomBase: none, and a tool button shows its text instead).
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback = QStyle::SP_CustomBase);

// The window's icon: the installed application icon, else the one built into the program.
QIcon ApplicationIcon();

}  // namespace folimo::ui
