#pragma once

#include <QCoroTask>

namespace crivana {

/// The device's torch through the operating system; the desktop host has none.
class SystemTorch {
public:
    static constexpr const char* kChannel = "app.crivana/torch";
    /// True exactly when the native side switched it; every failure is false plus one log line.
    static QCoro::Task<bool> setEnabled(bool enabled);
};

}  // namespace crivana
