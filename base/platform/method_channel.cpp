#include "platform/method_channel.h"

namespace crivana {

struct MethodChannel::State {
    QString name;
    Handler handler;
};

MethodChannel::MethodChannel(QString name) : m_state(std::make_shared<State>(State{std::move(name), {}})) {}

const QString& MethodChannel::name() const {
    return m_state->name;
}

void MethodChannel::setHandler(Handler handler) const {
    m_state->handler = std::move(handler);
}

QCoro::Task<Result<QVariant>> MethodChannel::invokeMethod(QString method, QVariantMap arguments) const {
    const Handler handler = m_state->handler;  // a copy: the handler may replace itself
    if (!handler)
        co_return notImplemented(method);
    co_return co_await handler(method, arguments);
}

Error MethodChannel::error(const QString& code, const QString& message) {
    return Error::of(ChannelErrorCode::failed, "PlatformException(" + code.toStdString() + ", " +
                                                   message.toStdString() + ", null, null)");
}

Error MethodChannel::notImplemented(const QString& method) const {
    return Error::of(ChannelErrorCode::notImplemented,
                     "MissingPluginException(No implementation found for method " + method.toStdString() +
                         " on channel " + name().toStdString() + ")");
}

bool MethodChannel::isNotImplemented(const Error& error) {
    return error.is(ChannelErrorCode::notImplemented);
}

}  // namespace crivana
