/*
 * Draws icons into pixmaps, from the Material Icons font or from the program's SVG, and wraps them
 * for buttons and window icons. `iconButton` goes through `icon` to `iconPixmap`, which asks
 * `iconFamily` for the font. When there is no font, a dot takes the place of the glyph.
 */
#include "ui/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

namespace crivana::ui {

QString iconFamily() {
    // The search runs once and its result is kept, a failure included: a font installed while the
    // program runs is found at the next start.
    static const QString family = [] {
        const QStringList files{
            QStringLiteral(
                "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
            QStringLiteral(
                "/usr/share/fonts/opentype/material-design-icons-iconfont/MaterialIcons-Regular.otf")};
        for (const QString& file : files) {
            if (!QFile::exists(file))
                continue;
            const int id = QFontDatabase::addApplicationFont(file);
            // addApplicationFont returns -1 for a file it cannot load; the next path is then
            // tried.
            if (id >= 0)
                return QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return QString();
    }();
    return family;
}

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    // At size 22 and ratio 2.0 the pixmap has 44 x 44 real pixels, while the painter still works
    // in 22 x 22 units.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    if (iconFamily().isEmpty()) {
        // Without the font a plain dot keeps buttons recognisable.
        painter.setBrush(color);
        painter.drawEllipse(QRectF(size * 0.35, size * 0.35, size * 0.3, size * 0.3));
        return pixmap;
    }
    QFont font(iconFamily());
    font.setPixelSize(size);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    return pixmap;
}

QIcon icon(const QString& name, const QColor& color, int size) {
    QIcon result;
    // Two resolutions, so that the icon stays sharp on screens of ratio 1 and 2.
    result.addPixmap(iconPixmap(name, color, size, 1.0));
    result.addPixmap(iconPixmap(name, color, size, 2.0));
    return result;
}

QToolButton* iconButton(const QString& name, const QString& tooltip, const QColor& color, QWidget* parent,
                        Backdrop backdrop) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon(name, color, 22));
    button->setIconSize({22, 22});
    button->setFixedSize(40, 40);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    if (backdrop != Backdrop::none)
        button->setProperty("backdrop", backdrop == Backdrop::dim ? "dim" : "danger");
    return button;
}

QPixmap appIcon(int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer svg(QStringLiteral(":/crivana/app_icon.svg"));
    QPainter painter(&pixmap);
    svg.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon appIcon() {
    QIcon result;
    // Several sizes are drawn from the SVG itself, so that a small one need not be stretched.
    for (int size : {16, 32, 48, 64, 128, 256})
        result.addPixmap(appIcon(size));
    return result;
}

}  // namespace crivana::ui
