#pragma once

#include <QObject>

namespace crivana::ui {

/// Tells when the desktop locks its screen: the screen saver's ActiveChanged (freedesktop, GNOME)
/// on the session bus, and the login session's Lock on the system bus. Without either bus it never
/// says anything; the window's own focus loss still covers a lock.
class ScreenLockWatch : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockWatch(QObject* parent = nullptr);

Q_SIGNALS:
    void locked();

private Q_SLOTS:
    void screenSaverActive(bool active);
    void sessionLocked();
};

}  // namespace crivana::ui
