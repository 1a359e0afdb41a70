/*
 * Draws one camera's night from the data handed to setNight, which replaces the levels and marks
 * and asks for a repaint. The painter and the mouse handlers share the same geometry: plot() gives
 * the chart's area, xOf() turns a time into a column and markPoint() places a mark, so a tooltip
 * is found where its mark was drawn. Times are measured in seconds from m_start, and the number of
 * levels is the length of the night, which keeps the marks, hours and sound curve in step.
 */
#include "ui/night_chart.h"

#include "services/timeline/sleep_timeline_service.h"
#include "ui/app_theme.h"
#include "ui/diary_sheet.h"
#include "ui/monitor_views.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace crivana::ui {

namespace {
constexpr int kMarkRadius = 5;
bool isCry(int kind) {
    return kind == int(TimelineKind::cryStart);
}
}  // namespace

NightChart::NightChart(double cryThreshold, QWidget* parent) : QWidget(parent), m_threshold(cryThreshold) {
    setObjectName(QStringLiteral("nightChart"));
    // Without tracking, Qt sends moves only while a button is held, and pointing alone would show
    // no tooltip.
    setMouseTracking(true);
    setMinimumHeight(120);
}

void NightChart::setNight(const QString& title, const QDateTime& start,
                          std::vector<std::optional<double>> levels, std::vector<Mark> marks) {
    m_title = title;
    m_start = start;
    m_levels = std::move(levels);
    m_marks = std::move(marks);
    setAccessibleName(title);
    update();
}

// The margins leave room for the dB labels at the left, the title and marks above and the hours
// below. At 480 by 150 the area starts at (34, 24) and is 438 wide and 106 high.
QRect NightChart::plot() const {
    return rect().adjusted(34, 24, -8, -20);
}

// With one level a second, the count of levels is the span in seconds; the floor of 1 avoids
// dividing by zero. For 3600 levels and a width of 438, a time 1800 s in gives 34 + 219 = 253.
// Times outside the night are not clamped, so callers check the edges.
int NightChart::xOf(const QDateTime& at) const {
    const QRect area = plot();
    const double span = std::max<double>(1, double(m_levels.size()));
    return area.left() + int(double(m_start.secsTo(at)) / span * area.width());
}

QPoint NightChart::markPoint(std::size_t index) const {
    return {xOf(m_marks[index].at), plot().top() - 8};
}

