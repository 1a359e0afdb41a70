#pragma once

// The small views the station screens are made of: a camera's live picture, the connection chip,
// the cry banner and the talk button. None owns session state: each shows what it is given.

#include "engine.h"
#include "models/device_role.h"
#include "models/monitor_status.h"
#include "ui/camera_state.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace crivana::ui {

/// A renderer's latest frame, fast scaling, repainted only when a new frame came: the whole picture
/// with bars where the shapes differ, or (fill) the view covered and the picture's edges cut off.
/// The placeholder text shows while no stream is attached.
class VideoView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { whole, fill };

    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    void setFit(Fit fit);
    Fit fit() const { return m_fit; }

    void setRenderer(engine::RendererPtr renderer);
    const engine::RendererPtr& renderer() const { return m_renderer; }
    void setMirror(bool mirror);
    void setPlaceholder(const QString& text);
    const QString& placeholder() const { return m_placeholder; }
    /// Frames painted since the view was made.
    std::uint64_t paintedFrames() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void detach();

    engine::RendererPtr m_renderer;
    std::uint64_t m_listener = 0;
    bool m_mirror = false;
    Fit m_fit = Fit::whole;
    QString m_placeholder;
    std::uint64_t m_painted = 0;
};

/// The sound's level as a bar: quiet at the left, loud at the right on a decibel scale, the cry
/// threshold marked, red past it.
class SoundMeter : public QWidget {
    Q_OBJECT
public:
    explicit SoundMeter(double threshold, QWidget* parent = nullptr);
    /// A linear level, 0..1; repaints only when the bar moves.
    void setLevel(double level);
    double level() const { return m_level; }
    /// Where a linear level sits along the bar, 0..1 (-60 dB and below at 0).
    static double position(double level);
    QSize sizeHint() const override { return {160, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_threshold;
    double m_level = 0;
    int m_drawnAt = -1;
};

/// The chip's text for a state; "Connected - " and the path when it has one.
/// `viewer`: the station that shows the chip; a parent station waits for its baby station.
QString statusLabel(MonitorStatus status, const std::string& connectionType,
                    DeviceRole viewer = DeviceRole::baby);
QColor statusColor(MonitorStatus status);
/// The connection type without the dashes, arrows and spaces around it.
QString sanitizedType(const QString& connectionType);

class ConnectionStatusChip : public QLabel {
    Q_OBJECT
public:
    explicit ConnectionStatusChip(QWidget* parent = nullptr);
    void setState(MonitorStatus status, const std::string& connectionType,
                  DeviceRole viewer = DeviceRole::baby);
    /// Several cameras' states in one line (`summaryText`), in the colour of the worst.
    void setSummary(const QString& text, CameraState worst);
    /// On one line while it fits in `width`, else wrapped to as many lines as it needs within it.
    void fitWithin(int width);

private:
    void show(const QString& text, const char* styleName);

    std::optional<MonitorStatus> m_status;
    QString m_text;
};

/// The red strip that warns of a possible cry; dismissed, it stays away until the alert ends and
/// a new one starts. It places itself at the top centre of its parent.
class CryAlertBanner : public QWidget {
    Q_OBJECT
public:
    explicit CryAlertBanner(bool compact, QWidget* parent = nullptr);
    static QString text();
    /// Naming the crying cameras: "Nursery: possible cry - check on your baby".
    static QString text(const QStringList& names);
    void setAlert(bool visible);
    /// The cameras it names; none: the plain text.
    void setNames(const QStringList& names);
    QString shownText() const;
    bool dismissed() const { return m_dismissed; }
    /// Shown or on its way in.
    bool showing() const { return m_shown; }

Q_SIGNALS:
    /// The parent closed it.
    void closedByParent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dismiss();
    void animateTo(bool shown);
    void place(double progress);

    bool m_compact;
    QLabel* m_text;
    bool m_dismissed = false;
    bool m_lastVisible = false;
    bool m_shown = false;
    double m_progress = 0;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_animation;
};

/// The round talk button: talks while it is held down (mouse, touch or Space) and shows what it is
/// told (`setActive`); it never stays on by itself. While on it turns red with a white microphone.
class PttButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PttButton(QWidget* parent = nullptr);
    void setActive(bool active);
    bool active() const { return m_active; }
    /// The camera it talks to, for its name and what a screen reader says ("Talk to Nursery").
    void setTarget(const QString& name);
    QSize sizeHint() const override { return {56, 56}; }

Q_SIGNALS:
    /// True when pressed, false when let go (or the press is lost).
    void activeWanted(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    /// Space belongs to the window's talk key; held here it would talk twice.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void showNames();

    bool m_active = false;
    QString m_target;
    double m_blend = 0;  // 0 at rest, 1 active
    QVariantAnimation* m_animation;
};

}  // namespace crivana::ui
