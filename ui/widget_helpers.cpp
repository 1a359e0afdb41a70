#include "ui/widget_helpers.h"

#include <QLabel>
#include <QStyle>
#include <QVariant>

namespace crivana::ui {

QLabel* label(const QString& text, const QFont& font, QWidget* parent, const char* name) {
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    result->setWordWrap(true);
    if (name)
        result->setObjectName(QLatin1String(name));
    return result;
}

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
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
