#pragma once

#include "services/clips/clip_library.h"

#include <QWidget>

#include <functional>

namespace crivana::ui {

/// A cry's clip in the diary: its first picture, which plays it when pressed; or, once the clip
/// has been deleted, a line that says so.
class ClipView : public QWidget {
    Q_OBJECT
public:
    /// `open`: plays the clip; default a player window of its own.
    ClipView(ClipRecord clip, QWidget* parent, std::function<void(const ClipRecord&)> open = {});
    bool available() const { return m_available; }

private:
    ClipRecord m_clip;
    bool m_available;
};

}  // namespace crivana::ui
