#pragma once

#include "engine.h"
#include "models/baby_display_mode.h"
#include "models/device_role.h"
#include "models/monitor_status.h"
#include "models/recording_error.h"
#include "models/recording_quality.h"
#include "models/recording_sink.h"
#include "models/signaling_message.h"
#include "models/video_quality.h"
#include "platform/clock.h"
#include "platform/method_channel.h"
#include "platform/notifier.h"
#include "platform/observable.h"
#include "platform/result.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/recording_slot.h"
#include "services/signaling/signaling_service.h"
#include "services/trust/baby_trust.h"
#include "services/trust/parent_trust.h"
#include "services/webrtc/baby_controls.h"
#include "services/webrtc/baby_recording.h"
#include "services/webrtc/connection_watch.h"
#include "services/webrtc/cry_alerts.h"
#include "services/webrtc/cry_detection.h"
#include "services/webrtc/cry_reports.h"
#include "services/webrtc/link_supervision.h"
#include "services/webrtc/network_path.h"
#include "services/webrtc/parent_recording.h"
#include "services/webrtc/peer_table.h"
#include "services/webrtc/received_sound.h"
#include "services/webrtc/recording_state.h"
#include "services/webrtc/session_port.h"
#include "services/webrtc/session_status.h"
#include "services/webrtc/talk_back.h"

#include <QCoroTask>
#include <QDateTime>

#include <array>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crivana {

class Completion;
class LocalRecordingService;
class PairingWindow;
class ParentLocalRecordingService;
class RememberedStations;
class StationIdentity;
struct PictureSource;
class SettingsService;
class SleepTimelineService;

/// What a controller talks to, built once by the program's start-up and handed in. The engine,
/// the settings and the timeline are required; they must outlive the controllers.
struct SessionServices {
    std::shared_ptr<engine::WebRtcEngine> engine;
    SettingsService* settings = nullptr;
    SleepTimelineService* timeline = nullptr;
    Clock* clock = nullptr;                     // default: the system clock
    std::optional<SignalingEndpoint> endpoint;  // default: from the station settings
    /// The operating system's torch; default SystemTorch::setEnabled.
    std::function<QCoro::Task<bool>(bool)> systemTorch;
    /// The movie writer that records a camera on this computer; default none (such a recording
    /// fails as having no writer).
    MethodChannel recorder{QString::fromLatin1(desktopRecorderChannel)};
    /// A baby station's recorder of its own camera; none on a station that cannot record.
    LocalRecordingService::Backend ownRecording;
    /// Shows a saved recording in the file manager; default the desktop's.
    std::function<void(const QString& path, bool isFile)> reveal;
    /// A parent station that can talk back opens its microphone (muted until the talk button); one
    /// that cannot (a headless watcher) never touches it.
    bool talkBack = true;

    /// This station's key; default a key of the session's own, kept nowhere.
    const StationIdentity* identity = nullptr;
    /// The stations this one paired with (a baby station's parents, a parent's baby stations);
    /// default none, kept nowhere.
    RememberedStations* remembered = nullptr;
    /// Baby station: while open it admits parents it does not know; default one of the session's
    /// own, open for `pairingWindowLength` from the start of the session.
    PairingWindow* pairingWindow = nullptr;
    Millis pairingWindowLength{180'000};
    /// Baby station: new parents inside the window are admitted without asking its user.
    bool autoApprove = true;
    /// How this station introduces itself to the other.
    std::string stationName;
    /// The networks this station is on, for checking a peer's candidates; default this machine's.
    std::function<LocalNetworks()> localNetworks;
};

/// One station's side of one monitoring session: the room, a connection per remote station,
/// the reaction to every signaling message, and the state the screens show.
class WebRtcController : public std::enable_shared_from_this<WebRtcController>, private SessionPort {
public:
    static std::shared_ptr<WebRtcController> create(DeviceRole role,
                                                    std::optional<std::string> displayName = {},
                                                    SessionServices services = {});
    ~WebRtcController() override;
    WebRtcController(const WebRtcController&) = delete;
    WebRtcController& operator=(const WebRtcController&) = delete;

    // Session (construction, start, hang-up).
    QCoro::Task<Result<void>> startSession(std::optional<std::string> existingPin = std::nullopt);
    QCoro::Task<> hangUp();
    void dispose();

