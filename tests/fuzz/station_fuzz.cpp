// Feeds a stream of hostile signaling messages to one station's controller, baby or parent, on the
// fake engine and a manual clock, through a scripted signaling server on loopback that hands them
// out in its poll answers: the controller must never crash, and what it holds after the stream
// stays within its bounds.
//
// An input is lines. The first names the station: 'b' a baby station, anything else a parent; after
// it 'c' keeps the pairing window closed, 'm' makes a baby station ask its user instead of admitting
// by itself, 'k' makes member 0 a station this one paired with. Every further line is one step:
//   m <type> <from> <payload>   a message from a member of the room, into the next poll answer
//   g <text>                    raw text in the next poll answer, as one element of its list
//   p                           the messages so far go out as one poll answer
//   c <ms>                      the clock moves on
//   i <from> <state>            the connection to <from> changes its ICE state
//   l <from> <candidate>        the connection to <from> gathers a local candidate
//   t <from> audio|video        the connection to <from> receives a track
//   f <from> <operation>        the next such operation of the engine fails
//   u <from> allow|deny         the baby station's user answers the member's request
//   r <count>                   the step before comes again, <count> times in all (a flood)
// <from> is a digit (one of four members of the other role), or 'n' a new member, 'x' nobody, 's'
// the controller itself; letters after it: 'b' or 'p' the role it claims, 'r' another room, 'e' no
// room. "$N" anywhere in a line is the number of its step. Whole text values of a payload stand for what only
// a real station could say: $KEY, $NONCE, $SECRET and $COMMIT of the member, $PEER its id, $SELF the
// controller's, and $SIG the member's signature over the nonce the controller last sent it and the
// certificate of its description.
//
// STATION_FUZZ_LOG=1 shows the controller's log; STATION_FUZZ_STATS=1 prints what each input left;
// STATION_FUZZ_SKIP names checks to leave out; STATION_FUZZ_PATIENT=1 waits longer for the network
// thread, to replay a finding on a busy machine.

#include "fake/fake_engine.h"
#include "platform/manual_clock.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "services/trust/trust_wire.h"
#include "services/webrtc/peer_table.h"
#include "services/webrtc/webrtc_controller.h"
#include "support/scripted_http_server.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace crivana;
using namespace std::chrono_literals;
using engine::IceConnectionState;
using engine::fake::FakeEngine;
using engine::fake::FakePeerConnection;
using engine::fake::FakeStream;
using engine::fake::FakeTrack;
using test::ScriptedHttpServer;

namespace {

constexpr int kMembers = 4;
constexpr std::size_t kMaxSteps = 256;
constexpr std::size_t kMaxBatch = 32;
constexpr std::size_t kMaxLine = 16 * 1024;
constexpr Millis kMaxAdvance{10 * 60'000};
constexpr const char* kRoom = "424242";

// A bound the stream broke: the input is a finding.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "station_fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds)
        broken(what);
}

void quietLog(QtMsgType, const QMessageLogContext&, const QString&) {}

// Made once: keys are slow to make.
struct Shared {
    QTemporaryDir dir;
    StationIdentity own = StationIdentity::ephemeral();
    std::vector<StationIdentity> members;
    QEventLoop loop;
    bool stats = qEnvironmentVariableIsSet("STATION_FUZZ_STATS");
    /// Checks left out, by name (STATION_FUZZ_SKIP=engine-candidates,remembered-keys): to look further
    /// while a finding is open.
    QStringList skipped = qEnvironmentVariable("STATION_FUZZ_SKIP").split(QLatin1Char(','));
    /// Waits ten times as long for the signaling client's thread: to replay an input on a busy machine.
    int patience = qEnvironmentVariableIsSet("STATION_FUZZ_PATIENT") ? 10 : 1;
};
Shared* shared = nullptr;

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The first word of `text`, which loses it.
std::string_view word(std::string_view& text) {
    text = trim(text);
    const auto end = std::min(text.find(' '), text.size());
    const std::string_view first = text.substr(0, end);
    text.remove_prefix(end);
    text = trim(text);
    return first;
}

std::size_t hashOf(std::string_view text) {
    std::size_t hash = 0;
    for (unsigned char c : text)
        hash = hash * 31 + c;
    return hash;
}

// A type by its wire name, any other word one of the types all the same.
PeerSignalType typeOf(std::string_view text) {
    const PeerSignalType named = peerSignalTypeFromName(text);
    if (named != PeerSignalType::unknown || text == "unknown")
        return named;
    return PeerSignalType(hashOf(text) % (std::size_t(PeerSignalType::unknown) + 1));
}

IceConnectionState stateOf(std::string_view text) {
    constexpr IceConnectionState all[] = {IceConnectionState::New,       IceConnectionState::Checking,
                                          IceConnectionState::Connected, IceConnectionState::Completed,
                                          IceConnectionState::Failed,    IceConnectionState::Disconnected,
                                          IceConnectionState::Closed};
    for (auto state : all) {
        std::string name(engine::name(state));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == text)
            return state;
    }
    return all[hashOf(text) % std::size(all)];
}

