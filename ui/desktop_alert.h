#pragma once

// Getting a parent's attention when the window is not in view: the window's urgency hint and a
// desktop notification (freedesktop Notifications on the session bus, when a service is there).

#include <QString>

class QWidget;

namespace crivana::ui {

/// Whether the window is out of the parent's sight: minimised or hidden.
bool outOfSight(const QWidget* window);
/// Marks the window urgent and posts a notification; nothing breaks without a notification service.
void alertParent(QWidget* window, const QString& title, const QString& body);

}  // namespace crivana::ui
