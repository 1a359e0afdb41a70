#pragma once

#include <QDialog>

namespace crivana::ui {

/// The keys of the window, listed (F1). Esc or its button closes it.
class ShortcutList : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutList(QWidget* parent);
    /// Each key with what it does, in the order shown.
    static std::vector<std::pair<QString, QString>> rows();
};

}  // namespace crivana::ui
