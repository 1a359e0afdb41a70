/*
 * Posts desktop notifications over the session bus without blocking. alertParent() sends one and
 * forgets it, while DesktopNotifier keeps a Note per key so that a later text replaces the earlier
 * one. Replacing needs the id that the server returns, so while a post is unanswered, show() and
 * withdraw() just record what is wanted and the reply handler in post() carries it out. Signals
 * from the server come back by id and are matched to a key.
 */
#include "ui/desktop_alert.h"

#include "platform/logging.h"

#include <QApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QWidget>

namespace crivana::ui {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kShowAction = QStringLiteral("show");

// The server checks the argument types: the urgency has to be a byte (2 is critical), and the last
// argument a signed integer, where -1 leaves the time on screen to the server.
QDBusMessage notifyCall(uint replacesId, const QString& title, const QString& body,
                        const QStringList& actions) {
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopFileName));
    notify << QStringLiteral("Crivana") << replacesId << QString::fromLatin1(kDesktopFileName) << title
           << body << actions << hints << int(-1);
    return notify;
}
}  // namespace

// No window counts as out of sight. A window merely covered by others does not.
bool outOfSight(const QWidget* window) {
    return !window || !window->isVisible() || window->isMinimized();
}

void alertParent(QWidget* window, const QString& title, const QString& body) {
    if (window)
        QApplication::alert(window);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Id 0 replaces nothing, so each call makes a new notification, and it has no buttons.
    bus.asyncCall(notifyCall(0, title, body, {}));  // no answer awaited: no service, no notification
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                  SLOT(onAction(uint, QString)));
    m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() {
    // A cry's notification outlives no monitor: its "Show" would raise nothing.
    for (const auto& [key, note] : m_notes)
        if (note.id != 0)
            close(note.id);
}

QDBusMessage DesktopNotifier::request(uint replacesId, const QString& title, const QString& body) {
    //: The button of a cry's desktop notification that brings the monitor forward.
    const QString show = tr("Show");
    // Actions go in pairs of key and label. "default" stands for a click on the notification
    // itself, and onAction() treats both keys alike.
    return notifyCall(replacesId, title, body, {QStringLiteral("default"), show, kShowAction, show});
}

std::optional<uint> DesktopNotifier::id(const QString& key) const {
    const auto it = m_notes.find(key);
    if (it == m_notes.end() || it->second.id == 0)
        return std::nullopt;
    return it->second.id;
}

void DesktopNotifier::show(const QString& key, const QString& title, const QString& body) {
    if (!m_bus.isConnected())
        return;
    Note& note = m_notes[key];
    // A repeat of the same text is dropped, so callers may call this on every update. After a
    // withdrawal that still waits for its reply, the same text does go on, and clearing
    // `withdrawn` revives the note.
    if (!note.withdrawn && note.posted == std::pair(title, body))
        return;  // says that already
    note.withdrawn = false;
    note.posted = {title, body};
    // Just the latest text is kept. If A is on its way and B and then C are shown, the reply to A
    // posts C in its place and B is not sent.
    if (note.waiting) {
        // Replacing needs the id of the one on its way: this goes once the server has answered.
        note.next = std::pair(title, body);
        return;
    }
    post(key, title, body);
}

void DesktopNotifier::post(const QString& key, const QString& title, const QString& body) {
    // The id is 0 on the first post and the server's own after that, which makes the next call an
    // update.
    Note& note = m_notes[key];
    note.waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request(note.id, title, body)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        const auto it = m_notes.find(key);
        if (it == m_notes.end())
            return;
        Note& note = it->second;
        // Cleared before the cases below, since post() sets it again for a queued text.
        note.waiting = false;
        // After a failure the note goes, along with any queued text, so the next show() starts
        // afresh.
        if (reply.isError()) {
            qCDebug(lcCrivana).noquote() << "Notification not shown: " + reply.error().message();
            m_notes.erase(it);
            return;
        }
        note.id = reply.value();
        // The withdrawal asked for while waiting happens now that there is an id to close.
        if (note.withdrawn) {
            close(note.id);
            m_notes.erase(it);
        } else if (note.next) {
            // Copied out before the reset, which destroys the stored pair.
            const auto [title, body] = *note.next;
            note.next.reset();
            post(key, title, body);
        }
    });
}

void DesktopNotifier::withdraw(const QString& key) {
    const auto it = m_notes.find(key);
    if (it == m_notes.end())
        return;
    // The entry has to stay until the reply comes, as the handler in post() looks it up to close
    // the notification.
    if (it->second.waiting) {
        it->second.withdrawn = true;
        it->second.next.reset();
        return;
    }
    if (it->second.id != 0)
        close(it->second.id);
    m_notes.erase(it);
}

void DesktopNotifier::withdrawAllBut(const QStringList& keys) {
    // The keys are collected first because withdraw() may erase from the map, which would break a
    // loop over it.
    QStringList gone;
    for (const auto& [key, note] : m_notes)
        if (!keys.contains(key))
            gone << key;
    for (const QString& key : gone)
        withdraw(key);
}

void DesktopNotifier::close(uint id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call);
}

void DesktopNotifier::onAction(uint id, const QString& action) {
    if (action != kShowAction && action != QLatin1String("default"))
        return;
    // The server's signals can concern other programs' notifications, so an unknown id is ignored.
    // The return right after the signal matters: a slot may change m_notes, and the loop must not
    // go on over it.
    for (const auto& [key, note] : m_notes)
        if (note.id == id && id != 0) {
            Q_EMIT showWanted(key);
            return;
        }
}

void DesktopNotifier::onClosed(uint id, uint) {
    // Closed by the parent or the server: the next one is posted anew.
    std::erase_if(m_notes,
                  [id](const auto& entry) { return entry.second.id == id && !entry.second.waiting; });
}

}  // namespace crivana::ui
