/*
 * Works out whether the desktop wants high contrast from an environment variable and two settings
 * read over D-Bus. The constructor subscribes to changes and then asks for the present values.
 * Replies and later changes both end in take(), which decodes them with readValue() and signals
 * when the combined answer flips.
 */
#include "ui/contrast_preference.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace crivana::ui {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.a11y.interface");

// A portal's Read answers a variant in a variant (older portals) or the value itself.
QVariant unwrap(QVariant value) {
    // Peels until a plain value is left, so no wrapping, one layer or two all give the same
    // result.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
}  // namespace

ContrastPreference::ContrastPreference(QObject* parent) : QObject(parent) {
    // Read once, without a signal. With no session bus this is the whole answer.
    m_theme = qEnvironmentVariable("GTK_THEME").contains(QStringLiteral("HighContrast"), Qt::CaseInsensitive);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before asking, so a change made while the questions are under way is not missed.
    bus.connect(kService, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    ask(kAppearance, QStringLiteral("contrast"));
    ask(kGnome, QStringLiteral("high-contrast"));
}

std::optional<bool> ContrastPreference::readValue(const QString& space, const QString& key,
                                                  const QVariant& value) {
    const QVariant plain = unwrap(value);
    // Any number other than 1, or a value that is not a number, means no high contrast.
    if (space == kAppearance && key == QStringLiteral("contrast"))
        return plain.toUInt() == 1;
    if (space == kGnome && key == QStringLiteral("high-contrast"))
        return plain.toBool();
    // The portal announces changes of other settings too; those end here and take() drops them.
    return std::nullopt;
}

void ContrastPreference::ask(const QString& space, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kSettings, QStringLiteral("Read"));
    call << space << key;
    // The watcher is a child of this object, so no reply reaches the lambda after destruction. The
    // call gives up after 3 seconds.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, space, key](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<QVariant> reply = *done;
                if (!reply.isError())  // no portal, or a key it does not know: the usual look
                    take(space, key, reply.value());
            });
}

void ContrastPreference::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    take(space, key, value.variant());
}

void ContrastPreference::take(const QString& space, const QString& key, const QVariant& value) {
    const auto read = readValue(space, key, value);
    if (!read)
        return;
    // Compares the combined answer, not the single source: if GNOME already says high, the portal
    // turning high as well emits nothing.
    const bool before = high();
    (space == kAppearance ? m_portal : m_gnome) = *read;
    if (high() != before)
        Q_EMIT highChanged(high());
}

}  // namespace crivana::ui
