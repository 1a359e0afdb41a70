#pragma once

// What both command-line stations share: settings, the engine, JSON lines, stopping on a signal.

#include "models/json.h"
#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace crivana::station {

/// Loads the settings (the given file, else the user's), sets up the program's services and the
/// media engine. `testSource` forces the built-in test camera and microphone.
Result<void> setUp(const std::optional<QString>& configFile, bool testSource, bool playSound);

/// One event as one JSON line on stdout.
void emit(const Json& event);

/// Calls `onStop` once, on the event loop, at the first SIGINT or SIGTERM.
void onTerminationSignal(std::function<void()> onStop);

/// The value after `option` in `arguments`, if present.
std::optional<QString> optionValue(const QStringList& arguments, const QString& option);

}  // namespace crivana::station
