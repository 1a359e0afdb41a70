#pragma once

#include "ui/monitor_views.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QSettings;

namespace crivana::ui {

/// The small window that stays on top while the parent does something else: each camera's picture
/// with its link's dot and sound meter, the cry banner, and "Connection lost" over a lost picture.
/// Frameless: dragged by the picture, resized by its corner; it comes back where it was. A
/// double-click asks for the full window again; keys go to the window that would have had them.
class MiniMonitor : public QWidget {
    Q_OBJECT
public:
    struct Camera {
        engine::RendererPtr renderer;
        QString name;
        bool connected = false;
        bool lost = false;
        double level = 0;
        VideoView::Fit fit = VideoView::Fit::whole;
        bool frozen = false;  ///< the link is up but the picture stopped
    };
    /// `store` keeps where it was, each time it is hidden (may be null); `keys` gets the key presses
    /// it does not use.
    MiniMonitor(double cryThreshold, QSettings* store, QWidget* keys);
    ~MiniMonitor() override;

    /// What each camera shows now; pictures are made again only when the cameras change.
    void setCameras(const std::vector<Camera>& cameras);
    void setCrying(bool crying);
    CryAlertBanner* banner() const { return m_banner; }
    std::vector<VideoView*> videos() const;

Q_SIGNALS:
    void backWanted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Cell {
        QWidget* cell;
        VideoView* video;
        QLabel* dot;
        SoundMeter* meter;
        QLabel* lost;
        QLabel* name;
        QLabel* frozen;
    };
    void place();
    void layOut();
    void remember();

    double m_threshold;
    QSettings* m_store;
    QPointer<QWidget> m_keys;
    std::vector<Cell> m_cells;
    std::vector<engine::RendererPtr> m_renderers;
    CryAlertBanner* m_banner;
    QWidget* m_grip;
    std::optional<QPoint> m_dragFrom;
    std::optional<QPoint> m_pressedAt;  // a press that has not moved yet
};

}  // namespace crivana::ui
