#pragma once

#include <QLocalServer>
#include <QString>

#include <functional>

namespace crivana::ui {

/// One parent station per user and settings folder: a second start asks the first to show its
/// window and ends.
class SingleInstance {
public:
    /// `key` tells apart users and settings folders that may run side by side.
    explicit SingleInstance(const QString& key);
    /// Whether one is running; it was asked to show itself.
    bool askRunning() const;
    /// From now on a later start runs `show`. False when nothing can listen (it then runs alone).
    bool listen(std::function<void()> show);

private:
    QString m_name;
    QLocalServer m_server;
};

}  // namespace crivana::ui
