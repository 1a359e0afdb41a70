#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace crivana::ui {

/// Whether the desktop asks for high contrast. Qt 6.4 has no hint for it (QStyleHints learnt a
/// colour scheme in 6.5 and a contrast preference only in 6.10), so it asks the desktop portal:
/// "org.freedesktop.appearance" "contrast" (1 is high) and GNOME's
/// "org.gnome.desktop.a11y.interface" "high-contrast", and follows their changes. A desktop theme
/// whose name says HighContrast (GTK_THEME) counts too.
class ContrastPreference : public QObject {
    Q_OBJECT
public:
    explicit ContrastPreference(QObject* parent = nullptr);
    bool high() const { return m_portal.value_or(false) || m_gnome.value_or(false) || m_theme; }
    /// What a portal reply or change means, for a namespace and key it watches; none for others.
    static std::optional<bool> readValue(const QString& space, const QString& key, const QVariant& value);

Q_SIGNALS:
    void highChanged(bool high);

private Q_SLOTS:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void take(const QString& space, const QString& key, const QVariant& value);
    void ask(const QString& space, const QString& key);

    std::optional<bool> m_portal, m_gnome;
    bool m_theme = false;
};

}  // namespace crivana::ui
