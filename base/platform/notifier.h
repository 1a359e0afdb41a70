#pragma once

#include <QObject>

namespace crivana {

/// What an observable object says when any part of its state changed, synchronously and in the
/// order of connection. Connect to `changed` with the receiver as the context object, so the
/// subscription ends when the receiver goes (a closed screen), or when the object itself goes.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

}  // namespace crivana
