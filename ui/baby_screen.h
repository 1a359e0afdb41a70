#pragma once

// The baby station's own screen: the local camera, the room PIN for the parents, how many watch and
// who, whether loud sound is heard, the parents that ask to watch; dark and night-light overlays; an
// immersive layout in full screen.

#include "ui/screens.h"

#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;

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
    /// Opens pairing for new parents for a while.
    void addParent();
    /// A new room: the parents it knows find it once they have the new PIN.
    void newPin();
    /// A parent's voice comes through now (or did within the last moment): the screen says so.
    bool parentTalking() const { return m_parentTalking; }
    /// The level (0..1) from which the parents' sound counts as a voice: a muted talk-back sends
    /// silence, an open one at least the room's hiss.
    static constexpr double kVoiceAt = 0.01;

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
    void showTrust();
    void showPairingWindow();
    void placeRequests();
    void showTalk();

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
    // Over the picture in both layouts while a parent talks.
    QLabel* m_talk;
    QLabel* m_fullTalk;
    bool m_parentTalking = false;
    std::int64_t m_voiceHeardAt = 0;
    QWidget* m_card;
    QBoxLayout* m_cardLayout;
    QPushButton* m_addParent;
    QPushButton* m_newPin;
    QLabel* m_pairingOpen;
    QTimer* m_countdown;
    QLabel* m_watching;
    QLabel* m_refusedTry;
    // The parents that ask to watch, over every layout: whoever looks at the station answers.
    QWidget* m_requests;
    QVBoxLayout* m_requestsLayout;
    std::vector<std::string> m_shownRequests;
};

}  // namespace crivana::ui
