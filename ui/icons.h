#pragma once

// Icons by their Material name ("timeline", "call_end", "mic_none"…), drawn from the Material
// Icons font through its ligatures.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QToolButton;
class QWidget;

namespace crivana::ui {

/// The icon font's family, loaded on first use; empty when the font is missing.
QString iconFamily();
/// One icon, `size` device-independent pixels square.
QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, const QColor& color, int size = 22);
/// What an icon button stands on: nothing, a round dim disc (over a picture), or a red one.
enum class Backdrop { none, dim, danger };
/// A 40 × 40 icon button with a 22-pixel icon; the tooltip is also its accessible name.
QToolButton* iconButton(const QString& name, const QString& tooltip, const QColor& color, QWidget* parent,
                        Backdrop backdrop = Backdrop::none);
/// The program's own icon, drawn from its SVG at `size` pixels.
QPixmap appIcon(int size, qreal devicePixelRatio = 1.0);
QIcon appIcon();

}  // namespace crivana::ui
