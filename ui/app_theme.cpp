#include "ui/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QRegularExpression>

#include <map>

namespace crivana::ui {

namespace {
QString g_family;

const std::map<QString, QColor>& namedColours() {
    static const std::map<QString, QColor> colours{{"ink", palette::ink},
                                                   {"primary", palette::primary},
                                                   {"secondary", palette::secondary},
                                                   {"error", palette::error},
                                                   {"surface", palette::surface},
                                                   {"page", palette::page},
                                                   {"muted", palette::muted},
                                                   {"faint", palette::faint},
                                                   {"videoBackground", palette::videoBackground},
                                                   {"linkUp", palette::linkUp},
                                                   {"waiting", palette::waiting},
                                                   {"reconnecting", palette::reconnecting},
                                                   {"frozen", palette::frozen}};
    return colours;
}
}  // namespace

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

    app.setStyleSheet(styleSheet());
}

QString AppTheme::styleSheet() {
    QFile file(QStringLiteral(":/crivana/crivana.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString sheet = QString::fromUtf8(file.readAll());
    static const QRegularExpression token(QStringLiteral(R"(@(\w+)(?:\(([0-9.]+)\))?)"));
    QString out;
    qsizetype last = 0;
    for (auto it = token.globalMatch(sheet); it.hasNext();) {
        const auto match = it.next();
        out += sheet.mid(last, match.capturedStart() - last);
        const auto colour = namedColours().find(match.captured(1));
        if (colour == namedColours().end())
            out += match.captured(0);  // not a colour of ours: left for the style sheet to refuse
        else
            out += match.captured(2).isEmpty() ? colour->second.name()
                                               : rgba(colour->second, match.captured(2).toDouble());
        last = match.capturedEnd();
    }
    return out + sheet.mid(last);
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
