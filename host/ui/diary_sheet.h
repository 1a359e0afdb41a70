#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace crivana {
class SleepTimelineService;
}  // namespace crivana

namespace crivana::ui {

/// The night diary: newest first, draggable between 35 % and 92 % of the window, opening at 55 %.
class SleepTimelineSheet : public QWidget {
    Q_OBJECT
public:
    SleepTimelineSheet(SleepTimelineService& timeline, QWidget* over);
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
    void place();

    SleepTimelineService& m_timeline;
    QWidget* m_panel;
    QVBoxLayout* m_list;
    QStringList m_lines;
    double m_fraction = 0.55;
    std::optional<int> m_dragFrom;
};

/// A timeline entry's title.
QString timelineTitle(int kind);

}  // namespace crivana::ui
