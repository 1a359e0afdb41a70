#pragma once

// What both command-line stations share: settings, the engine, JSON lines, stopping on a signal.

#include "models/baby_display_mode.h"
#include "models/json.h"
#include "models/monitor_status.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace crivana {
class WebRtcController;
}

namespace crivana::station {

/// Prints the session state a station shows whenever a part of it changed since the last look.
class SessionReporter {
public:
    struct Rising {
        bool cry = false;             // the cry alert rose with this look
        bool connectionLost = false;  // so did the connection-lost alarm
    };
    Rising look(const WebRtcController& controller);

private:
    std::optional<MonitorStatus> m_status;
    std::string m_path;
    std::optional<bool> m_cry, m_torch, m_front, m_lost;
    std::optional<BabyDisplayMode> m_mode;
};

/// Loads the settings (the given file, else the user's), sets up the program's services and the
/// media engine, and reads the stored preferences and night diary. `testSource` forces the
/// built-in test camera and microphone.
QCoro::Task<Result<void>> setUp(std::optional<QString> configFile, bool testSource, bool playSound);

/// One event as one JSON line on stdout.
void emit(const Json& event);

/// Calls `onStop` once, on the event loop, at the first SIGINT or SIGTERM.
void onTerminationSignal(std::function<void()> onStop);

/// The value after `option` in `arguments`, if present.
std::optional<QString> optionValue(const QStringList& arguments, const QString& option);

}  // namespace crivana::station