/// One input's station and everything it talks to, made anew for each input.
class Run {
public:
    Run(DeviceRole role, std::string_view options)
        : role(role),
          m_store(shared->dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat),
          m_settings(
              [] {
                  return std::make_unique<QSettings>(shared->dir.filePath(QStringLiteral("prefs.ini")),
                                                     QSettings::IniFormat);
              },
              {}),
          m_timeline([this] { return &m_store; }, m_clock),
          m_remembered(
              nullptr,
              role == DeviceRole::baby ? RememberedStations::kParentsKey : RememberedStations::kBabiesKey,
              m_clock),
          m_window(m_clock, Millis(180'000)),
          m_server([this](const ScriptedHttpServer::Request& request) { return answer(request); }) {
        for (int i = 0; i < kMembers; ++i)
            m_ids.push_back("member000" + std::to_string(i));
        finish(m_settings.init());
        if (options.find('k') != std::string_view::npos)
            (void)m_remembered.remember({shared->members[0].publicKey(), "Known",
                                         role == DeviceRole::parent ? kRoom : "", m_clock.now(),
                                         m_clock.now()});
        SessionServices services;
        services.engine = m_engine;
        services.clock = &m_clock;
        services.endpoint = SignalingEndpoint{QUrl(m_server.endpoint()), QStringLiteral("fuzztoken0123")};
        services.settings = &m_settings;
        services.timeline = &m_timeline;
        services.systemTorch = [](bool) -> QCoro::Task<bool> { co_return false; };
        services.identity = &shared->own;
        services.remembered = &m_remembered;
        if (options.find('c') != std::string_view::npos)
            services.pairingWindow = &m_window;  // never opened
        services.autoApprove = options.find('m') == std::string_view::npos;
        services.stationName = "Fuzzed station";
        services.talkBack = true;
        m_controller = WebRtcController::create(role, std::nullopt, services);
        auto started = finish(m_controller->startSession(std::string(kRoom)));
        if (!started || !started->ok())
            broken("the session did not start on the scripted server: " +
                   (started ? started->error().message : std::string("timed out")));
        m_self = m_controller->signaling().peerId();
    }

    ~Run() {
        std::weak_ptr<WebRtcController> weak = m_controller;
        m_controller->dispose();
        m_controller.reset();
        // What the controller left running ends; each of its tasks lets it go in virtual time.
        for (int second = 0; second < 120 && !weak.expired(); ++second) {
            settle(50);
            advance(1000ms);
        }
        settle(50);
        if (!weak.expired())
            broken("the controller is still kept alive 120 s after it was disposed");
        // Its signaling client may still look whether the path came back: that ends too, before the
        // clock it sleeps on goes.
        int rounds = 0;
        for (; rounds < 600 && m_clock.nextDue(); ++rounds) {
            advance(std::min(*m_clock.nextDue(), Millis(1000)));
            settle(20, 2);
        }
        if (rounds == 600 && shared->stats)
            std::fprintf(stderr, "station_fuzz: timers still due 600 s after the controller went\n");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// False once the input has had all the steps it may have.
    bool step(std::string_view line) {
        std::string_view peek = line;
        if (const std::string_view kind = word(peek); !kind.empty() && kind.front() == 'r') {
            const long count = std::strtol(std::string(peek).c_str(), nullptr, 10);
            for (long i = 1; i < count && m_steps < kMaxSteps; ++i)
                once(m_last);
            return m_steps < kMaxSteps;
        }
        m_last = std::string(line);
        once(m_last);
        return m_steps < kMaxSteps;
    }

    /// The rest of the stream goes out, and everything it started runs to its end.
    void finishStream() {
        flush();
        settle(400, 20);
        // An offer or answer on its way holds the local candidates back until it is sent: give the
        // signaling client's thread time on a busy machine before calling them lost.
        QElapsedTimer timer;
        timer.start();
        auto holding = [this] {
            const auto& links = m_controller->peers();
            return std::any_of(links.begin(), links.end(),
                               [](const auto& link) { return link->holdLocalIce; });
        };
        const bool held = holding();
        while (holding() && timer.elapsed() < 3000)
            settle(100, 20);
        if (shared->stats && held)
            std::fprintf(stderr, "station_fuzz: candidates held for %lld ms more\n", timer.elapsed());
    }

    /// What the controller holds after the stream, against its bounds.
    void check() const {
        const auto& links = m_controller->peers();
        std::set<std::string> linked;
        for (const auto& link : links) {
            const std::string& id = link->peerId;
            require(linked.insert(id).second, "two links to " + id);
            require(id != m_self, "a link to the station itself");
            require(m_senders.count(id) > 0, "a link to " + id + ", which never said anything");
            require(link->pendingIce.size() <= PeerLink::kMaxPendingCandidates,
                    std::to_string(link->pendingIce.size()) + " candidates of " + id +
                        " wait for its description");
            for (const auto& candidate : link->pendingIce)
                require(!candidate.candidate || candidate.candidate->size() <= PeerLink::kMaxCandidateBytes,
                        "a waiting candidate of " + std::to_string(candidate.candidate->size()) + " bytes");
            if (m_quiet) {
                require(!link->holdLocalIce, "local candidates for " + id + " held with nothing on its way");
                require(link->heldLocalIce.empty(), std::to_string(link->heldLocalIce.size()) +
                                                        " local candidates for " + id + " never sent");
            }
        }
        for (const auto& pc : m_engine->connections) {
            if (pc->closed)
                continue;
            const bool owned =
                std::any_of(links.begin(), links.end(), [&](const auto& link) { return link->pc == pc; });
            require(owned, "connection " + pc->id() + " is open with no link in the table");
            if (shared->skipped.contains(QStringLiteral("engine-candidates")))
                continue;
            const auto descriptions = std::count_if(
                pc->calls.begin(), pc->calls.end(),
                [](const std::string& call) { return call.rfind("setRemoteDescription", 0) == 0; });
            const std::size_t allowed =
                PeerLink::kMaxPendingCandidates * std::max<std::size_t>(1, descriptions);
            require(pc->addedCandidates.size() <= allowed,
                    "connection " + pc->id() + " was given " + std::to_string(pc->addedCandidates.size()) +
                        " remote candidates over " + std::to_string(descriptions) + " description(s)");
        }
        // What waits to be handled: at most its share for each member that spoke.
        require(m_controller->waitingSignals() <=
                    WebRtcController::kInboxPerMember * std::max<std::size_t>(1, m_senders.size()),
                std::to_string(m_controller->waitingSignals()) + " messages wait to be handled");
        // Only the members hold keys; anything else a station keeps as one is text it was given.
        for (const auto& station : m_remembered.all())
            require(shared->skipped.contains(QStringLiteral("remembered-keys")) ||
                        std::any_of(
                            shared->members.begin(), shared->members.end(),
                            [&](const StationIdentity& member) { return member.publicKey() == station.key; }),
                    "a station remembered by a key that is no key: \"" + station.key.substr(0, 40) + "\" (" +
                        std::to_string(m_remembered.all().size()) + " remembered)");
        if (const BabyTrust* trust = m_controller->babyTrust()) {
            std::set<std::string> asking;
            for (const auto& request : trust->requests()) {
                require(asking.insert(request.peerId).second, "two requests of " + request.peerId);
                require(m_senders.count(request.peerId) > 0,
                        "a request of " + request.peerId + ", a stranger");
            }
            std::set<std::string> watching;
            for (const auto& watcher : trust->watchers())
                require(watching.insert(watcher.peerId).second, "two watchers " + watcher.peerId);
        }
    }

    void printStats() const {
        std::size_t pending = 0, added = 0, open = 0, notBaby = 0;
        const auto baby = m_controller->babyPeerId();
        for (const auto& link : m_controller->peers()) {
            pending += link->pendingIce.size();
            // A parent's links to stations that are not its baby station (any more).
            notBaby += role == DeviceRole::parent && link->peerId != baby.value_or("") ? 1 : 0;
        }
        for (const auto& pc : m_engine->connections) {
            added = std::max(added, pc->addedCandidates.size());
            open += pc->closed ? 0 : 1;
        }
        std::fprintf(stderr,
                     "station_fuzz: %s links %zu (%zu to others than its baby station), waiting candidates "
                     "%zu, connections %zu (open %zu), most candidates on one %zu, remembered %zu, messages "
                     "sent %zu, quiet %d, heap %zu KiB\n",
                     role == DeviceRole::baby ? "baby" : "parent", m_controller->peers().size(), notBaby,
                     pending, m_engine->connections.size(), open, added, m_remembered.all().size(), m_sent,
                     int(m_quiet), __sanitizer_get_current_allocated_bytes() / 1024);
    }

    const DeviceRole role;

private:
    void once(const std::string& text) {
        ++m_steps;
        std::string line = text;
        for (auto at = line.find("$N"); at != std::string::npos; at = line.find("$N", at))
            line.replace(at, 2, std::to_string(m_steps));
        std::string_view rest = line;
        const std::string_view kind = word(rest);
        if (kind.empty())
            return;
        switch (kind.front()) {
            case 'm':
                message(rest);
                break;
            case 'g':
                m_batch.emplace_back(rest);
                break;
            case 'p':
                flush();
                break;
            case 'c':
                flush();
                advance(std::min(Millis(std::strtoll(std::string(rest).c_str(), nullptr, 10)), kMaxAdvance));
                settle();
                break;
            case 'i':
            case 'l':
            case 't':
            case 'f':
            case 'u':
                flush();
                engineEvent(kind.front(), rest);
                settle();
                break;
            default:
                break;
        }
        if (m_batch.size() >= kMaxBatch)
            flush();
    }

    struct Sender {
        std::optional<std::string> id;
        int member = 0;
        std::string role;
        std::string room = kRoom;
    };

    template <class T>
    std::optional<T> finish(QCoro::Task<T>&& task) {
        auto pending = test::start(std::move(task));
        QElapsedTimer timer;
        timer.start();
        while (!pending->done() && timer.elapsed() < 5000)
            settle(20);
        return std::move(pending->value);
    }
    bool finish(QCoro::Task<>&& task) {
        auto pending = test::start(std::move(task));
        QElapsedTimer timer;
        timer.start();
        while (!pending->done() && timer.elapsed() < 5000)
            settle(20);
        return pending->done();
    }

    /// Runs the event loop until nothing happened for `idleRounds` short waits in a row (the HTTP of
    /// the signaling client runs on a thread of its own), at most `limitMs` of real time.
    void settle(int limitMs = 200, int idleRounds = 3) {
        QElapsedTimer timer;
        timer.start();
        int idle = 0;
        idleRounds *= shared->patience;
        limitMs *= shared->patience;
        while (idle < idleRounds && timer.elapsed() < limitMs) {
            const std::size_t before = m_requests;
            bool busy = false;
            for (int i = 0; i < 1000 && shared->loop.processEvents(QEventLoop::AllEvents); ++i)
                busy = true;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (busy || m_requests != before) {
                idle = 0;
                continue;
            }
            ++idle;
            std::this_thread::sleep_for(200us);
        }
        m_quiet = idle >= idleRounds && m_pollHeld;
    }

    /// Moves virtual time on, one due timer at a time, with what each starts run in between.
    void advance(Millis by) {
        const Millis until = m_clock.elapsed() + by;
        for (int i = 0; i < 10'000 && m_clock.elapsed() < until; ++i) {
            const auto due = m_clock.nextDue();
            const Millis step =
                due ? std::clamp(*due, 0ms, until - m_clock.elapsed()) : until - m_clock.elapsed();
            m_clock.advance(step);
            for (int n = 0; n < 1000 && shared->loop.processEvents(QEventLoop::AllEvents); ++n) {
            }
        }
    }

    std::optional<ScriptedHttpServer::Response> answer(const ScriptedHttpServer::Request& request) {
        ++m_requests;
        const ScriptedHttpServer::Response ok{200, R"({"ok":true})"};
        if (request.method == "GET")
            return ok;
        const Json body = Json::parse(request.body.constData(),
                                      request.body.constData() + request.body.size(), nullptr, false);
        const auto action = body.is_object() ? textMember(body, "action") : std::nullopt;
        if (action == "poll") {
            m_pollHeld = true;
            return std::nullopt;  // held until the next batch
        }
        if (action == "send")
            heard(body);
        return ok;
    }

    // Keeps the nonces the controller gives out: a member's signature is over the one it got.
    void heard(const Json& body) {
        ++m_sent;
        const Json* sent = member(body, "message");
        if (!sent || !sent->is_object())
            return;
        auto message = SignalingMessage::fromJson(*sent);
        if (!message)
            return;
        const std::string to = textMember(body, "toPeerId").value_or("");
        std::optional<std::string> nonce;
        if (message->type == PeerSignalType::hello)
            nonce = message->payloadText("nonce");
        else if (const Json* auth = message->payloadValue("auth"); auth && auth->is_object())
            nonce = textMember(*auth, "nonce");
        if (nonce)
            m_nonceFor[to] = *nonce;
    }

    std::string nonceFor(const std::string& id) const {
        if (auto it = m_nonceFor.find(id); it != m_nonceFor.end())
            return it->second;
        if (auto it = m_nonceFor.find(""); it != m_nonceFor.end())
            return it->second;
        return {};
    }

    Sender sender(std::string_view token) {
        Sender out;
        const DeviceRole other = role == DeviceRole::baby ? DeviceRole::parent : DeviceRole::baby;
        out.role = std::string(name(other));
        const char first = token.empty() ? '0' : token.front();
        if (first == 'x') {
            out.id.reset();
        } else if (first == 's') {
            out.id = m_self;
        } else if (first == 'n') {
            out.member = int(m_fresh % kMembers);
            out.id = "fresh" + std::to_string(10000 + m_fresh++);
        } else {
            out.member = int((first >= '0' && first <= '9' ? first - '0' : hashOf(token)) % kMembers);
            out.id = m_ids[out.member];
        }
        for (char c : token.substr(token.empty() ? 0 : 1)) {
            if (c == 'b')
                out.role = "baby";
            else if (c == 'p')
                out.role = "parent";
            else if (c == 'r')
                out.room = "999999";
            else if (c == 'e')
                out.room.clear();
        }
        return out;
    }

    // A whole text value that stands for what only a real station could say.
    void fill(Json& value, const Sender& from, const Json& payload) {
        if (value.is_object() || value.is_array()) {
            for (auto& inner : value)
                fill(inner, from, payload);
            return;
        }
        if (!value.is_string())
            return;
        const std::string text = value.get<std::string>();
        const StationIdentity& identity = shared->members[from.member];
        const std::string secret = "secret of member " + std::to_string(from.member);
        if (text == "$KEY") {
            value = identity.publicKey();
        } else if (text == "$NONCE") {
            value = "bm9uY2Ugb2YgYSBtZW1iZXI" + std::to_string(from.member);
        } else if (text == "$SECRET") {
            value = secret;
        } else if (text == "$COMMIT") {
            value = sha256Base64(secret);
        } else if (text == "$PEER") {
            value = from.id.value_or("");
        } else if (text == "$SELF") {
            value = m_self;
        } else if (text == "$SIG") {
            std::string sdp = payload.is_object() ? textMember(payload, "sdp").value_or("") : "";
            if (sdp.empty() && from.id)
                sdp = m_sdpFrom[*from.id];
            const auto signer = deviceRoleFromName(from.role).value_or(DeviceRole::parent);
            value = identity.sign(trust::proofData(signer, nonceFor(from.id.value_or("")),
                                                   trust::dtlsFingerprint(sdp).value_or("")));
        }
    }

    void message(std::string_view rest) {
        const PeerSignalType type = typeOf(word(rest));
        const Sender from = sender(word(rest));
        Json out = Json::object();
        out["type"] = name(type);
        out["roomId"] = from.room;
        out["fromRole"] = from.role;
        if (from.id) {
            out["fromPeerId"] = *from.id;
            m_senders.insert(*from.id);
        }
        if (!rest.empty()) {
            Json payload = Json::parse(rest.begin(), rest.end(), nullptr, false);
            if (!payload.is_discarded()) {
                const Json unfilled = payload;
                fill(payload, from, unfilled);
                if (from.id && payload.is_object())
                    if (auto sdp = textMember(payload, "sdp"))
                        m_sdpFrom[*from.id] = *sdp;
                out["payload"] = std::move(payload);
            }
        }
        m_batch.push_back(out.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

    /// The batch goes out as the answer to the poll that waits; a station that is not polling now
    /// (after a poll error it pauses a second) gets it once it polls again.
    void flush() {
        if (m_batch.empty())
            return;
        std::string text = R"({"ok":true,"messages":[)";
        for (std::size_t i = 0; i < m_batch.size(); ++i)
            text += (i ? "," : "") + m_batch[i];
        text += R"(],"since":)" + std::to_string(++m_since) + "}";
        m_batch.clear();
        const ScriptedHttpServer::Response response{200, QByteArray::fromStdString(text)};
        auto isPoll = [](const ScriptedHttpServer::Request& request) {
            return request.body.contains("\"poll\"");
        };
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (m_server.answerHeld(isPoll, response)) {
                m_pollHeld = false;
                settle();
                return;
            }
            settle();
            if (attempt > 0)
                advance(1000ms);
        }
    }

    std::shared_ptr<FakePeerConnection> connectionOf(const Sender& from) const {
        auto link = from.id ? m_controller->peer(*from.id) : nullptr;
        return link ? std::dynamic_pointer_cast<FakePeerConnection>(link->pc) : nullptr;
    }

    void engineEvent(char kind, std::string_view rest) {
        const Sender from = sender(word(rest));
        auto pc = connectionOf(from);
        const std::string what(word(rest));
        if (kind == 'u') {
            if (BabyTrust* trust = m_controller->babyTrust(); trust && from.id)
                trust->decide(*from.id, what == "allow");
            return;
        }
        if (kind == 'f') {
            const Error error{"fuzzed failure of " + what};
            if (what == "create")
                m_engine->failCreatePeerConnection = error;
            else if (what == "media")
                m_engine->failGetUserMedia = error;
            if (what == "ok") {
                m_engine->failCreatePeerConnection.reset();
                m_engine->failGetUserMedia.reset();
            }
            if (!pc)
                return;
            if (what == "offer")
                pc->failCreateOffer = error;
            else if (what == "answer")
                pc->failCreateAnswer = error;
            else if (what == "local")
                pc->failSetLocal = error;
            else if (what == "remote")
                pc->failSetRemote = error;
            else if (what == "candidate")
                pc->failAddCandidate = error;
            else if (what == "stats")
                pc->failGetStats = error;
            else if (what == "senders")
                pc->failGetSenders = error;
            return;
        }
        if (!pc)
            return;
        if (kind == 'i') {
            pc->setIceState(stateOf(what));
        } else if (kind == 'l') {
            engine::IceCandidate candidate;
            candidate.candidate = what + (rest.empty() ? "" : " " + std::string(rest));
            candidate.sdpMid = "0";
            candidate.sdpMLineIndex = 0;
            pc->gatherCandidate(candidate);
        } else if (kind == 't') {
            auto stream = std::make_shared<FakeStream>("remote-" + std::to_string(++m_tracks));
            auto track = std::make_shared<FakeTrack>("remote-" + what + std::to_string(m_tracks),
                                                     what == "video" ? "video" : "audio", true);
            stream->addTrack(track);
            pc->receiveTrack(track, {stream});
        }
    }

    QSettings m_store;
    ManualClock m_clock;
    SettingsService m_settings;
    SleepTimelineService m_timeline;
    std::shared_ptr<FakeEngine> m_engine = std::make_shared<FakeEngine>();
    RememberedStations m_remembered;
    PairingWindow m_window;
    ScriptedHttpServer m_server;
    std::shared_ptr<WebRtcController> m_controller;
    std::string m_self;
    std::vector<std::string> m_ids;
    std::set<std::string> m_senders;
    std::map<std::string, std::string> m_nonceFor;  // by the member it went to; "" for all of them
    std::map<std::string, std::string> m_sdpFrom;
    std::vector<std::string> m_batch;
    std::string m_last;
    std::size_t m_steps = 0;
    std::size_t m_fresh = 0;
    std::size_t m_requests = 0;
    std::size_t m_sent = 0;
    int m_since = 0;
    int m_tracks = 0;
    bool m_pollHeld = false;
    bool m_quiet = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QCoreApplication(qtArgc, qtArgv);
    if (!qEnvironmentVariableIsSet("STATION_FUZZ_LOG"))
        qInstallMessageHandler(quietLog);
    shared = new Shared;
    for (int i = 0; i < kMembers; ++i)
        shared->members.push_back(StationIdentity::ephemeral());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto headerEnd = std::min(input.find('\n'), input.size());
    const std::string_view header = input.substr(0, headerEnd);
    input.remove_prefix(std::min(headerEnd + 1, input.size()));
    const DeviceRole role = !header.empty() && header.front() == 'b' ? DeviceRole::baby : DeviceRole::parent;
    QFile::remove(shared->dir.filePath(QStringLiteral("prefs.ini")));
    QElapsedTimer timer;
    timer.start();
    {
        Run run(role, header);
        const qint64 made = timer.elapsed();
        while (!input.empty()) {
            const auto end = std::min(input.find('\n'), input.size());
            const bool more = run.step(input.substr(0, std::min(end, kMaxLine)));
            input.remove_prefix(std::min(end + 1, input.size()));
            if (!more)
                break;
        }
        run.finishStream();
        run.check();
        if (shared->stats) {
            run.printStats();
            std::fprintf(stderr, "station_fuzz: made in %lld ms, stream in %lld ms\n", made,
                         timer.elapsed() - made);
        }
    }
    if (shared->stats)
        std::fprintf(stderr, "station_fuzz: %lld ms in all\n", timer.elapsed());
    return 0;
}
