#pragma once

#include <QWidget>

namespace crivana {
class ClipLibrary;
}

namespace crivana::ui {

/// The settings of cry clips: whether each cry gets one, and how long and how much is kept.
class ClipSettings : public QWidget {
    Q_OBJECT
public:
    ClipSettings(ClipLibrary& clips, QWidget* parent);
};

}  // namespace crivana::ui
