/*
 * Lays a sheet over a parent widget with a level chart per camera above a list of the night's
 * events, newest first. The constructor builds the frame, fills it with refill(), positions it
 * with place() and shows it. A change in the timeline service rebuilds the list and updates the
 * charts, while a timer updates the charts alone. The sheet itself covers the whole parent, and
 * the visible panel takes a fraction of its height that the user can drag.
 */
#include "ui/diary_sheet.h"

#include "services/timeline/level_history.h"
#include "services/timeline/sleep_timeline_service.h"
#include "ui/app_theme.h"
#include "ui/clip_view.h"
#include "ui/confirm.h"
#include "ui/night_chart.h"
#include "ui/widget_helpers.h"

#include <QCoroTask>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
namespace crivana::ui {

// ---- Night diary ----

QString timelineTitle(int kind) {
    // There is no default case, so the compiler can warn of a kind without a title; a number
    // outside the enum gives an empty string.
    switch (TimelineKind(kind)) {
        case TimelineKind::connected:
            return SleepTimelineSheet::tr("Connected");
        case TimelineKind::disconnected:
            return SleepTimelineSheet::tr("Disconnected");
        case TimelineKind::cryStart:
            return SleepTimelineSheet::tr("Cry / loud sound");
        case TimelineKind::cryEnd:
            return SleepTimelineSheet::tr("Quiet after cry");
        case TimelineKind::quietStart:
            return SleepTimelineSheet::tr("Quiet (sleeping?)");
        case TimelineKind::awake:
            return SleepTimelineSheet::tr("Activity");
        case TimelineKind::connectionLost:
            return SleepTimelineSheet::tr("Connection lost");
        case TimelineKind::connectionRestored:
            return SleepTimelineSheet::tr("Connection restored");
        case TimelineKind::watchStart:
            return SleepTimelineSheet::tr("Started watching");
        case TimelineKind::watchEnd:
            return SleepTimelineSheet::tr("Stopped watching");
        case TimelineKind::strangerTry:
            return SleepTimelineSheet::tr("A station that is not paired tried to connect");
    }
    return {};
}

// The service, the levels and the clips are kept by reference or pointer and must outlive the
// sheet. Without levels there are no charts, and without clips no clip rows.
SleepTimelineSheet::SleepTimelineSheet(SleepTimelineService& timeline, QWidget* over,
                                       const LevelHistory* levels, double cryThreshold, CameraNames names,
                                       const ClipLibrary* clips)
    : QWidget(over),
      m_timeline(timeline),
      m_levels(levels),
      m_threshold(cryThreshold),
      m_names(std::move(names)),
      m_clips(clips) {
    // Covering all of the parent lets the sheet receive the presses beside the panel, which close
    // it.
    setObjectName(QStringLiteral("diaryScrim"));
    setAttribute(Qt::WA_StyledBackground);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("diaryPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 8, 20, 12);
    auto* handle = new QWidget(m_panel);
    handle->setFixedSize(40, 4);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* header = new QHBoxLayout;
    header->addWidget(textLabel(tr("Night diary"), AppTheme::display(15), m_panel), 1);
    auto* clear = new QPushButton(tr("Clear"), m_panel);
    clear->setObjectName(QStringLiteral("clear"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setAccessibleName(clear->text());
    // The night's record cannot be brought back: asked first, as hanging up is.
    connect(clear, &QPushButton::clicked, this, [this] {
        // The box does not block, so the answer comes after this handler has returned; the
        // QPointer covers a sheet that has gone by then.
        confirm(this, tr("Clear the night diary?"),
                tr("Every entry of the night diary is deleted. This cannot be undone."), tr("Clear"),
                tr("Keep the diary"), [self = QPointer<SleepTimelineSheet>(this)] {
                    if (self)
                        self->m_timeline.clear();
                });
    });
    header->addWidget(clear);
    column->addLayout(header);
    auto* scroll = new QScrollArea(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName(QStringLiteral("diaryScroll"));
    auto* content = new QWidget(scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 4, 0, 0);
    // Charts and rows have separate layouts in one scroll area, so refill() can empty the list
    // while the charts stay.
    m_charts = new QVBoxLayout;
    m_charts->setSpacing(8);
    contentColumn->addLayout(m_charts);
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 4, 0, 24);
    contentColumn->addLayout(m_list, 1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(m_timeline.notifier(), &Notifier::changed, this, &SleepTimelineSheet::refill);
    // The charts move on with the night while the sheet is open.
    auto* charts = new QTimer(this);
    // Leaves the list alone, so the rows and their play buttons are not rebuilt every 10 seconds.
    connect(charts, &QTimer::timeout, this, &SleepTimelineSheet::refillCharts);
    charts->start(10'000);
    // The sheet is in no layout of its parent, so it has to watch the parent's resizing itself.
    over->installEventFilter(this);
    refill();
    place();
    show();
    raise();
}

std::optional<ClipRecord> SleepTimelineSheet::clipOf(const TimelineEvent& event) const {
    if (!m_clips || event.kind != TimelineKind::cryStart)
        return std::nullopt;
    // The clip begins at the cry's onset on its baby station, told a moment before the entry.
    constexpr qint64 kSlack = 30'000;
    // The window is widened by 30 seconds at both ends: an event at 03:12:00 whose lastAt() is
    // 03:15:00 is searched from 03:11:30 to 03:15:30.
    return m_clips->find(event.roomPin, event.at.toMSecsSinceEpoch() - kSlack,
                         event.lastAt().toMSecsSinceEpoch() + kSlack);
}

QString SleepTimelineSheet::cameraOf(const std::string& pin) const {
    const QString name = m_names ? m_names(pin) : QString();
    // With no lookup function, or no name for the camera, the label falls back to the PIN.
    return name.isEmpty() ? tr("PIN ") + QString::fromStdString(pin) : name;
}

std::vector<NightChart*> SleepTimelineSheet::charts() const {
    // The layout is the one record of the charts, and the vector keeps its order.
    std::vector<NightChart*> charts;
    for (int i = 0; i < m_charts->count(); ++i)
        if (auto* chart = qobject_cast<NightChart*>(m_charts->itemAt(i)->widget()))
            charts.push_back(chart);
    return charts;
}

void SleepTimelineSheet::refillCharts() {
    if (!m_levels)
        return;
    // Cameras with recorded levels come first, then those known just from events, so a camera
    // without levels still gets a chart for its marks.
    std::vector<std::string> pins = m_levels->pins();
    const auto events = m_timeline.events();
    for (const auto& event : events)
        if (event.roomPin && !event.roomPin->empty() &&
            std::find(pins.begin(), pins.end(), *event.roomPin) == pins.end())
            pins.push_back(*event.roomPin);
    std::vector<NightChart*> charts = this->charts();
    // Charts are reused and just the difference is made or deleted: 3 charts for 2 cameras lose
    // the last one. Deleting a widget also takes it out of its layout. A reused chart may move to
    // another camera, which works because setNight() below is given the name, levels and marks
    // anew.
    while (charts.size() > pins.size()) {
        delete charts.back();
        charts.pop_back();
    }
    while (charts.size() < pins.size()) {
        charts.push_back(new NightChart(m_threshold, m_panel));
        m_charts->addWidget(charts.back());
    }
    // The last twelve hours, to the second.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // At 07:00 this is 19:00 the evening before. A cry that began at 18:59 gets no mark even if it
    // ended at 19:05, because the start decides.
    const qint64 from = now - 12 * 3600;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(from).toLocalTime();
    for (std::size_t i = 0; i < pins.size(); ++i) {
        std::vector<NightChart::Mark> marks;
        for (const auto& event : events)
            if (event.roomPin == pins[i] &&
                (event.kind == TimelineKind::cryStart || event.kind == TimelineKind::connectionLost) &&
                event.at.toSecsSinceEpoch() >= from)
                marks.push_back({event.at, int(event.kind), event.end, clipOf(event).has_value()});
        charts[i]->setNight(cameraOf(pins[i]), start, m_levels->levels(pins[i], from, now), std::move(marks));
    }
}

void SleepTimelineSheet::refill() {
    refillCharts();
    // takeAt() removes the layout's item but not its widget. The old row is hidden at once because
    // deleteLater() acts when control is back in the event loop, and until then it would lie among
    // the new rows.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_lines.clear();
    auto events = m_timeline.events();
    // Events of the same time keep the order in which the service gave them.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
    if (events.empty()) {
        auto* empty = textLabel(tr("No events yet"), AppTheme::text(11), m_panel, palette::faint);
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
    }
    // A cry from its start to its end; the times line up when any has both.
    const bool spans =
        std::any_of(events.begin(), events.end(), [](const auto& e) { return e.end.has_value(); });
    // Measured in the same bold font as the time labels, so a full span fits with 8 pixels to
    // spare. The width is shared by all rows, which puts the titles in one column.
    const int timeWidth =
        spans
            ? QFontMetrics(AppTheme::text(11, QFont::Bold)).horizontalAdvance(QStringLiteral("00:00-00:00")) +
                  8
            : 56;
    for (const auto& event : events) {
        QString time = event.at.toString(QStringLiteral("HH:mm"));
        // A cry that ends in the minute it began shows one time, "03:12", instead of
        // "03:12-03:12".
        if (event.end && event.end->toString(QStringLiteral("HH:mm")) != time)
            time += QLatin1Char('-') + event.end->toString(QStringLiteral("HH:mm"));
        QString title = timelineTitle(int(event.kind));
        // Who started or stopped watching, or tried to: the name that station gave itself.
        if (event.label && !event.label->empty())
            title += QStringLiteral(" · ") + QString::fromStdString(*event.label);
        // Collects the row's text as it is built, for lines(). A part added to the row has to be
        // added here too, or the two drift apart.
        QString line = time + " " + title;
        auto* row = new QWidget(m_panel);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        auto* when = textLabel(time, AppTheme::text(11, QFont::Bold), row);
        when->setFixedWidth(timeWidth);
        layout->addWidget(when, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(textLabel(title, AppTheme::text(11), row));
        if (event.roomPin && !event.roomPin->empty()) {
            const QString camera = cameraOf(*event.roomPin);
            texts->addWidget(textLabel(camera, AppTheme::text(9), row, palette::faint));
            line += " " + camera;
        }
        // Empty for kinds other than cryStart. A clip on record whose file is gone still gets a
        // view, which says so.
        if (auto clip = clipOf(event)) {
            auto* view = new ClipView(*clip, row);
            texts->addWidget(view);
            line += view->available() ? " [clip]" : " [clip deleted]";
        }
        layout->addLayout(texts, 1);
        m_list->addWidget(row);
        m_lines << line;
    }
    // Takes the spare height so that few rows stay at the top. The next refill() removes it with
    // the rows.
    m_list->addStretch(1);
}

QStringList SleepTimelineSheet::lines() const {
    return m_lines;
}

void SleepTimelineSheet::setHeightFraction(double fraction) {
    // The upper limit leaves a strip of at least 8% above the panel to press for closing, and the
    // lower one keeps the panel from being dragged away.
    m_fraction = std::clamp(fraction, 0.35, 0.92);
    place();
}

void SleepTimelineSheet::place() {
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    // The local `height` hides the method of that name, even in its own initialiser, hence this->.
    // In a parent 800 pixels high, a fraction of 0.5 gives a panel 400 high that starts at y =
    // 400.
    const int height = int(this->height() * m_fraction);
    m_panel->setGeometry(0, this->height() - height, width(), height);
}

void SleepTimelineSheet::mousePressEvent(QMouseEvent* event) {
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        // Deleted later because this handler is still running on the object.
        deleteLater();  // a tap beside the sheet closes it
        return;
    }
    m_dragFrom = int(event->position().y());
}

void SleepTimelineSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragFrom || height() <= 0)
        return;
    const int now = int(event->position().y());
    // Moving up makes y smaller and the panel taller: from 500 to 460 in a sheet 800 high adds 40
    // / 800 = 0.05. The positions are the sheet's own, which does not move as the panel grows, so
    // the drag stays steady.
    setHeightFraction(m_fraction + double(*m_dragFrom - now) / height());
    // Each move is measured from the one before, since the fraction already holds the earlier
    // steps.
    m_dragFrom = now;
}

void SleepTimelineSheet::mouseReleaseEvent(QMouseEvent*) {
    m_dragFrom.reset();
}

bool SleepTimelineSheet::eventFilter(QObject* watched, QEvent* event) {
    // The parent has its new size by now. The event is passed on, not consumed, so the parent
    // still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace crivana::ui