    // Controls of the baby station.
    QCoro::Task<Result<void>> setTorch(bool on) { return m_controls->setTorch(on); }
    /// On the baby station, `broadcast` also reports the mode now in force to every parent.
    QCoro::Task<Result<void>> setDisplayMode(BabyDisplayMode mode, bool broadcast = true) {
        return m_controls->setDisplayMode(mode, broadcast);
    }
    QCoro::Task<Result<void>> switchCamera() { return m_controls->switchCamera(); }
    QCoro::Task<> setPushToTalk(bool enabled);
    QCoro::Task<> warmDesktopParentMic();
    /// Parent station: true once its baby station is in the room (the server announced it), false
    /// when `within` went by first.
    QCoro::Task<bool> babyStationAnswers(Millis within);
    /// Ends that wait now, or before it begins, as if the time had gone by (the parent left).
    void stopWaitingForBabyStation();

    // Recording (both roles). True when the request was carried out or sent; false with the reason
    // in recordingError().
    QCoro::Task<bool> setRecording(bool active, std::optional<QString> outputDirectory = std::nullopt,
                                   RecordingQuality quality = RecordingQuality::medium,
                                   RecordingSink sink = RecordingSink::baby);
    Millis recordingElapsed() const;
    void clearRecordingError();
    QCoro::Task<Result<void>> revealLocalRecordingsFolder();
    std::optional<QString> loadRememberedRecordingsDirectory() const;
    ParentLocalRecordingService& parentLocalRecording() { return *m_parentLocalRecording; }

    // Queries.
    int connectedParents() const;
    bool canControlBabyStation() const override;
    const std::vector<std::shared_ptr<PeerLink>>& peers() const { return m_peers.links(); }
    std::shared_ptr<PeerLink> peer(const std::string& peerId) const { return m_peers.find(peerId); }
    SignalingService& signaling() { return *m_signaling; }

    /// Says `changed()` after every change of the state below (connect with a context object).
    Notifier* notifier() const { return m_notifier.get(); }
    /// Says `changed()` after a change of what the recording queries below read (and of what can be
    /// recorded: a picture came), and once a second while a recording runs.
    Notifier* recordingNotifier() const { return m_recordingNotifier.get(); }

    // Session state, as the screens read it; it changes only through the operations above and
    // what the remote stations say.
    const DeviceRole role;
    const std::optional<std::string> displayName;
    const engine::RendererPtr& localRenderer() const { return m_localRenderer; }
    const engine::RendererPtr& remoteRenderer() const { return m_remoteRenderer; }
    const std::optional<std::string>& babyPeerId() const override { return m_peers.babyPeerId(); }
    /// Parent station: its baby station was in the room at some time of this session.
    bool babyStationHeard() const { return m_babyHeard; }
    /// Messages from the room waiting for the ones before them to be handled: at most
    /// `kInboxPerMember` from each member.
    std::size_t waitingSignals() const { return m_inbox.size(); }
    static constexpr std::size_t kInboxPerMember = 64;
    const std::optional<std::string>& pin() const { return m_pin; }
    MonitorStatus status() const { return m_status.status(); }
    const SessionStatus& sessionStatus() const { return m_status; }
    bool cryAlertActive() const { return m_cries->active(); }
    const CryAlerts& cryAlerts() const { return *m_cries; }
    /// Parent station: nothing (no picture, no sound) has come from the baby station, or there has
    /// been no connection, for the "[alerts] connection_lost_after" seconds.
    bool connectionLost() const { return m_watch->lost(); }
    ConnectionWatch& connectionWatch() const { return *m_watch; }
    /// What this parent station hears of the camera (its level, and how it plays); on a baby station,
    /// what it hears of its parents' talk-back.
    ReceivedSound& sound() const { return *m_sound; }
    BabyDisplayMode displayMode() const { return m_controls->displayMode(); }
    bool torchOn() const { return m_controls->torchOn(); }
    bool frontCamera() const { return m_controls->frontCamera(); }
    const BabyControls& babyControls() const { return *m_controls; }
    /// The controls themselves: a parent's requests and the baby station's own changes.
    BabyControls& babyControls() { return *m_controls; }
    /// Baby station: whom it admits, who asks, who watches; none on a parent.
    BabyTrust* babyTrust() const { return m_babyTrust.get(); }
    /// Parent station: whether its baby station is the one it paired with; none on a baby station.
    ParentTrust* parentTrust() const { return m_parentTrust.get(); }
    bool pushToTalkActive() const { return m_talkBack->active(); }
    TalkBack& talkBack() const { return *m_talkBack; }
    /// A recording of this camera runs: written here, or on another device and shown here.
    bool recording() const;
    /// The recording that runs is written by this station (and only then stoppable here).
    bool recordingHere() const;
    /// This station's recording waits for the picture to come back (its link was lost).
    bool recordingWaitsForPicture() const;
    RecordingQuality recordingQuality() const { return m_recordingState.quality(); }
    /// Parent station: where its baby station keeps the recordings it makes itself, as it said.
    const std::optional<std::string>& babyRecordingsFolder() const;
    RecordingSink recordingSink() const;
    std::optional<QDateTime> recordingStartedAt() const;
    const std::optional<Error>& recordingError() const { return m_recordingState.error(); }
    const std::string& iceConnectionType() const { return m_path->label(); }
    const NetworkPath& networkPath() const { return *m_path; }

