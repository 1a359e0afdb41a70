#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace crivana::ui {

/// Tells when someone is at one of some windows: it was activated, or a key, a click, a touch, a
/// scroll or a mouse movement reached it. An active window alone says nothing: left active all
/// night, it has nobody in front of it.
class PresenceWatch : public QObject {
    Q_OBJECT
public:
    /// `ours`: whether a top-level window is one to watch.
    PresenceWatch(std::function<bool(const QWidget* window)> ours, std::function<void()> present,
                  QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(const QWidget*)> m_ours;
    std::function<void()> m_present;
};

}  // namespace crivana::ui
