#pragma once

// What of the session's cameras a screen follows, and nothing more.

#include "providers/session_provider.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace crivana::ui {

/// Calls a screen's handlers when what they show changes on one of the session's cameras (the
/// station's own first, then the paired ones), bound anew whenever cameras come or go. Each
/// handler re-reads only its own part; nothing re-reads the whole session on every change.
class CameraSignals : public QObject {
    Q_OBJECT
public:
    enum class Aspect {
        status,     ///< where the session stands, its network path, how many stations are linked
        cry,        ///< a cry alert rose or ended
        lost,       ///< the link was lost or came back
        recording,  ///< what a recording shows, once a second while one runs
        controls,   ///< the baby station's torch, screen mode and camera
        talk,       ///< talking to the baby began or ended
        trust,      ///< who asks, who watches, a refused try; a parent's standing with its baby station
    };
    /// Every camera's, or only the first's (the one a screen's controls steer).
    enum class Scope { every, first };

    CameraSignals(std::shared_ptr<SessionProvider> session, QObject* parent);

    /// `show` from now on, whenever one of `aspects` changes within `scope`.
    void on(std::initializer_list<Aspect> aspects, std::function<void()> show, Scope scope = Scope::every);

Q_SIGNALS:
    /// A camera came or went; the handlers are bound to the cameras now.
    void camerasChanged();

private:
    struct Handler {
        std::vector<Aspect> aspects;
        std::function<void()> show;
        Scope scope;
    };
    void bind();
    void bind(const Handler& handler);

    std::shared_ptr<SessionProvider> m_session;
    std::vector<Handler> m_handlers;
    QPointer<QObject> m_bound;  // the context of every connection to the cameras of now
};

}  // namespace crivana::ui
