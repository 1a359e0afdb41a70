#pragma once

// What every screen of the desktop stations is given.

#include "platform/clock.h"
#include "providers/session_provider.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace crivana {
class ClipLibrary;
class LevelHistory;
class ParentSessionFlow;
class PairingWindow;
class RememberedStations;
class SettingsService;
class StationIdentity;
class SleepTimelineService;
}  // namespace crivana

namespace crivana::ui {

class Navigator;
class SoundOutput;

/// Asks the parent for a folder, starting in `start`; none when cancelled.
using FolderPicker =
    std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, std::optional<QString> start)>;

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
    /// The parent station's flows (pairing, hang-up, recordings on this computer, the diary's
    /// levels); none: each screen makes its own, which keeps no levels.
    std::shared_ptr<ParentSessionFlow> flow;
    /// Where recordings on this computer go; default the desktop's folder dialog.
    FolderPicker pickFolder;
    /// This station's key, and the stations it paired with (a baby station's parents, a parent's
    /// baby stations); none where a screen has no use for them.
    const StationIdentity* identity = nullptr;
    RememberedStations* remembered = nullptr;
    /// A baby station's pairing window ("Add a parent" opens it).
    PairingWindow* pairingWindow = nullptr;
    /// What the screens' own timers and "now" go by (how old a picture is, the cries kept);
    /// default the system's.
    Clock* clock = nullptr;
    /// Where desktop notifications go; none: the session bus.
    std::optional<QDBusConnection> notificationBus;
    /// Whether the alarm can be heard here; none where nobody asks (taken as there).
    SoundOutput* soundOutput = nullptr;
    /// The cries' clips, shown in the diary; none where no clips are made.
    ClipLibrary* clips = nullptr;
};

/// The screens' flow object, made on first use when none was given.
ParentSessionFlow& parentFlow(Screens& screens);

}  // namespace crivana::ui
