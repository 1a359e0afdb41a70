/*
 * Asks the native side over a method channel to switch the torch and turns its answer, or the lack
 * of one, into a bool.
 */
#include "services/device/system_torch.h"

#include "platform/logging.h"
#include "platform/method_channel.h"

namespace crivana {

QCoro::Task<bool> SystemTorch::setEnabled(bool enabled) {
    const MethodChannel channel(QString::fromLatin1(kChannel));
    QVariantMap arguments;
    arguments.insert(QStringLiteral("enabled"), enabled);
    const QString method = QStringLiteral("setTorch");
    auto answer = co_await channel.invokeMethod(method, arguments);
    if (!answer) {
        qCDebug(lcCrivana).noquote() << QString::fromStdString("SystemTorch failed: " +
                                                               answer.error().message);
        co_return false;
    }
    // The type is checked first because toBool() would also turn a number or a text into true.
    co_return answer->typeId() == QMetaType::Bool && answer->toBool();
}

}  // namespace crivana