    // Entry points kept open for the tests and the stations.
    QCoro::Task<> onSignal(SignalingMessage message);
    static std::string generatePin();
    ReconnectionManager& reconnection() { return m_supervision->reconnection(); }
    bool iceConnectTimerPending() const { return m_supervision->connectTimeoutPending(); }

private:
    WebRtcController(DeviceRole role, std::optional<std::string> displayName, SessionServices services);
    void construct();
    void notify() {
        // The links change in many places, each of which says so here.
        m_status.setLinked(m_peers.connected());
        Q_EMIT m_notifier->changed();
    }
    void notifyRecording() {
        Q_EMIT m_recordingNotifier->changed();
        notify();
    }
    // The port its features reach it through.
    void detach(QCoro::Task<> task) override;
    DeviceRole stationRole() const override { return role; }
    QCoro::Task<Result<void>> tell(PeerSignalType type, std::optional<std::string> toPeerId,
                                   std::optional<Json> payload) override;
    const std::optional<std::string>& room() const override { return m_pin; }
    bool live() const override { return !m_disposed; }
    engine::TrackPtr camera() const override;
    engine::TrackPtr microphone() const override;
    engine::PeerConnectionPtr connectedConnection() const override;
    engine::PeerConnectionPtr babyConnection() const override;
    const std::string& ownPeerId() const override;
    engine::StreamPtr localStream() const override { return m_localStream; }
    void recordingChanged() override { notifyRecording(); }
    void changed() override { notify(); }
    /// Where a message type goes: the feature of this role that its row names, if any.
    SessionFeature* featureFor(PeerSignalType type) const;
    SignalingMessage message(PeerSignalType type, std::optional<std::string> toPeerId = std::nullopt,
                             std::optional<Json> payload = std::nullopt) const;
    QCoro::Task<Result<void>> send(SignalingMessage message);
    QCoro::Task<Result<void>> dispatch(const SignalingMessage& message);
    /// Handles queued messages one at a time, in arrival order.
    QCoro::Task<> drainSignals();
    QCoro::Task<> handleThenFinish(SignalingMessage message, std::shared_ptr<Completion> handled);
    bool linkUp() const override { return m_peers.linkUp(); }
    /// The status that the connections show, after a lost link or a failed message.
    void statusFromLinks();
    /// The link is down; the first working link to go down marks when the loss began.
    void linkLost(PeerLink& record);

    // Peer table.
    QCoro::Task<Result<std::shared_ptr<PeerLink>>> ensurePeer(std::string peerId);
    QCoro::Task<> disposePeer(std::string peerId);
    QCoro::Task<> closeAllPeers();
    void onIceState(const std::string& peerId, engine::IceConnectionState state);
    void onTrack(const engine::RtpReceiver& receiver);
    std::optional<std::string> resolveBabyPeerId() { return m_peers.resolveBabyPeerId(); }

    // Negotiation.
    QCoro::Task<Result<void>> ensureLocalMedia();
    /// An offer to `peerId` on its connection, made if there is none; with `restartOf`, an ICE
    /// restart of that connection, and nothing if it was replaced meanwhile.
    QCoro::Task<Result<void>> createAndSendOffer(std::string peerId,
                                                 std::shared_ptr<PeerLink> restartOf = nullptr);
    QCoro::Task<Result<void>> offerOn(std::shared_ptr<PeerLink> record, bool iceRestart);
    /// The server's announcement of `peerId` waits in the inbox: a new connection to it follows.
    bool announcedAnew(const std::string& peerId) const;
    QCoro::Task<Result<void>> handleOffer(SignalingMessage message);
    QCoro::Task<Result<void>> handleAnswer(SignalingMessage message);
    QCoro::Task<Result<void>> handleRemoteIce(SignalingMessage message);
    QCoro::Task<> flushPendingIce(std::shared_ptr<PeerLink> record);
    QCoro::Task<Result<void>> addLocalTracks(std::shared_ptr<PeerLink> record);
    QCoro::Task<Result<void>> publishDescription(std::shared_ptr<PeerLink> record,
                                                 engine::SessionDescription description, PeerSignalType type,
                                                 std::string toPeerId);
    void onLocalCandidate(const std::string& peerId, const engine::IceCandidate& candidate);
    void sendCandidate(SignalingMessage out);
    /// Why this remote candidate is not used, if it is not; it counts against its connection's allowance.
    std::optional<std::string> refusal(PeerLink& record, const engine::IceCandidate& candidate);
    /// The remote description with the candidates in it this station does not use left out.
    void checkCandidatesIn(PeerLink& record, engine::SessionDescription& description);
    const LocalNetworks& localNetworks();

