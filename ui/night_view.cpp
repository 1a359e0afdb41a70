/*
 * Lays a dark page over another widget, with a clock and a row per camera. It takes its size from
 * that widget directly: the constructor sets it once and an event filter follows later resizes. It
 * starts hidden and does not show or hide itself after that: a press only emits wakeWanted, and
 * whoever listens acts on it.
 */
#include "ui/night_view.h"
#include "ui/widget_helpers.h"

#include "ui/app_theme.h"
#include "ui/monitor_views.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace crivana::ui {

NightView::NightView(double cryThreshold, QWidget* over) : QWidget(over), m_threshold(cryThreshold) {
    setObjectName(QStringLiteral("nightView"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::BlankCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("nightTime"));
    m_time->setFont(AppTheme::display(40));
    m_time->setAlignment(Qt::AlignCenter);
    column->addWidget(m_time);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(10);
    column->addLayout(m_rows);
    column->addStretch(1);
    over->installEventFilter(this);
    setGeometry(over->rect());
    hide();
}

// Rows are matched by position, not by camera: the list is first made the right length, then each
// row is refilled. The clock is set here too, so it moves only when this is called.
void NightView::setCameras(const std::vector<Camera>& cameras) {
    m_time->setText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
    while (m_cameras.size() > cameras.size()) {
        // Deleting the row's widget also deletes its dot, name and meter, which are its children,
        // and Qt takes it out of the layout.
        delete m_cameras.back().row;
        m_cameras.pop_back();
    }
    while (m_cameras.size() < cameras.size()) {
        Row made{new QWidget(this), nullptr, nullptr, nullptr};
        auto* line = new QHBoxLayout(made.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        made.dot = new QLabel(made.row);
        made.dot->setObjectName(QStringLiteral("nightDot"));
        made.dot->setFixedSize(12, 12);
        line->addWidget(made.dot);
        made.name = new QLabel(made.row);
        made.name->setFont(AppTheme::text(11));
        made.name->setObjectName(QStringLiteral("nightName"));
        line->addWidget(made.name);
        made.meter = new SoundMeter(m_threshold, made.row);
        made.meter->setObjectName(QStringLiteral("nightMeter"));
        made.meter->setFixedSize(160, 8);
        line->addWidget(made.meter);
        line->addStretch(1);
        m_rows->addWidget(made.row);
        m_cameras.push_back(made);
    }
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const Row& row = m_cameras[i];
        setStyleState(row.dot, "connected", cameras[i].connected);
        row.dot->setAccessibleName(cameras[i].connected ? tr("Connected") : tr("Connection lost"));
        row.name->setText(cameras[i].name);
        row.meter->setLevel(cameras[i].level);
    }
}

void NightView::mousePressEvent(QMouseEvent*) {
    Q_EMIT wakeWanted();
}

bool NightView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // False lets the parent handle its own resize as usual.
    return false;
}

}  // namespace crivana::ui
