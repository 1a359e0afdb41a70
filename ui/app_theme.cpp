#include "ui/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPalette>

namespace crivana::ui {

namespace {
QString g_family;
}

void AppTheme::apply(QApplication& app) {
    // Installed, then in the build tree (where the typeface is fetched to), beside the programs' folder.
    const QStringList places{QCoreApplication::applicationDirPath() + "/../share/crivana/fonts",
                             QCoreApplication::applicationDirPath() + "/../fonts"};
    for (const QString& place : places) {
        if (place.isEmpty())
            continue;
        for (const QString& file : QDir(place).entryList({"Nunito_*.ttf"}, QDir::Files)) {
            const int id = QFontDatabase::addApplicationFont(place + "/" + file);
            if (id >= 0 && g_family.isEmpty())
                g_family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        if (!g_family.isEmpty())
            break;
    }
    if (g_family.isEmpty())
        g_family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();

    QFont base(g_family, 11);
    app.setFont(base);

    QPalette colours = app.palette();
    colours.setColor(QPalette::Window, palette::page);
    colours.setColor(QPalette::WindowText, palette::ink);
    colours.setColor(QPalette::Base, palette::surface);
    colours.setColor(QPalette::Text, palette::ink);
    colours.setColor(QPalette::Button, palette::primary);
    colours.setColor(QPalette::ButtonText, palette::ink);
    colours.setColor(QPalette::Highlight, palette::secondary);
    colours.setColor(QPalette::HighlightedText, palette::ink);
    colours.setColor(QPalette::ToolTipBase, palette::ink);
    colours.setColor(QPalette::ToolTipText, Qt::white);
    colours.setColor(QPalette::PlaceholderText, QColor(0x11, 0x11, 0x11, 72));
    app.setPalette(colours);

    app.setStyleSheet(QStringLiteral(R"(
        QWidget#page { background: %1; }
        QLineEdit { background: %2; border: 1px solid %3; border-radius: 12px; padding: 10px 12px; color: %4; }
        QLineEdit:focus { border: 1.6px solid %5; }
        QPushButton#filled { background: %6; color: %4; border: none; border-radius: 14px; padding: 14px;
                             font-weight: 800; font-size: 16pt; }
        QPushButton#filled:disabled { background: %7; }
        QToolTip { background: %4; color: white; border: none; padding: 4px 8px; }
        QLabel#muted { color: %8; }
        QLabel#error { color: %9; }
    )")
                          .arg(palette::page.name(), palette::surface.name(), rgba(palette::ink, 0.12),
                               palette::ink.name(), palette::secondary.name(), palette::primary.name(),
                               rgba(palette::primary, 0.5), palette::muted.name(), palette::error.name()));
}

QFont AppTheme::display(double pointSize) {
    QFont font(family());
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::ExtraBold);
    return font;
}

QFont AppTheme::text(double pointSize, int weight) {
    QFont font(family());
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString AppTheme::family() {
    return g_family.isEmpty() ? QApplication::font().family() : g_family;
}

QString AppTheme::rgba(const QColor& color, double opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(opacity);
}

}  // namespace crivana::ui
