#pragma once

// The baby station's own screen: the local camera, the room PIN for the parents, how many watch,
// whether loud sound is heard; dark and night-light overlays; an immersive layout in full screen.

#include "ui/screens.h"

#include <QWidget>

class QBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;

namespace crivana::ui {

class ConnectionStatusChip;
class RecordingBadge;
class VideoView;

class BabyStationScreen : public QWidget {
    Q_OBJECT
public:
    explicit BabyStationScreen(Screens screens, QWidget* parent = nullptr);

    /// "portrait", "wide", "immersive", "black" or "nightLight": what shows now.
    QString layoutName() const;
    QString pinText() const;
    void setImmersive(bool on);
    void copyPin();
    void openScreenModes();
    void hangUp();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each shows one part of the station's session, when that part changed.
    void showStation();
    void showStatus();
    void showRecording();
    void showCry();
    void showLayout();

    Screens m_screens;
    bool m_immersive = false;
    QStackedLayout* m_pages;
    QWidget* m_normal;
    QWidget* m_full;
    QWidget* m_overlay;
    QLabel* m_overlayCaption;
    QToolButton* m_showCamera;
    VideoView* m_video;
    VideoView* m_fullVideo;
    ConnectionStatusChip* m_chip;
    ConnectionStatusChip* m_fullChip;
    // This station records itself (for its own user or a parent): shown in both layouts.
    RecordingBadge* m_badge;
    RecordingBadge* m_fullBadge;
    QLabel* m_parents;
    QLabel* m_fullParents;
    QLabel* m_pin;
    QLabel* m_fullPin;
    QLabel* m_sound;
    QWidget* m_card;
    QBoxLayout* m_cardLayout;
};

}  // namespace crivana::ui