// Sideways distance counts in full, height only a third, up to 15 in all: 4 px beside and 30 below
// gives 4 + 10 = 14, a hit. On a tie the later mark wins.
std::optional<std::size_t> NightChart::markAt(const QPoint& point) const {
    std::optional<std::size_t> nearest;
    int best = 3 * kMarkRadius;
    for (std::size_t i = 0; i < m_marks.size(); ++i) {
        const QPoint at = markPoint(i);
        const int distance = std::abs(at.x() - point.x()) + std::abs(at.y() - point.y()) / 3;
        if (distance <= best) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

void NightChart::showMark(const QPoint& point) {
    const auto index = markAt(point);
    if (!index) {
        QToolTip::hideText();
        return;
    }
    const Mark& mark = m_marks[*index];
    QString time = mark.at.toString(QStringLiteral("HH:mm"));
    // An end in the same minute as the start is left out, so a short cry reads 02:10 and not
    // 02:10-02:10.
    if (mark.end && mark.end->toString(QStringLiteral("HH:mm")) != time)
        time += QLatin1Char('-') + mark.end->toString(QStringLiteral("HH:mm"));
    m_shownMark = time + QLatin1Char(' ') + timelineTitle(mark.kind);
    if (mark.clip)
        m_shownMark += QStringLiteral(" · ") + tr("clip");
    QToolTip::showText(mapToGlobal(markPoint(*index)), m_shownMark, this);
}

void NightChart::mouseMoveEvent(QMouseEvent* event) {
    showMark(event->position().toPoint());
}

void NightChart::mousePressEvent(QMouseEvent* event) {
    showMark(event->position().toPoint());
}

void NightChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = plot();
    painter.setPen(palette::ink);
    painter.setFont(AppTheme::text(10, QFont::Bold));
    painter.drawText(QRect(0, 0, width(), 18), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.fillRect(area, QColor(0, 0, 0, 12));

    // The level: the loudest second of each column, on the meter's decibel scale.
    auto yOf = [&](double level) { return area.bottom() - SoundMeter::position(level) * area.height(); };
    const std::size_t count = m_levels.size();
    if (count > 0 && area.width() > 0) {
        QPainterPath heard;
        for (int x = 0; x < area.width(); ++x) {
            // Integer shares split the levels over the columns without gaps: 28800 levels on 438
            // columns give column 0 the levels 0 to 64. With fewer levels than columns, from + 1
            // makes sure each column still reads one.
            const std::size_t from = count * std::size_t(x) / std::size_t(area.width());
            const std::size_t to = std::max(from + 1, count * std::size_t(x + 1) / std::size_t(area.width()));
            std::optional<double> loudest;
            for (std::size_t i = from; i < to && i < count; ++i)
                if (m_levels[i])
                    loudest = std::max(loudest.value_or(0.0), *m_levels[i]);
            if (loudest)
                heard.addRect(QRectF(area.left() + x, yOf(*loudest), 1, area.bottom() - yOf(*loudest)));
        }
        painter.fillPath(heard, palette::primary.darker(115));
    }
    // The cry threshold, as on the meter.
    QPen dashed(palette::error, 1, Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(QPointF(area.left(), yOf(m_threshold)), QPointF(area.right(), yOf(m_threshold)));

    // Hours along the bottom, every two.
    painter.setPen(palette::muted);
    painter.setFont(AppTheme::text(8));
    if (m_start.isValid()) {
        // The first full hour after the start: 21:40 becomes 22:40, then 22:00, and 22:00 sharp
        // becomes 23:00.
        QDateTime hour = m_start.addSecs(3600);
        hour.setTime(QTime(hour.time().hour(), 0));
        for (; m_start.secsTo(hour) < qint64(count); hour = hour.addSecs(3600)) {
            if (hour.time().hour() % 2 != 0)
                continue;
            const int x = xOf(hour);
            painter.drawLine(x, area.bottom(), x, area.bottom() + 3);
            painter.drawText(QRect(x - 20, area.bottom() + 3, 40, 16), Qt::AlignCenter,
                             hour.toString(QStringLiteral("HH:mm")));
        }
    }
    painter.drawText(QRect(0, area.top() - 6, area.left() - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("0 dB"));
    painter.drawText(QRect(0, area.bottom() - 6, area.left() - 4, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("-60"));

    // The marks: cries red, lost links grey, each with a faint line down through the level.
    for (std::size_t i = 0; i < m_marks.size(); ++i) {
        const QPoint at = markPoint(i);
        // A mark whose start lies outside the area is skipped whole, even if its end falls inside.
        if (at.x() < area.left() || at.x() > area.right())
            continue;
        const QColor colour = isCry(m_marks[i].kind) ? palette::error : QColor(0x61, 0x61, 0x61);
        QColor line = colour;
        line.setAlpha(90);
        painter.setPen(line);
        painter.drawLine(at.x(), area.top(), at.x(), area.bottom());
        if (m_marks[i].end) {
            // How long it lasted: a band along the top from its start to its end.
            const int to = std::min(xOf(*m_marks[i].end), area.right());
            if (to > at.x())
                painter.fillRect(QRect(at.x(), at.y() - 2, to - at.x(), 4), colour);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(at, kMarkRadius, kMarkRadius);
        if (m_marks[i].clip) {
            // A "play" triangle below the mark: this cry can be watched.
            const QPointF tip(at.x() + 4, at.y() + 12);
            painter.setBrush(palette::ink);
            painter.drawPolygon(QPolygonF({tip - QPointF(8, 4), tip, tip - QPointF(8, -4)}));
        }
    }
}

}  // namespace crivana::ui
