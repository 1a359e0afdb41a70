#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace crivana::ui {

/// Asks before a step that ends watching (hang-up, quit, removing a camera). `yes` runs only when
/// the parent confirms; the safe answer is the default, so Enter and Esc leave things as they are.
/// The box is named "confirm", its buttons "confirmYes" and "confirmNo".
QMessageBox* confirm(QWidget* parent, const QString& question, const QString& detail, const QString& yesText,
                     const QString& noText, std::function<void()> yes);

}  // namespace crivana::ui
