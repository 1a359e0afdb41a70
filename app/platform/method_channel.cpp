/*
 * Passes method calls by channel name to handlers held in one process-wide map, so separate
 * MethodChannel objects with equal names reach the same handler, and failures come back as Error
 * values whose code tells a missing handler from a handler's own error.
 */
#include "platform/method_channel.h"

#include <map>

namespace crivana {

namespace {
std::map<QString, MethodChannel::Handler>& handlers() {
    // Built on first use, so a handler registered during static initialisation still finds the
    // map.
    static std::map<QString, MethodChannel::Handler> registry;
    return registry;
}
}  // namespace

void MethodChannel::setHandler(Handler handler) const {
    if (handler)
        handlers()[m_name] = std::move(handler);
    else
        handlers().erase(m_name);
}

QCoro::Task<Result<QVariant>> MethodChannel::invokeMethod(QString method, QVariantMap arguments) const {
    const auto found = handlers().find(m_name);
    if (found == handlers().end())
        co_return notImplemented(method);
    const Handler handler = found->second;  // a copy: the handler may replace itself
    co_return co_await handler(method, arguments);
}

Error MethodChannel::error(const QString& code, const QString& message) {
    return Error{"PlatformException(" + code.toStdString() + ", " + message.toStdString() + ", null, null)",
                 int(ChannelErrorCode::failed)};
}

Error MethodChannel::notImplemented(const QString& method) const {
    return Error{"MissingPluginException(No implementation found for method " + method.toStdString() +
                     " on channel " + m_name.toStdString() + ")",
                 int(ChannelErrorCode::notImplemented)};
}

// Compares the code, not the message, so the wording can change without breaking callers.
bool MethodChannel::isNotImplemented(const Error& error) {
    return error.code == int(ChannelErrorCode::notImplemented);
}

}  // namespace crivana
