#pragma once

#include "ui/app_theme.h"

class QLabel;
class QWidget;

namespace crivana::ui {

/// A word-wrapped label in `font`, named for tests and the style sheet when `name` is given.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, const char* name = nullptr);
/// A word-wrapped label in `colour` on no background.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent,
                  const QColor& colour = palette::ink);
/// Puts `widget` in a state the style sheet styles by the dynamic property `name`; it is styled
/// again only when the state changed (each restyle repaints it).
void setStyleState(QWidget* widget, const char* name, const QVariant& value);

}  // namespace crivana::ui
