/*
 * Keeps one cell of widgets per camera and writes each new snapshot of the cameras into them.
 * setCameras() is the way in: it rebuilds the cells only when the list of renderers differs, then
 * updates them by index, so m_cells, m_renderers and the caller's list share one order. layOut()
 * places the cells and the grip by hand and runs again on each resize. The mouse handlers turn a
 * drag into a window move, and a wish for the full window leaves as backWanted(), whose receiver
 * makes the switch. The geometry is read from the store on construction and written on hide.
 */
#include "ui/mini_monitor.h"
#include "ui/widget_helpers.h"

#include "ui/app_theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QSizeGrip>
#include <QWindow>

namespace crivana::ui {

namespace {
constexpr const char* kGeometryKey = "window/mini_geometry";
}

// QWidget gets no parent here, so whoever makes the window must also delete it. m_banner and
// m_grip have no initial value and must exist before place(), since a change of size leads to
// layOut(), which uses the grip.
MiniMonitor::MiniMonitor(double cryThreshold, QSettings* store, QWidget* keys)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_threshold(cryThreshold),
      m_store(store),
      m_keys(keys) {
    setObjectName(QStringLiteral("miniMonitor"));
    setWindowTitle(QStringLiteral("Crivana"));
    setAttribute(Qt::WA_StyledBackground);
    setToolTip(tr("Double-click for the full window (Ctrl+M)"));
    setMinimumSize(200, 113);
    m_banner = new CryAlertBanner(false, this);
    m_grip = new QSizeGrip(this);
    m_grip->setFixedSize(16, 16);
    place();
}

MiniMonitor::~MiniMonitor() = default;

// restoreGeometry() returns false for an empty or unreadable array, so a first run falls through
// to the default corner, as does a null store.
void MiniMonitor::place() {
    if (m_store && restoreGeometry(m_store->value(kGeometryKey).toByteArray()))
        return;
    // The bottom right corner of the screen, out of the way of most work.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size(360, 203);
    // On the 1280 by 800 fallback, right() is 1279 and bottom() is 799, so the window lands at x =
    // 895, y = 572.
    setGeometry(room.right() - size.width() - 24, room.bottom() - size.height() - 24, size.width(),
                size.height());
}

void MiniMonitor::remember() {
    if (m_store)
        m_store->setValue(kGeometryKey, saveGeometry());
}

void MiniMonitor::setCameras(const std::vector<Camera>& cameras) {
    std::vector<engine::RendererPtr> renderers;
    for (const auto& camera : cameras)
        renderers.push_back(camera.renderer);
    // Only the renderers decide, in number and order; a new name, level or link state keeps the
    // widgets and is written into them below.
    if (renderers != m_renderers) {
        // Deleting the cell widget deletes its children too, and VideoView's destructor takes its
        // listener off the renderer. The pointers in m_cells dangle from here until clear().
        for (const Cell& cell : m_cells)
            delete cell.cell;
        m_cells.clear();
        for (const auto& camera : cameras) {
            Cell made{new QWidget(this), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            made.cell->setAttribute(Qt::WA_TransparentForMouseEvents);
            made.video = new VideoView(made.cell);
            made.video->setObjectName(QStringLiteral("miniVideo"));
            made.video->setRenderer(camera.renderer);
            made.dot = new QLabel(made.cell);
            made.dot->setObjectName(QStringLiteral("miniDot"));
            made.dot->setFixedSize(10, 10);
            made.meter = new SoundMeter(m_threshold, made.cell);
            made.meter->setObjectName(QStringLiteral("miniMeter"));
            made.lost = new QLabel(tr("Connection lost"), made.cell);
            made.lost->setObjectName(QStringLiteral("miniLost"));
            made.lost->setFont(AppTheme::display(11));
            made.lost->setAlignment(Qt::AlignCenter);
            made.name = new QLabel(camera.name, made.cell);
            made.name->setObjectName(QStringLiteral("miniName"));
            made.name->setFont(AppTheme::text(10, QFont::Bold));
            made.frozen = new QLabel(stateLabel(CameraState::frozen, {}), made.cell);
            made.frozen->setObjectName(QStringLiteral("miniFrozen"));
            made.frozen->setFont(AppTheme::display(11));
            made.frozen->setAlignment(Qt::AlignCenter);
            // Hidden explicitly, or showing the cell below would bring it up as well.
            made.frozen->hide();
            // Qt does not show a child added to a window that is already visible.
            made.cell->show();
            m_cells.push_back(made);
        }
        m_renderers = std::move(renderers);
        layOut();
        // New widgets stack above their older siblings, so the banner and the grip must be lifted
        // over the cells again.
        m_banner->raise();
        m_grip->raise();
    }
    // The renderer lists are equal by now, so there is exactly one cell for each camera.
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const Cell& cell = m_cells[i];
        const Camera& camera = cameras[i];
        cell.video->setFit(camera.fit);
        // Restyled only when it changes: each restyle repaints the picture beneath.
        const bool connected = camera.connected && !camera.lost && !camera.frozen;
        setStyleState(cell.dot, "connected", connected);
        cell.dot->setToolTip(camera.name);
        cell.meter->setLevel(camera.level);
        cell.lost->setVisible(camera.lost);
        // Both notices sit in the middle of the cell; a lost link wins, so they never overlap.
        cell.frozen->setVisible(camera.frozen && !camera.lost);
        if (cell.name->text() != camera.name) {
            cell.name->setText(camera.name);
            layOut();
        }
    }
}

// The pointers hold only until setCameras() next rebuilds the cells.
std::vector<VideoView*> MiniMonitor::videos() const {
    std::vector<VideoView*> views;
    for (const Cell& cell : m_cells)
        views.push_back(cell.video);
    return views;
}

void MiniMonitor::setCrying(bool crying) {
    m_banner->setAlert(crying);
}

void MiniMonitor::layOut() {
    const int count = int(m_cells.size());
    for (int i = 0; i < count; ++i) {
        const Cell& cell = m_cells[std::size_t(i)];
        const int inner = width() - 2;
        // Each cell starts where the one before it ends, so rounding leaves no gap. At width 360
        // with three cameras, inner is 358 and the edges are 1, 120, 239 and 359: widths of 119,
        // 119 and 120.
        const int left = 1 + inner * i / count, right = 1 + inner * (i + 1) / count;
        cell.cell->setGeometry(left, 1, right - left, height() - 2);
        cell.video->setGeometry(cell.cell->rect());
        const int w = cell.cell->width(), h = cell.cell->height();
        cell.dot->move(10, h - 19);
        // A cell 119 wide gets a meter of 63; one 358 wide stops at 160.
        cell.meter->setGeometry(28, h - 19, std::clamp(w - 56, 40, 160), 10);
        cell.lost->adjustSize();
        cell.lost->move((w - cell.lost->width()) / 2, (h - cell.lost->height()) / 2);
        cell.frozen->adjustSize();
        cell.frozen->move((w - cell.frozen->width()) / 2, (h - cell.frozen->height()) / 2);
        // The name at the top left, cut to the cell.
        cell.name->setMaximumWidth(std::max(40, w - 16));
        cell.name->adjustSize();
        cell.name->move(8, 6);
    }
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    m_grip->raise();
}

void MiniMonitor::hideEvent(QHideEvent* event) {
    remember();
    QWidget::hideEvent(event);
}

void MiniMonitor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void MiniMonitor::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A move starts only once the pointer moves: a window manager that moves the window takes the
    // pointer, and a double-click would never arrive.
    m_pressedAt = event->globalPosition().toPoint();
    // The pointer's offset within the window, kept so that the window does not jump under it when
    // dragged by hand.
    m_dragFrom = *m_pressedAt - pos();
}

