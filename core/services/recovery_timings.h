#pragma once

#include "platform/clock.h"

namespace crivana {

/// How long recovery waits for what, in one place: the links' supervision, the signaling client's
/// pauses and time-outs, the cry alerts' and recordings' retries. How long without pictures or
/// sound counts as a lost link is a station setting (`connectionLostAfterSeconds`).
struct RecoveryTimings {
    // ---- Links ----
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

    // ---- The signaling client ----
    /// A first check of the server is tried this many times: each waits for its answer longer
    /// (the first time-out, plus the step per attempt before) after a longer pause (the pause
    /// times the attempts before).
    int signalingCheckAttempts = 3;
    Millis signalingCheckTimeout{12'000};
    Millis signalingCheckTimeoutStep{6'000};
    Millis signalingCheckPause{500};
    /// A probe of whether the path to the server is back gets this long for its answer.
    Millis signalingProbeTimeout{2'000};
    /// A connection to the server that is not up by then is given up.
    Millis signalingConnectTimeout{8'000};
    /// A request without its answer by then is given up (a poll's hold is 20 s).
    Millis signalingPostTimeout{25'000};
    /// Short: the poll that goes through is what tells a station its network is back, and a lost
    /// link is repaired from then on.
    Millis signalingPollErrorPause{300};
    /// A message on a working path arrives in milliseconds; one out longer than this may sit on a
    /// connection that died while the network was away, waiting for its next retransmission.
    Millis signalingStalledAfter{1'000};
    /// How often a stalled request is looked at again.
    Millis signalingProbeEvery{250};
    /// How many times a stalled request is sent again on a fresh connection.
    int signalingMaxSentAgain = 2;

    // ---- Cry alerts ----
    /// A cry alert the room did not take is tried again this often, for this long.
    Millis cryAlertRetryPause{1'000};
    Millis cryAlertRetryFor{6'000};

    // ---- Recording ----
    /// A recording on this computer is started this many times, each after a longer pause (the
    /// pause times the attempts before).
    int recordingStartAttempts = 3;
    Millis recordingStartPause{200};
    /// A recording the baby station forgot is claimed again at most this often.
    Millis recordingClaimAtMostEvery{5'000};
    /// The first picture of a recording must come by then; it is looked for this often.
    Millis recordingFirstPictureWithin{8'000};
    Millis recordingFirstPictureLookEvery{120};
};

inline constexpr RecoveryTimings kRecoveryTimings{};

}  // namespace crivana
