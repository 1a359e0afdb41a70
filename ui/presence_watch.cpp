/*
 * Sees the application's events through one filter and calls back when input or activation reaches
 * a widget of a window that `ours` accepts.
 */
#include "ui/presence_watch.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace crivana::ui {

PresenceWatch::PresenceWatch(std::function<bool(const QWidget*)> ours, std::function<void()> present,
                             QObject* parent)
    : QObject(parent), m_ours(std::move(ours)), m_present(std::move(present)) {
    qApp->installEventFilter(this);
}

bool PresenceWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::WindowActivate:
            // Non-widget objects get such events too, and the cast holds only for widgets.
            if (watched->isWidgetType() && m_ours(static_cast<QWidget*>(watched)->window()))
                m_present();
            break;
        default:
            break;
    }
    // False lets the event go on to its receiver.
    return false;
}

}  // namespace crivana::ui
