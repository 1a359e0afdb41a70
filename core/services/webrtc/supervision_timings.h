#pragma once

#include "platform/clock.h"

namespace crivana {

/// How long connection supervision waits for what, in one place. How long without pictures or sound
/// counts as a lost link is a station setting (`connectionLostAfterSeconds`).
struct SupervisionTimings {
    /// A new connection that has not met by then is started again.
    Millis iceConnectTimeout{28'000};
    /// A link still silent this long after "disconnected" is lost; the engine says "failed" only
    /// after 30 s, a long time to show a frozen picture.
    Millis disconnectDebounce{4'000};
    /// How often a parent station looks whether pictures and sound still come.
    Millis connectionWatchEvery{1'000};
    /// Reconnection attempts wait twice as long each time, from the first pause up to the longest.
    Millis reconnectFirstPause{2'000};
    Millis reconnectLongestPause{20'000};
    /// A baby station restarts ICE on a lost link this often while its offers get through: the
    /// checks of a restart that met a dead network are not tried again, so the next restart is
    /// what notices the network is back.
    Millis restartEvery{1'000};
    /// A restart waits for the answer to the one before (an answer applied to a later offer than
    /// its own fails the checks), unless that answer is this late.
    Millis answerLateAfter{4'000};
    /// The checks of a new connection's answer run this long before a restart may replace them:
    /// where the network works they meet in well under a second.
    Millis newChecksFor{2'000};
    /// A parent whose working link was lost leaves its repair to the baby station (ICE restarts on
    /// the same connection, whose old path carries pictures the moment the network is back); it asks
    /// for a new connection only when no restart came for this long.
    Millis parentRejoinAfter{30'000};
    /// A message whose handling takes longer lets the messages behind it go ahead.
    Millis signalHandlingLimit{15'000};
};

inline constexpr SupervisionTimings kSupervisionTimings{};

}  // namespace crivana
