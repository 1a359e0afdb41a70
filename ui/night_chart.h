#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace crivana::ui {

/// One camera's night as a picture: its sound level over the last hours on a decibel scale, the cry
/// threshold, and its cry alerts and lost links marked along the top. Pointing at a mark (or a
/// click) shows its time and kind.
class NightChart : public QWidget {
    Q_OBJECT
public:
    struct Mark {
        QDateTime at;                  // local time
        int kind = 0;                  // a TimelineKind
        std::optional<QDateTime> end;  // a cry that lasted: drawn to its end
        bool clip = false;             // a cry with a clip: a small triangle under its mark
    };
    NightChart(double cryThreshold, QWidget* parent = nullptr);

    /// `levels`: one per second from `start` (local time); none where nothing was heard.
    void setNight(const QString& title, const QDateTime& start, std::vector<std::optional<double>> levels,
                  std::vector<Mark> marks);
    /// The mark nearest to a point of the chart, if one is close enough to be meant.
    std::optional<std::size_t> markAt(const QPoint& point) const;
    /// Where a mark is drawn.
    QPoint markPoint(std::size_t index) const;
    /// What the last mark pointed at said ("HH:mm[-HH:mm] kind"); empty before.
    const QString& shownMark() const { return m_shownMark; }
    QSize sizeHint() const override { return {480, 150}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect plot() const;
    int xOf(const QDateTime& at) const;
    void showMark(const QPoint& point);

    double m_threshold;
    QString m_title;
    QDateTime m_start;
    std::vector<std::optional<double>> m_levels;
    std::vector<Mark> m_marks;
    QString m_shownMark;
};

}  // namespace crivana::ui