void MiniMonitor::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragFrom || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->globalPosition().toPoint();
    if (m_pressedAt) {
        if ((at - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared once the drag distance is passed, so later moves follow the pointer at once,
        // without the threshold.
        m_pressedAt.reset();
        // The window manager moves it where it can; by hand where it cannot.
        if (windowHandle() && windowHandle()->startSystemMove()) {
            // The window manager has the pointer now and the release may not arrive here, so the
            // drag is ended at once.
            m_dragFrom.reset();
            return;
        }
    }
    move(at - *m_dragFrom);
}

void MiniMonitor::mouseReleaseEvent(QMouseEvent*) {
    m_dragFrom.reset();
    m_pressedAt.reset();
}

void MiniMonitor::mouseDoubleClickEvent(QMouseEvent*) {
    Q_EMIT backWanted();
}

void MiniMonitor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT backWanted();
        return;
    }
    if (m_keys)
        QCoreApplication::sendEvent(m_keys, event);
}

// Releases are passed on too, so that a key held to act, like Space for talking, is also seen to
// end.
void MiniMonitor::keyReleaseEvent(QKeyEvent* event) {
    if (m_keys)
        QCoreApplication::sendEvent(m_keys, event);
}

void MiniMonitor::closeEvent(QCloseEvent* event) {
    // Closed by the window manager: the full window comes back; quitting is its business.
    event->ignore();
    Q_EMIT backWanted();
}

}  // namespace crivana::ui
