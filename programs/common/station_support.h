#pragma once

// What the programs share: the engine's options, JSON lines, the command line, stopping on a signal.

#include "gst/gst_engine.h"
#include "models/baby_display_mode.h"
#include "models/monitor_status.h"
#include "platform/json.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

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
    std::optional<std::tuple<bool, RecordingSink, std::optional<Error>>> m_recording;
    std::optional<ParentTrust::State> m_trust;
    std::optional<QDateTime> m_strangerTry;
    std::optional<std::vector<std::string>> m_watchers;
    int m_refused = 0, m_admissions = 0;
    std::size_t m_requests = 0;
};

/// The name of a parent's trust state in the programs' events ("verified", "refused", …).
const char* trustStateName(ParentTrust::State state);

/// Few malloc arenas: the picture-sized buffers of recording and streaming pass through many
/// short-lived threads, and an arena per thread keeps tens of megabytes each (measured: without this a
/// parent recording in 20 s files grew 118 -> 212 MB in three minutes; with it, 105 -> 130 MB and level).
void limitMallocArenas();

/// The engine's options from the settings supplied with the program.
engine::EngineOptions engineOptions(const StationConfig& config);

/// One event as one JSON line on stdout.
void emit(const Json& event);

/// Calls `onStop` once, on the event loop, at the first SIGINT or SIGTERM.
void onTerminationSignal(std::function<void()> onStop);

/// Calls `onPair` on the event loop at each SIGUSR1.
void onPairingSignal(std::function<void()> onPair);

/// The value after `option` in `arguments`, if present.
std::optional<QString> optionValue(const QStringList& arguments, const QString& option);

/// What is wrong with the options the programs share (each --pin six digits, --locale en or sk, every
/// number in its range, --quality a name, the options that take a value or a command given one), if
/// anything. The program prints it with its usage and exits with 2.
std::optional<std::string> checkSharedOptions(const QStringList& arguments);

/// Diagnostic lines go out under the program's own name ("crivana-watch: ...").
void logAs(const char* program);

}  // namespace crivana::station
