#pragma once

// The one light theme of every screen: its palette, its type and its shapes.

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

namespace crivana::ui {

namespace palette {
inline const QColor ink{0x11, 0x11, 0x11};
inline const QColor primary{0xF9, 0xD8, 0x4A};
inline const QColor secondary{0xE8, 0xC2, 0x2E};
inline const QColor error{0xC6, 0x28, 0x28};
inline const QColor surface{0xFF, 0xFB, 0xF3};
inline const QColor page{0xF7, 0xF1, 0xE6};
inline const QColor muted{0x4A, 0x4A, 0x4A};
inline const QColor faint{0x6B, 0x6B, 0x6B};
inline const QColor videoBackground{0x1A, 0x1A, 0x1A};
inline const QColor linkUp{0x2E, 0x7D, 0x32};
inline const QColor waiting{0xEF, 0x6C, 0x00};
inline const QColor reconnecting{0xFF, 0x57, 0x22};
/// A picture that stopped while its link says connected.
inline const QColor frozen{0x15, 0x65, 0xC0};
}  // namespace palette

class AppTheme {
public:
    /// Loads the typeface (Nunito beside the programs' folder, installed or in the build tree; a
    /// plain sans face otherwise) and sets the palette and style sheet on the application.
    static void apply(QApplication& app);
    /// The application's style sheet with the palette's colours filled in; with `highContrast`, the
    /// high-contrast rules after it (black on white, thick edges, no tints).
    static QString styleSheet(bool highContrast = false);
    /// The high-contrast look on or off for an application the theme was applied to.
    static void setHighContrast(QApplication& app, bool on);
    static bool highContrast();
    /// Titles, big labels and the PIN field: the display face, extra bold.
    static QFont display(double pointSize);
    /// The body face at a size and weight.
    static QFont text(double pointSize, int weight = QFont::Normal);
    static QString family();
    /// `color` with the given opacity, as a style-sheet rgba().
    static QString rgba(const QColor& color, double opacity = 1.0);
};

}  // namespace crivana::ui