    // Supervision.
    void onConnectionLost(bool lost);
    /// Parent: its recovery of a lost link is a new join of the room (both sides then start a new
    /// connection), once the baby station's own repair had its time.
    QCoro::Task<Result<void>> rejoinRoom();
    /// Baby station: an ICE restart of each lost link whose last offer was answered.
    QCoro::Task<Result<void>> restartLostLinks();

    // Quality.
    QCoro::Task<> applyVideoEncoding(std::string peerId);
    VideoQuality effectiveQualityForPeer(const PeerLink& peer) const;
    QCoro::Task<Result<void>> sendQualityPreference();
    QCoro::Task<> handleQualitySettingChanged();

    // Trust.
    void constructTrust();
    /// Messages a parent takes only from its baby station, and a baby station only from parents it
    /// admitted; false for one to drop.
    bool heardFrom(const SignalingMessage& message) const;
    QCoro::Task<> offerToAdmitted(std::string peerId);
    void trustNote(const std::string& what, const std::string& name);
    void onParentTrust(ParentTrust::State state);
    void babyStationAnnounced();

    // Talk-back.
    /// The baby station's link, else the first one with a connection.
    std::shared_ptr<PeerLink> talkBackRecord();
    QCoro::Task<Result<void>> offerMicrophone(engine::SessionDescription offer);

    engine::RendererPtr m_localRenderer;
    engine::RendererPtr m_remoteRenderer;
    std::optional<std::string> m_pin;
    SessionStatus m_status;

    std::unique_ptr<Notifier> m_notifier = std::make_unique<Notifier>();
    std::unique_ptr<Notifier> m_recordingNotifier = std::make_unique<Notifier>();
    /// The context of the connections that end with the session: gone at `dispose`, so none of
    /// them reacts after it.
    std::unique_ptr<QObject> m_live = std::make_unique<QObject>();
    SessionServices m_services;
    Clock& m_clock;
    LocalNetworks m_localNetworks;
    /// Baby station: since when (ms since the epoch) each parent's link is down, for the cry it missed.
    std::map<std::string, std::int64_t> m_parentDownSince;
    /// Parent: when its working link was lost, and when the baby station's last offer came.
    std::optional<Millis> m_linkLostAt;
    std::optional<Millis> m_lastOfferAt;
    std::optional<Millis> m_localNetworksAt;
    std::unique_ptr<SignalingService> m_signaling;
    PeerTable m_peers;
    std::unique_ptr<LinkSupervision> m_supervision;
    std::unique_ptr<NetworkPath> m_path;
    std::unique_ptr<ConnectionWatch> m_watch;
    std::unique_ptr<ReceivedSound> m_sound;
    std::unique_ptr<BabyControls> m_controls;
    std::unique_ptr<CryAlerts> m_cries;
    std::unique_ptr<CryDetection> m_cryDetection;        // baby station
    std::unique_ptr<CryReports> m_cryReports;            // parent
    std::unique_ptr<BabyRecording> m_babyRecording;      // baby station
    std::unique_ptr<ParentRecording> m_parentRecording;  // parent
    /// By feature: the objects of this role that handle the message types the table gives them.
    std::array<SessionFeature*, detail::kEnumeratorCount<SignalFeature>> m_features{};
    std::unique_ptr<StationIdentity> m_ownIdentity;
    std::unique_ptr<RememberedStations> m_ownRemembered;
    std::unique_ptr<PairingWindow> m_ownWindow;
    std::unique_ptr<BabyTrust> m_babyTrust;
    std::unique_ptr<ParentTrust> m_parentTrust;
    std::deque<SignalingMessage> m_inbox;
    bool m_inboxFullTold = false;
    bool m_draining = false;
    engine::StreamPtr m_localStream;
    std::unique_ptr<TalkBack> m_talkBack;
    RecordingState m_recordingState{m_clock, [this] {
                                        if (!m_disposed)
                                            notifyRecording();
                                    }};
    std::shared_ptr<ParentLocalRecordingService> m_parentLocalRecording;

    Listeners<const SignalingMessage&>::Id m_signalListener = 0;
    bool m_disposed = false;
    bool m_hangingUp = false;  // from the start of a hang-up: nothing may reconnect
    // Parent: the diary's "connected" belongs to a baby station that was there, not to a PIN typed.
    bool m_babyHeard = false;
    bool m_stopWaiting = false;
};

}  // namespace crivana
