#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace crivana {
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
    /// `levels`: the cameras' sound through the night (no charts without it).
    SleepTimelineSheet(SleepTimelineService& timeline, QWidget* over, const LevelHistory* levels = nullptr,
                       double cryThreshold = 0.12);
    /// A chart per camera, by PIN.
    std::vector<NightChart*> charts() const;
    /// The entries shown, as "HH:MM title[ PIN n]" lines.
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

    SleepTimelineService& m_timeline;
    const LevelHistory* m_levels;
    double m_threshold;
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
