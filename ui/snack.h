#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace crivana::ui {

/// A message floating at the bottom of `screen`: white text on ink.
struct SnackOptions {
    /// An action button at the right end ("Show in folder"); using it closes the message.
    QString actionText;
    std::function<void()> action;
    /// Stays until dismissed or its action is used, instead of going after `displayMs`.
    bool persistent = false;
    int displayMs = 4000;
    int bottomMargin = 24;
};
QWidget* showSnack(QWidget* screen, const QString& text, SnackOptions options = {});
/// Removes the messages on `screen` (a new result replaces an older one).
void clearSnacks(QWidget* screen);

}  // namespace crivana::ui
