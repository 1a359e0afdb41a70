#pragma once

#include <QStackedWidget>

namespace crivana::ui {

/// The screens one above the other; only the top one shows. A screen taken off is deleted.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;

    void push(QWidget* screen);
    void pop();
    /// The top screen gives its place to `screen`.
    void replace(QWidget* screen);
    /// Back to the first screen (the home screen).
    void popToFirst();
    QWidget* top() const { return currentWidget(); }
    int depth() const { return count(); }

Q_SIGNALS:
    void topChanged(QWidget* top);
};

}  // namespace crivana::ui
