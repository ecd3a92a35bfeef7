#include "ui/theme_icon.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStandardPaths>

namespace folimo::ui {
namespace {

// A monochrome icon in the colour of the palette's button text, at the sizes toolbars and menus
// use, each at twice its size as well for high-density screens.
QIcon Recoloured(const QIcon& symbolic) {
    const QColor colour = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    const QColor muted = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 44, 48, 64}) {
        for (const auto& [mode, paint] : {std::pair{QIcon::Normal, colour}, std::pair{QIcon::Disabled, muted}}) {
            QPixmap pixmap = symbolic.pixmap(QSize(size, size));
            if (pixmap.isNull()) continue;
            QPainter painter(&pixmap);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), paint);
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

}  // namespace

void ChooseFallbackIconTheme() {
    // Some platforms (offscreen, minimal) search only Qt's resources: the system's icon folders
    // are added, as the desktop's own platform plug-in would have them.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory)) {
        if (!paths.contains(folder)) paths << folder;
    }
    QIcon::setThemeSearchPaths(paths);
    const QString adwaita = QStringLiteral("Adwaita"), hicolor = QStringLiteral("hicolor");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == hicolor) QIcon::setThemeName(adwaita);
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == hicolor)
        QIcon::setFallbackThemeName(adwaita);
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    const QString themed = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(themed)) return QIcon::fromTheme(themed);
    if (const QString symbolic = themed + QStringLiteral("-symbolic"); QIcon::hasThemeIcon(symbolic))
        return Recoloured(QIcon::fromTheme(symbolic));
    if (fallback != QStyle::SP_CustomBase && QApplication::style())
        return QApplication::style()->standardIcon(fallback);
    return {};
}

QIcon ApplicationIcon() {
    return QIcon::fromTheme(QStringLiteral("io.github.folimo.Folimo"),
                            QIcon(QStringLiteral(":/folimo/io.github.folimo.Folimo.svg")));
}

}  // namespace folimo::ui
