#pragma once

#include "engine.h"
#include "platform/result.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace crivana {

/// A parent station's talk-back. Its microphone rides muted in the answer to the baby station, and
/// talking only unmutes it: the first words are not lost to a negotiation. Each camera mutes its
/// own microphone track, so talking to one camera never opens the others.
class TalkBack : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    struct Context {
        engine::WebRtcEngine& engine;
        /// The connection that carries the microphone: none while the session has none.
        std::function<engine::PeerConnectionPtr()> connection;
        /// Offers the microphone on that connection, when its answer could not carry it.
        std::function<QCoro::Task<Result<void>>(engine::SessionDescription offer)> sendOffer;
    };
    explicit TalkBack(Context context);
    ~TalkBack() override;

    /// The parent is talking: its microphone is open to the baby station.
    bool active() const { return m_active; }
    /// The last press of the talk button found no microphone to open (none, or busy).
    bool microphoneMissing() const { return m_microphoneMissing; }

    /// Opens the microphone muted ahead of the first connection.
    QCoro::Task<> warm();
    /// Puts the muted microphone into the answer this connection is about to give.
    QCoro::Task<bool> attach(engine::PeerConnectionPtr pc);
    /// The talk button. Says `activeChanged` with what came of it, also when that is no change.
    QCoro::Task<> set(bool on);
    /// The connections closed: the microphone is released and nothing is negotiated any more.
    void release();

Q_SIGNALS:
    void activeChanged(bool active);

private:
    QCoro::Task<Result<void>> ensureMuteMode();
    QCoro::Task<Result<engine::StreamPtr>> ensureStream();
    QCoro::Task<> setSending(engine::TrackPtr track, bool enabled);
    QCoro::Task<Result<void>> negotiate();
    void settle(bool active);

    Context m_context;
    engine::StreamPtr m_stream;
    bool m_negotiated = false;
    bool m_muteModeSet = false;
    bool m_active = false;
    bool m_microphoneMissing = false;
};

}  // namespace crivana
