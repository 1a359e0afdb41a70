#pragma once

// The sheet in which either station chooses what the baby station's screen shows.

#include "models/baby_display_mode.h"

#include <QWidget>

#include <functional>

namespace crivana::ui {

class ScreenModeSheet : public QWidget {
    Q_OBJECT
public:
    /// Shown over `over`; a choice (also the current one) closes the sheet, then calls `onPick`.
    /// A tap beside the sheet closes it and calls nothing.
    ScreenModeSheet(QWidget* over, BabyDisplayMode current, std::function<void(BabyDisplayMode)> onPick);
    void choose(BabyDisplayMode mode);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* m_panel;
    std::function<void(BabyDisplayMode)> m_onPick;
};

}  // namespace crivana::ui
