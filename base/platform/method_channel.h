#pragma once

#include "platform/result.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace crivana {

/// The channel between the recording service and the host's movie writer.
inline constexpr char desktopRecorderChannel[] = "org.crivana.app/desktop_recorder";

/// Why a channel call failed; `Error::code` of its replies holds one of these.
enum class ChannelErrorCode {
    none = 0,
    notImplemented = areaBase(ErrorArea::channel) + 1,
    failed,
};
constexpr ErrorArea errorArea(ChannelErrorCode) {
    return ErrorArea::channel;
}

/// An in-process channel to native code: a host sets a handler, callers invoke methods by name
/// with a map of arguments. With no handler the call fails as not implemented. Copies are the same
/// channel: the program makes one and hands it to both ends.
class MethodChannel {
public:
    using Handler = std::function<QCoro::Task<Result<QVariant>>(QString method, QVariantMap arguments)>;

    explicit MethodChannel(QString name);
    const QString& name() const;

    /// Replaces the channel's handler; an empty one removes it.
    void setHandler(Handler handler) const;
    QCoro::Task<Result<QVariant>> invokeMethod(QString method, QVariantMap arguments = {}) const;

    /// A handler's error reply (`failed`): the caller's failure text carries both.
    static Error error(const QString& code, const QString& message);
    /// The reply of a channel without a handler, or of a method the handler does not know.
    Error notImplemented(const QString& method) const;
    static bool isNotImplemented(const Error& error);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace crivana
