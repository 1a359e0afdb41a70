#pragma once

#include "platform/result.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace crivana {

/// The channel between the recording service and the host's movie writer.
inline constexpr char desktopRecorderChannel[] = "org.crivana.app/desktop_recorder";

/// Why a channel call failed; `Error::code` of its replies holds one of these.
enum class ChannelErrorCode { none, notImplemented, failed };

/// A named in-process channel to native code: a host registers a handler, callers invoke methods
/// by name with a map of arguments. With no handler the call fails as not implemented.
class MethodChannel {
public:
    using Handler = std::function<QCoro::Task<Result<QVariant>>(QString method, QVariantMap arguments)>;

    explicit MethodChannel(QString name) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }

    /// Replaces the channel's handler for every MethodChannel of this name; an empty one removes it.
    void setHandler(Handler handler) const;
    QCoro::Task<Result<QVariant>> invokeMethod(QString method, QVariantMap arguments = {}) const;

    /// A handler's error reply (`failed`): the caller's failure text carries both.
    static Error error(const QString& code, const QString& message);
    /// The reply of a channel without a handler, or of a method the handler does not know.
    Error notImplemented(const QString& method) const;
    static bool isNotImplemented(const Error& error);

private:
    QString m_name;
};

}  // namespace crivana
