// The GStreamer engine against a standard browser stack: headless Chromium with its fake camera
// and microphone, driven by a small page of ours.

#include "gst/gst_engine.h"
#include "support/scripted_http_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

using namespace crivana;
using namespace crivana::engine;
using crivana::test::finish;
using crivana::test::runUntil;
using crivana::test::ScriptedHttpServer;
using crivana::test::start;

namespace {

// The 1280x720 asked for here is the size the page must later report as decoded, so
// expectVideoBothWays() has to change with it.
const Json kCamera = Json::parse(R"({"audio": true,
    "video": {"width": {"ideal": 1280}, "height": {"ideal": 720}, "frameRate": {"ideal": 24, "max": 24}}})");

/// Chromium with the page, and the page's mailbox both ways.
class Browser {
public:
    // Traffic with the page runs over HTTP in two directions: the page fetches queued messages
    // from /poll and posts its own to /msg. The handler captures this, so a Browser must not move.
    explicit Browser(std::function<void(const Json&)> onMessage) : m_onMessage(std::move(onMessage)) {
        m_server = std::make_unique<ScriptedHttpServer>(
            [this](const ScriptedHttpServer::Request& request) { return answer(request); });
    }

    ~Browser() {
        // Chromium has to be gone before the members are destroyed, because m_profile, declared
        // last, is removed first and the process works in that directory. The wait is limited to
        // five seconds.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Returns false when Chromium is not found or does not start within ten seconds. True means
    // that the process runs, not that the page has loaded; the tests learn that from the page's
    // messages.
    bool launch(const QString& mode) {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty())
            return false;
        const QString page = QString(m_server->endpoint()).replace("/signal.php", "/?mode=" + mode);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // The fake device flags supply a camera and microphone and grant access without a prompt,
        // which nobody could click in headless mode. The autoplay flag lets received media play
        // without a user gesture, and the temporary profile keeps runs apart.
        m_process.start(chromium, {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                   "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                                   "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                                   "--user-data-dir=" + m_profile.path(), page});
        return m_process.waitForStarted(10'000);
    }

    // Queues the message until the page's next poll, in order, so it may be called before the page
    // has loaded.
    void send(const Json& message) { m_outbox.push_back(message); }

    // The latest report replaces the one before it. It starts as an empty object because value()
    // with a default throws on a null Json.
    Json stats = Json::object();

private:
    // The order of the branches matters: the last GET branch returns the page for whatever path is
    // left, so /poll has to be matched before it.
    std::optional<ScriptedHttpServer::Response> answer(const ScriptedHttpServer::Request& request) {
        if (request.method == "GET" && request.target.startsWith("/poll")) {
            Json messages = Json::array();
            // The outbox is emptied as it is read, so a message goes out in a single poll. With
            // nothing queued the page gets an empty array.
            for (auto& message : std::exchange(m_outbox, {}))
                messages.push_back(std::move(message));
            return ScriptedHttpServer::Response{200, QByteArray::fromStdString(messages.dump())};
        }
        if (request.method == "POST" && request.target == "/msg") {
            // Parsing without exceptions yields a discarded value for malformed text. That is not
            // an object, so the message is dropped and the page still gets a 200.
            Json message = Json::parse(request.body.toStdString(), nullptr, false);
            if (message.is_object()) {
                // Statistics and log lines end here; the other types go on to the fixture, which
                // drives the negotiation.
                if (message.value("type", "") == "stats")
                    stats = message;
                else if (message.value("type", "") == "log")
                    std::fprintf(stderr, "page: %s\n", message.value("text", "").c_str());
                else
                    m_onMessage(message);
            }
            return ScriptedHttpServer::Response{200, "{}"};
        }
        if (request.method == "GET") {
            QFile page(CRIVANA_BROWSER_PAGE);
            page.open(QIODevice::ReadOnly);
            return ScriptedHttpServer::Response{200, page.readAll(), "text/html"};
        }
        return ScriptedHttpServer::Response{404, "{}"};
    }

    std::function<void(const Json&)> m_onMessage;
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::vector<Json> m_outbox;
    QProcess m_process;
    QTemporaryDir m_profile;
};

// Messages from the page enter through onMessage(), which starts a coroutine for the matching
// negotiation step. Those coroutines cannot use ASSERT macros, which contain a plain return, so
// they record errors in failures and the test body checks that list at the end. The tests
// themselves wait with runUntil() on counters and states that the callbacks change.
class BrowserInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown() still runs, which is why it
        // tests its pointers before using them.
        if (QStandardPaths::findExecutable("chromium").isEmpty())
            GTEST_SKIP() << "chromium is not installed";
        EngineOptions options;
        options.audioOutput = false;
        // Short enough for the restart test to see Disconnected well within its ten second wait.
        options.disconnectedAfterMs = 1500;
        engine = createGstEngine(options);
        auto created = finish(engine->createPeerConnection(Json::object()));
        // The outer optional is empty when the wait timed out, and the inner result holds the
        // engine's own error, so both are checked before the double dereference.
        ASSERT_TRUE(created && *created);
        pc = **created;
        // Received pictures are shown, so that every one is decoded.
        shown = engine->createVideoRenderer();
        // Handlers are attached before the browser is launched, so no early track or candidate is
        // missed.
        pc->onTrack.add([this](const RtpReceiver& receiver) {
            received.push_back(receiver.track);
            if (receiver.track->kind() == "video" && !receiver.streams.empty())
                shown->setStream(receiver.streams.front());
        });
        pc->onIceCandidate.add([this](const IceCandidate& candidate) {
            // A missing sdpMid travels as null, not as an empty string, and onMessage() turns null
            // back into nullopt for candidates coming the other way.
            browser.send({{"type", "ice"},
                          {"candidate", candidate.candidate.value_or("")},
                          {"sdpMid", candidate.sdpMid ? Json(*candidate.sdpMid) : Json()},
                          {"sdpMLineIndex", candidate.sdpMLineIndex.value_or(0)}});
        });
        auto stream = finish(engine->getUserMedia(kCamera));
        ASSERT_TRUE(stream && *stream);
        camera = **stream;
    }

    void TearDown() override {
        // The flag is still set only if a test ended while the path was cut. The rule lives
        // outside the process and would block the tests that follow.
        if (cut)
            std::system("ip rule del pref 10 to 10.201.0.0/24 prohibit");
        if (shown)
            shown->dispose();
        if (pc)
            finish(pc->close());
    }

    // "ready" asks the engine to make the offer; an "offer" from the page makes it answer. Other
    // unknown types are ignored.
    void onMessage(const Json& message) {
        const std::string type = message.value("type", "");
        if (type == "ready")
            start(offer());
        else if (type == "offer")
            start(answerOffer(message.value("sdp", "")));
        else if (type == "answer")
            start(applyAnswer(message.value("sdp", "")));
        else if (type == "ice")
            addCandidate(IceCandidate{
                message.value("candidate", ""),
                message["sdpMid"].is_string() ? std::optional(message["sdpMid"].get<std::string>())
                                              : std::nullopt,
                message["sdpMLineIndex"].is_number() ? std::optional(message["sdpMLineIndex"].get<int>())
                                                     : std::nullopt});
    }

    QCoro::Task<> addTracks() {
        // Both offer() and answerOffer() call this, and a restart negotiates a second time, so
        // tracks already added must not be added again.
        if (!senders.empty())
            co_return;
        for (const auto& track : camera->tracks())
            if (auto sender = co_await pc->addTrack(track, camera))
                senders.push_back(*sender);
            else
                failures.push_back("addTrack: " + sender.error().message);
    }

    QCoro::Task<> offer() {
        co_await addTracks();
        const Json constraints = Json::object();
        auto description = co_await pc->createOffer(constraints);
        // The offer is sent to the page only once it has been applied locally.
        if (!description || !co_await pc->setLocalDescription(*description)) {
            failures.push_back("offer failed");
            co_return;
        }
        browser.send({{"type", "offer"}, {"sdp", description->sdp}});
    }

    // The text is taken by value because the coroutine can outlive the temporary string that
    // onMessage() passes.
    QCoro::Task<> answerOffer(std::string sdp) {
        // g++ 12 destroys temporaries inside a co_await expression twice: arguments are named.
        SessionDescription offer{sdp, "offer"};
        if (auto applied = co_await pc->setRemoteDescription(offer); !applied) {
            failures.push_back("setRemoteDescription: " + applied.error().message);
            co_return;
        }
        // Held candidates can go in now that the remote description is applied. The tracks follow
        // before createAnswer(), so that the answer already carries the camera.
        remoteSet();
        co_await addTracks();
        const Json constraints = Json::object();
        auto description = co_await pc->createAnswer(constraints);
        if (!description) {
            failures.push_back("createAnswer: " + description.error().message);
            co_return;
        }
        if (auto local = co_await pc->setLocalDescription(*description); !local) {
            failures.push_back("setLocalDescription: " + local.error().message);
            co_return;
        }
        browser.send({{"type", "answer"}, {"sdp", description->sdp}});
        // Counted last, so a waiting test knows that the answer is queued. When the engine made
        // the first offer, the count is still 0 before a restart and 1 after it.
        ++offersAnswered;
    }

    QCoro::Task<> applyAnswer(std::string sdp) {
        SessionDescription answer{sdp, "answer"};
        if (auto applied = co_await pc->setRemoteDescription(answer); !applied)
            failures.push_back("setRemoteDescription: " + applied.error().message);
        remoteSet();
    }

    // Candidates may arrive before the description they belong to, so they are held until
    // remoteSet() passes them on.
    void addCandidate(IceCandidate candidate) {
        if (!remoteDescriptionSet)
            pendingCandidates.push_back(std::move(candidate));
        else
            start(pc->addCandidate(std::move(candidate)));
    }

    void remoteSet() {
        // The flag stays set for later negotiations, whose candidates then go straight to the
        // connection. Emptying the list while reading it keeps a candidate from being added twice.
        remoteDescriptionSet = true;
        for (auto& candidate : std::exchange(pendingCandidates, {}))
            start(pc->addCandidate(std::move(candidate)));
    }

    int browserFrames() const { return browser.stats.value("framesDecoded", 0); }

    TrackPtr receivedVideo() const {
        for (const auto& track : received)
            if (track->kind() == "video")
                return track;
        return nullptr;
    }

    // A missing track, a timeout, a failed capture and an unreadable PNG all give an empty size,
    // so a caller can wait on or compare the result without further checks.
    QSize engineFrameSize() {
        auto video = receivedVideo();
        if (!video)
            return {};
        auto png = finish(video->captureFrame());
        QImage image;
        if (png && *png)
            image.loadFromData(**png, "PNG");
        return image.size();
    }

    /// Video both ways: the page decodes our 1280x720, we decode its 640x480.
    void expectVideoBothWays() {
        // More than 30 pictures is over a second at 24 a second, which shows a flow and not a
        // single lucky frame. The long limit also covers Chromium's start.
        ASSERT_TRUE(runUntil([&] { return browserFrames() > 30; }, 30'000))
            << "page stats: " << browser.stats.dump() << "; failures: " << failures.size();
        EXPECT_EQ(browser.stats.value("frameWidth", 0), 1280);
        ASSERT_TRUE(runUntil([&] { return receivedVideo() != nullptr; }, 10'000));
        EXPECT_EQ(engineFrameSize(), QSize(640, 480));
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(failures.empty()) << failures.front();
    }

    Browser browser{[this](const Json& message) { onMessage(message); }};
    std::shared_ptr<WebRtcEngine> engine;
    PeerConnectionPtr pc;
    RendererPtr shown;
    StreamPtr camera;
    std::vector<SenderPtr> senders;
    std::vector<TrackPtr> received;
    std::vector<IceCandidate> pendingCandidates;
    std::vector<std::string> failures;
    bool remoteDescriptionSet = false;
    // Set and cleared together with the routing rule, for TearDown().
    bool cut = false;
    int offersAnswered = 0;
};

TEST_F(BrowserInteropTest, ChromiumOffersAndTheEngineAnswers) {
    ASSERT_TRUE(browser.launch("offer"));
    expectVideoBothWays();
}

TEST_F(BrowserInteropTest, TheEngineOffersAndChromiumAnswers) {
    ASSERT_TRUE(browser.launch("answer"));
    expectVideoBothWays();
}

TEST_F(BrowserInteropTest, AnIceRestartMadeByChromiumRecoversMedia) {
    if (!std::getenv("CRIVANA_NETNS"))
        GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
    ASSERT_TRUE(browser.launch("answer"));
    // A fatal assertion leaves only the function it stands in; without this wrapper the test would
    // go on to cut a path that never carried video.
    ASSERT_NO_FATAL_FAILURE(expectVideoBothWays());

    // The assignment inside the assertion sets the flag only if the command succeeded, so
    // TearDown() does not remove a rule that was never added.
    ASSERT_TRUE(cut = std::system("ip rule add pref 10 to 10.201.0.0/24 prohibit") == 0);
    ASSERT_TRUE(
        runUntil([&] { return pc->iceConnectionState() == IceConnectionState::Disconnected; }, 10'000));
    // The page has to notice the cut as well, otherwise the restart would begin with one side
    // still connected.
    ASSERT_TRUE(runUntil([&] { return browser.stats.value("ice", "") != "connected"; }, 20'000))
        << browser.stats.dump();

    // The restart is answered while the path is still cut, so only the new checks can bring it back.
    browser.send({{"type", "restart"}});
    ASSERT_TRUE(runUntil([&] { return offersAnswered == 1; }, 10'000));
    std::system("ip rule del pref 10 to 10.201.0.0/24 prohibit");
    cut = false;
    // Taken after the path is open again, so that with 400 pictures counted here the wait needs
    // 431.
    const int before = browserFrames();
    EXPECT_TRUE(runUntil([&] { return browserFrames() > before + 30; }, 30'000)) << browser.stats.dump();
    EXPECT_TRUE(runUntil(
        [&] {
            return pc->iceConnectionState() == IceConnectionState::Connected ||
                   pc->iceConnectionState() == IceConnectionState::Completed;
        },
        10'000))
        << name(pc->iceConnectionState()) << " page: " << browser.stats.dump();
    // Chromium may send a smaller picture after the outage; what matters is that it flows again.
    const auto decoded = [&] {
        auto reports = finish(pc->getStats());
        if (reports && *reports)
            for (const auto& report : **reports)
                if (report.type == "inbound-rtp" && report.values.value("kind", "") == "video")
                    return report.values.value("framesDecoded", 0);
        return 0;
    };
    const int engineBefore = decoded();
    EXPECT_TRUE(runUntil([&] { return decoded() > engineBefore + 30; }, 10'000));
    EXPECT_FALSE(engineFrameSize().isEmpty());
    EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
