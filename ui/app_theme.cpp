/*
 * Gives the application its font, palette and style sheet, in a normal or a high-contrast look.
 * apply() finds the typeface, then sets all three; setHighContrast() later swaps only the palette
 * and the sheet. The sheet is read from resources, and its @name tokens are replaced by the
 * colours of the palette namespace. The family and the contrast flag are shared by the whole
 * process, and the font helpers build on that family.
 */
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
bool g_highContrast = false;

// Starts from the palette passed in, so roles not named here keep their colours. Each role below
// is set for both looks, which lets a switch back to normal undo the high-contrast colours
// completely.
QPalette themePalette(QPalette colours, bool high) {
    colours.setColor(QPalette::Window, high ? QColor(Qt::white) : palette::page);
    colours.setColor(QPalette::WindowText, high ? QColor(Qt::black) : palette::ink);
    colours.setColor(QPalette::Base, high ? QColor(Qt::white) : palette::surface);
    colours.setColor(QPalette::Text, high ? QColor(Qt::black) : palette::ink);
    colours.setColor(QPalette::Button, high ? QColor(Qt::white) : palette::primary);
    colours.setColor(QPalette::ButtonText, high ? QColor(Qt::black) : palette::ink);
    colours.setColor(QPalette::Highlight, high ? QColor(Qt::black) : palette::secondary);
    colours.setColor(QPalette::HighlightedText, high ? QColor(Qt::white) : palette::ink);
    colours.setColor(QPalette::ToolTipBase, palette::ink);
    colours.setColor(QPalette::ToolTipText, Qt::white);
    colours.setColor(QPalette::PlaceholderText,
                     high ? QColor(0x44, 0x44, 0x44) : QColor(0x11, 0x11, 0x11, 72));
    return colours;
}

// Maps the names the style sheet may use after an @ to their colours. A palette colour missing
// from this map stays unreplaced in the sheet.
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
            // addApplicationFont gives -1 for a file it cannot load. The first file that loads
            // names the family; the others are still registered, so that their weights or styles
            // are available.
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

    app.setPalette(themePalette(app.palette(), g_highContrast));
    app.setStyleSheet(styleSheet(g_highContrast));
    // Marks the application as themed. setHighContrast() looks for this mark before it touches the
    // palette or the sheet.
    app.setProperty("crivanaTheme", true);
}

void AppTheme::setHighContrast(QApplication& app, bool on) {
    if (on == g_highContrast)
        return;
    // Stored before the check below, so a choice made ahead of apply() is not lost.
    g_highContrast = on;
    if (!app.property("crivanaTheme").toBool())
        return;  // the theme is not this application's look (yet): apply() takes the flag
    app.setPalette(themePalette(app.palette(), on));
    app.setStyleSheet(styleSheet(on));
}

bool AppTheme::highContrast() {
    return g_highContrast;
}

QString AppTheme::styleSheet(bool highContrast) {
    QString sheet;
    for (const QString& name :
         {QStringLiteral(":/crivana/crivana.qss"), QStringLiteral(":/crivana/high_contrast.qss")}) {
        // The high-contrast file comes last in the list, so its rules win over equally specific
        // ones before it, and stopping here leaves just the base sheet.
        if (!highContrast && name.contains(QStringLiteral("high_contrast")))
            break;
        QFile file(name);
        // One unreadable file gives an empty sheet, not half of one.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        sheet += QString::fromUtf8(file.readAll());
    }
    // Matches @name with an optional opacity in brackets. "@primary" becomes "#f9d84a" and
    // "@primary(0.5)" becomes "rgba(249,216,74,0.5)"; group 1 is the name, group 2 the opacity.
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
    // The text after the last token, or the whole sheet if there was none.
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
    // Before apply() has chosen a family, the application's current font stands in.
    return g_family.isEmpty() ? QApplication::font().family() : g_family;
}

QString AppTheme::rgba(const QColor& color, double opacity) {
    // arg() writes the number with a decimal point whatever the locale, as a style sheet needs.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(opacity);
}

}  // namespace crivana::ui
