#pragma once

#include <QImage>
#include <QWidget>

#include <mutex>

typedef struct _GstElement GstElement;
class QPushButton;
class QSlider;
class QTimer;

namespace crivana::ui {

/// A small window that plays one cry clip (GStreamer's playbin): the picture, play and pause, and
/// a slider to move through it.
class ClipPlayer : public QWidget {
    Q_OBJECT
public:
    ClipPlayer(const QString& path, const QString& title, QWidget* parent = nullptr);
    ~ClipPlayer() override;

    bool playing() const { return m_playing; }
    void setPlaying(bool playing);
    /// Moves to `ms` from the start.
    void seek(qint64 ms);
    qint64 positionMs() const;
    qint64 durationMs() const;
    QImage currentFrame() const;
    /// The clip could not be played (the file is gone or unreadable).
    bool failed() const { return m_failed; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    QRect pictureArea() const;

    GstElement* m_playbin = nullptr;
    QPushButton* m_play;
    QSlider* m_position;
    QTimer* m_tick;
    bool m_playing = false;
    bool m_dragging = false;
    bool m_failed = false;
    mutable std::mutex m_frameLock;
    QImage m_frame;  // the streaming thread writes it
};

}  // namespace crivana::ui
