#pragma once

// Getting a parent's attention when the window is not in view: the window's urgency hint and a
// desktop notification (freedesktop Notifications on the session bus, when a service is there).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class QWidget;

namespace crivana::ui {

/// The installed desktop file's and icon's name: notifications and the window are known by it.
inline constexpr const char* kDesktopFileName = "org.crivana.Crivana";

/// Whether the window is out of the parent's sight: minimised or hidden.
bool outOfSight(const QWidget* window);
/// Marks the window urgent and posts a notification; nothing breaks without a notification service.
void alertParent(QWidget* window, const QString& title, const QString& body);

/// One desktop notification per key (a camera) that is updated in place (the server's replaces-id)
/// rather than stacked, with a "Show" action. Nothing breaks without a notification service.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopNotifier() override;

    /// Posts the key's notification, or updates the one it has.
    void show(const QString& key, const QString& title, const QString& body);
    /// Takes the key's notification away.
    void withdraw(const QString& key);
    /// Takes away every notification but those of `keys`.
    void withdrawAllBut(const QStringList& keys);
    /// The key has a notification (posted, or on its way).
    bool showing(const QString& key) const { return m_notes.count(key) > 0; }
    /// The server's id of the key's notification, once it answered.
    std::optional<uint> id(const QString& key) const;

    /// The Notify call for one notification: urgent, with the installed icon, replacing `replacesId`.
    static QDBusMessage request(uint replacesId, const QString& title, const QString& body);

Q_SIGNALS:
    /// The parent chose "Show" (or the notification itself) on the key's notification.
    void showWanted(const QString& key);

private Q_SLOTS:
    void onAction(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    struct Note {
        uint id = 0;
        bool waiting = false;                             // posted, its id not yet known
        std::optional<std::pair<QString, QString>> next;  // to post once the id is known
        bool withdrawn = false;
        std::pair<QString, QString> posted;  // what it says, or is about to
    };
    void post(const QString& key, const QString& title, const QString& body);
    void close(uint id);

    QDBusConnection m_bus;
    std::map<QString, Note> m_notes;
};

}  // namespace crivana::ui
