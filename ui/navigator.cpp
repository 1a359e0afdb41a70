/*
 * Keeps a stack of screens in a QStackedWidget whose last index is the top, and emits topChanged
 * once the stack has settled. Screens taken off go through deleteLater, because the call can come
 * from a button on the very screen that is leaving.
 */
#include "ui/navigator.h"

namespace crivana::ui {

void Navigator::push(QWidget* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    Q_EMIT topChanged(screen);
}

void Navigator::pop() {
    if (count() <= 1)
        return;
    QWidget* gone = widget(count() - 1);
    removeWidget(gone);
    gone->deleteLater();
    setCurrentIndex(count() - 1);
    Q_EMIT topChanged(currentWidget());
}

void Navigator::replace(QWidget* screen) {
    QWidget* gone = count() > 0 ? widget(count() - 1) : nullptr;
    addWidget(screen);
    setCurrentWidget(screen);
    if (gone) {
        removeWidget(gone);
        gone->deleteLater();
    }
    Q_EMIT topChanged(screen);
}

void Navigator::popToFirst() {
    while (count() > 1) {
        QWidget* gone = widget(count() - 1);
        removeWidget(gone);
        gone->deleteLater();
    }
    setCurrentIndex(0);
    Q_EMIT topChanged(currentWidget());
}

}  // namespace crivana::ui
