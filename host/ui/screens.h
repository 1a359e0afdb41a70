#pragma once

// What every screen of the desktop stations is given.

#include "providers/session_provider.h"

#include <QString>

#include <functional>
#include <memory>

namespace crivana {
class LevelHistory;
class SettingsService;
class SleepTimelineService;
}  // namespace crivana

namespace crivana::ui {

class Navigator;

/// What every screen is given: the session, the stored settings, and where screens go.
struct Screens {
    std::shared_ptr<SessionProvider> session;
    SettingsService* settings = nullptr;
    Navigator* navigator = nullptr;
    QString siteUrl;
    SleepTimelineService* timeline = nullptr;
    /// How loud each camera was through the night (the parent station's window keeps it).
    LevelHistory* levels = nullptr;
    /// This program is a baby station (crivana-baby's window): pairing starts the station.
    bool babyStation = false;
    /// Stops a recording that this computer writes; the recorder fills it in.
    std::function<void(const SessionProvider::ControllerPtr&)> stopLocalRecording;
};

}  // namespace crivana::ui
