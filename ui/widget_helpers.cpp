#include "ui/widget_helpers.h"

#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QVariant>

namespace crivana::ui {

QLabel* label(const QString& text, const QFont& font, QWidget* parent, const char* name) {
    auto* result = new QLabel(text, parent);
    // Texts here carry names other stations give themselves: never read as markup.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setWordWrap(true);
    if (name)
        result->setObjectName(QLatin1String(name));
    return result;
}

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    // Its own colour through the palette: the application's style sheet leaves a label's colour alone.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

void setStyleState(QWidget* widget, const char* name, const QVariant& value) {
    if (widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace crivana::ui
