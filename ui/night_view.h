#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace crivana::ui {

class SoundMeter;

/// The dark screen of the night: black, with the time and, per camera, whether its link holds and
/// its sound meter. A click on it wakes the screen.
class NightView : public QWidget {
    Q_OBJECT
public:
    struct Camera {
        QString name;
        bool connected = false;
        double level = 0;
    };
    NightView(double cryThreshold, QWidget* over);
    /// What each camera shows now; rows come and go with the cameras.
    void setCameras(const std::vector<Camera>& cameras);

Q_SIGNALS:
    void wakeWanted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QWidget* row;
        QLabel* dot;
        QLabel* name;
        SoundMeter* meter;
    };
    double m_threshold;
    QLabel* m_time;
    QVBoxLayout* m_rows;
    std::vector<Row> m_cameras;
};

}  // namespace crivana::ui
