#pragma once

#include "services/clips/clip_library.h"
#include "services/timeline/sleep_timeline_service.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace crivana {
class ClipLibrary;
class LevelHistory;
class SleepTimelineService;
}  // namespace crivana

namespace crivana::ui {

class NightChart;

/// The night diary: each camera's last 12 hours as a chart, then the events newest first;
/// draggable between 35 % and 92 % of the window, opening at 55 %.
class SleepTimelineSheet : public QWidget {
    Q_OBJECT
public:
    /// A room's camera as the panes name it; empty when none is known (the PIN is shown then).
    using CameraNames = std::function<QString(const std::string& pin)>;
    /// `levels`: the cameras' sound through the night (no charts without it).
    /// `clips`: the cries' clips, shown with their entries.
    SleepTimelineSheet(SleepTimelineService& timeline, QWidget* over, const LevelHistory* levels = nullptr,
                       double cryThreshold = 0.12, CameraNames names = {},
                       const ClipLibrary* clips = nullptr);
    /// A chart per camera, by PIN.
    std::vector<NightChart*> charts() const;
    /// The entries shown, as "HH:MM[-HH:MM] title[ camera]" lines (the camera's name, else "PIN n").
    QStringList lines() const;
    double heightFraction() const { return m_fraction; }
    void setHeightFraction(double fraction);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    void refillCharts();
    void place();
    QString cameraOf(const std::string& pin) const;
    std::optional<ClipRecord> clipOf(const TimelineEvent& event) const;

    SleepTimelineService& m_timeline;
    const LevelHistory* m_levels;
    double m_threshold;
    CameraNames m_names;
    const ClipLibrary* m_clips;
    QVBoxLayout* m_charts;
    QWidget* m_panel;
    QVBoxLayout* m_list;
    QStringList m_lines;
    double m_fraction = 0.55;
    std::optional<int> m_dragFrom;
};

/// A timeline entry's title.
QString timelineTitle(int kind);

}  // namespace crivana::ui
