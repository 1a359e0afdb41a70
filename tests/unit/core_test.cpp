/*
 * Checks timers, repeated log lines, settings, station configuration, connection parameters and
 * error codes. Time is moved by hand through ManualClock, so minutes pass at once and in a fixed
 * order, and coroutines are driven to their result with start and finish. Configuration files are
 * made in temporary folders, and saved settings are read back through a second object to show what
 * really reached the store. JSON is compared as dumped text, so the order of keys counts as well
 * as the values.
 */
#include "models/recording_error.h"
#include "platform/logging.h"
#include "platform/manual_clock.h"
#include "platform/method_channel.h"
#include "services/settings/settings_service.h"
#include "services/settings/station_config.h"
#include "services/signaling/signaling_service.h"
#include "services/webrtc/ice_config.h"

#include "support/qt_test_support.h"
#include "support/task_runner.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace crivana;
using namespace crivana::test;
using namespace std::chrono_literals;

namespace {

// A settings file in a folder that is removed with this object, so it must outlive the services
// that use the factory. The factory copies the path and opens a new QSettings at each call, which
// lets several services in turn work on the same file.
struct TempStore {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    SettingsService::StoreFactory factory() const {
        return [p = path()] { return std::make_unique<QSettings>(p, QSettings::IniFormat); };
    }
};

// The stream is a temporary, closed at the end of its statement, so the text is written before the
// path is returned. An existing file is overwritten.
QString writeFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    std::ofstream(path.toStdString()) << text;
    return path;
}

}  // namespace

TEST(ManualClock, FiresInDueOrderAndHonoursCancellation) {
    ManualClock clock;
    std::vector<std::string> fired;
    // The returned timer has to be held: letting go of it cancels the shot, as cancelled.reset()
    // does further down.
    auto late = clock.singleShot(300ms, [&] { fired.push_back("late"); });
    auto early = clock.singleShot(100ms, [&] { fired.push_back("early"); });
    auto cancelled = clock.singleShot(200ms, [&] { fired.push_back("cancelled"); });
    auto tick =
        clock.periodic(150ms, [&] { fired.push_back("tick@" + std::to_string(clock.elapsed().count())); });
    std::unique_ptr<Timer> chained;
    // Runs at 250 ms and sets a timer for 260 ms, inside the same advance to 299 ms, so the clock
    // must pick up timers set while it is firing others.
    auto chain = clock.singleShot(250ms, [&] {
        chained = clock.singleShot(
            10ms, [&] { fired.push_back("chained@" + std::to_string(clock.elapsed().count())); });
    });
    cancelled.reset();

    clock.advance(299ms);
    // Callbacks see the clock at their own due time, not at the end of the advance: the tick reads
    // 150, not 299.
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "tick@150", "chained@260"}));
    clock.advance(1ms);
    tick->stop();
    clock.advance(1s);
    // Timers due at the same time fire in the order they were set.
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "tick@150", "chained@260", "late", "tick@300"}));
    // 299 + 1 + 1000 ms past the clock's start, midnight of 1 January 2026 in UTC.
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(0, 0, 1, 300), Qt::UTC));
}

TEST(ManualClock, SleepResumesACoroutineAtItsTime) {
    ManualClock clock;
    auto sleeper = [](ManualClock& c) -> QCoro::Task<Millis> {
        co_await c.sleep(500ms);
        co_return c.elapsed();
    };
    auto pending = start(sleeper(clock));
    clock.advance(499ms);
    EXPECT_FALSE(pending->done());
    clock.advance(1ms);
    EXPECT_EQ(pending->value, 500ms);
}

// An outage's poll errors, one a second: the first is written, then one line a minute says how many
// came, and the end of the run says how many more.
TEST(RepeatedLine, AnHoursOutageWritesAFewLinesNotThousands) {
    ManualClock clock;
    test::LogCapture log;
    RepeatedLine line(clock);
    // Calls come at seconds 0 to 149. The one at 0 is written, those at 1 to 60 and at 61 to 120
    // make 60 each, and settle() reports the 29 from 121 to 149.
    for (int second = 0; second < 150; ++second) {
        line.log("Poll error: connection refused");
        clock.advance(std::chrono::seconds(1));
    }
    line.settle();
    // After settle() the run is over, so the same text is written at once as a new first line.
    line.log("Poll error: connection refused");
    EXPECT_EQ(log.lines(),
              (QStringList{
                  "Poll error: connection refused", "Poll error: connection refused (repeated 60 times)",
                  "Poll error: connection refused (repeated 60 times)",
                  "Poll error: connection refused (repeated 29 times)", "Poll error: connection refused"}));
}

TEST(SettingsService, DefaultsBeforeInitAndOnAFreshStore) {
    TempStore store;
    // Before init there is no store, yet the getters already answer with the defaults.
    SettingsService settings(store.factory(), {});
    EXPECT_EQ(settings.videoQuality(), VideoQuality::high);
    EXPECT_TRUE(settings.cryAlertsEnabled());
    EXPECT_TRUE(settings.keepScreenOn());
    EXPECT_EQ(settings.store(), nullptr);
    ASSERT_TRUE(finish(settings.init()));
    EXPECT_EQ(settings.videoQuality(), VideoQuality::high);
    EXPECT_TRUE(settings.cryAlertsEnabled());
}

// A store that cannot be written (a read-only or full folder) is an error the caller sees.
TEST(SettingsService, AWriteThatFailsIsAnError) {
    SettingsService settings(
        [] {
            // /dev/null is a device and not a folder, so nothing can be created below it, whatever
            // rights the test runs with.
            return std::make_unique<QSettings>(QStringLiteral("/dev/null/crivana/prefs.ini"),
                                               QSettings::IniFormat);
        },
        {});
    auto saved = finish(settings.setCryAlertsEnabled(false));
    // Two separate checks: the outer value says that the task came to its end, the inner one that
    // its result is an error.
    ASSERT_TRUE(saved);
    ASSERT_FALSE(*saved);
    EXPECT_EQ(saved->error().message, "Settings could not be saved");
    EXPECT_FALSE(settings.cryAlertsEnabled());  // it holds for this run
}

TEST(SettingsService, WritesPersistAndOnlyTheQualityNotifies) {
    TempStore store;
    {
        // The block destroys this service and the store it holds before the file is opened again,
        // so what follows is read from saved settings and not from its memory.
        SettingsService settings(store.factory(), {});
        int notified = 0;
        QObject subscriber;
        // subscriber is the connection's context: destroyed before notified, it ends the
        // connection while the counter still exists.
        QObject::connect(settings.notifier(), &Notifier::changed, &subscriber, [&] { ++notified; });
        ASSERT_TRUE(finish(settings.setCryAlertsEnabled(false)));
        ASSERT_TRUE(finish(settings.setKeepScreenOn(false)));
        EXPECT_EQ(notified, 0);
        ASSERT_TRUE(finish(settings.setVideoQuality(VideoQuality::low)));
        EXPECT_EQ(notified, 1);
    }
    QSettings raw(store.path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("video_quality")).toString(), QStringLiteral("low"));

    SettingsService reopened(store.factory(), {});
    ASSERT_TRUE(finish(reopened.init()));
    EXPECT_EQ(reopened.videoQuality(), VideoQuality::low);
    EXPECT_FALSE(reopened.cryAlertsEnabled());
    EXPECT_FALSE(reopened.keepScreenOn());

    // Another writer of the store is seen at the next read; a name that is no quality reads as high.
    raw.setValue(QStringLiteral("video_quality"), QStringLiteral("ultra"));
    // Setting a value may change only what QSettings holds in memory; sync puts it in the file.
    // The reopened service then reads it without another init.
    raw.sync();
    QSettings(store.path(), QSettings::IniFormat).sync();
    EXPECT_EQ(reopened.videoQuality(), VideoQuality::high);
}

TEST(StationConfig, LayersTheUsersFileOverTheDefaults) {
    QTemporaryDir dir;
    const QString defaults =
        writeFile(dir, "defaults.conf",
                  "[signaling]\nendpoint=https://signal.example.org/signal.php\n"
                  "[ice]\nturn_host=turn.example.org\nstun_urls=\"stun:a:19302,stun:b:19302\"\n"
                  "[site]\nurl=https://example.org\n");
    const QString user =
        writeFile(dir, "user.conf",
                  "[signaling]\ntoken=abcdefgh1234\n[ice]\nturn_username=someuser\n"
                  "turn_credential=Secret0\n[media]\nsource=test\ntest_sound=clicks\ntest_torch=false\n"
                  "test_time_code=true\ntest_cameras=1\n[alerts]\nconnection_lost_after=45\n");
    auto base = StationConfig::overlay({}, defaults);
    ASSERT_TRUE(base.ok()) << base.error().message;
    // The result of the first overlay is the base of the second. Values are laid over one by one,
    // not by section: the user's [ice] part sets only the user name and credential, and the STUN
    // list from the defaults stays.
    auto config = StationConfig::overlay(*base, user);
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->signalingEndpoint, QUrl(QStringLiteral("https://signal.example.org/signal.php")));
    EXPECT_EQ(config->signalingToken, QStringLiteral("abcdefgh1234"));
    EXPECT_EQ(config->stunUrls,
              (QStringList{QStringLiteral("stun:a:19302"), QStringLiteral("stun:b:19302")}));
    EXPECT_EQ(config->turnUsername, QStringLiteral("someuser"));
    EXPECT_EQ(config->mediaSource, QStringLiteral("test"));
    EXPECT_EQ(config->testSound, QStringLiteral("clicks"));
    EXPECT_FALSE(config->testTorch);
    EXPECT_TRUE(config->testTimeCode);
    EXPECT_EQ(config->testCameras, 1);
    EXPECT_EQ(config->connectionLostAfterSeconds, 45);
    EXPECT_EQ(config->videoCodec, QStringLiteral("vp8"));  // not in either file
    EXPECT_EQ(config->siteUrl, QUrl(QStringLiteral("https://example.org")));
}

TEST(StationConfig, RefusesWhatCannotWork) {
    QTemporaryDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"[signaling]\nendpoint=ftp://x/signal.php\n", "endpoint is not an http(s) address"},
        {"[signaling]\nendpoint=https://x/signal.php?token=abc\n", "must not carry a query"},
        {"[media]\nsource=webcam\n", "source must be one of system, test"},
        {"[media]\ntest_sound=lullaby\n", "test_sound must be one of"},
        {"[media]\naudio_output=hdmi\n", "audio_output must be one of"},
        {"[media]\nvideo_codec=av1\n", "video_codec must be one of vp8, h264"},
        {"[media]\ntest_torch=maybe\n", "test_torch must be true or false"},
        {"[media]\ntest_time_code=yes\n", "test_time_code must be true or false"},
        {"[media]\ntest_cameras=3\n", "test_cameras must be 1 or 2"},
        {"[alerts]\nconnection_lost_after=soon\n", "connection_lost_after must be a number of seconds"},
        {"[alerts]\nconnection_lost_after=1\n", "from 5 to 600"},
    };
    for (const auto& [text, error] : cases) {
        // Every case writes bad.conf anew, so one case's bad line cannot reach the next.
        auto config = StationConfig::overlay({}, writeFile(dir, "bad.conf", text));
        ASSERT_FALSE(config.ok()) << text;
        EXPECT_NE(config.error().message.find(error), std::string::npos) << config.error().message;
    }
    // load() fails for a path that does not exist; it does not quietly go on with the defaults.
    EXPECT_FALSE(StationConfig::load(dir.filePath(QStringLiteral("missing.conf"))).ok());
}

TEST(IceConfig, ServerListFromTheSettings) {
    StationConfig config;
    config.turnHost = QStringLiteral("turn.example.org");
    config.turnUsername = QStringLiteral("abcdefghijk");
    config.turnCredential = QStringLiteral("Credential0000000000000000000");
    config.stunUrls = {QStringLiteral("stun:one:19302"), QStringLiteral("stun:two:19302")};
    SettingsService settings([] { return nullptr; }, config);
    // One TURN host gives three addresses on port 3478: the relay over UDP and over TCP, in an
    // entry with the credentials, and a STUN address added after the configured ones.
    EXPECT_EQ(
        IceConfig::configuration(settings.iceServers()).dump(),
        R"({"iceServers":[{"urls":["turn:turn.example.org:3478?transport=udp","turn:turn.example.org:3478?transport=tcp"],)"
        R"("username":"abcdefghijk","credential":"Credential0000000000000000000"},)"
        R"({"urls":["stun:one:19302","stun:two:19302","stun:turn.example.org:3478"]}],)"
        R"("iceTransportPolicy":"all","sdpSemantics":"unified-plan","iceCandidatePoolSize":4})");

    // Entries that would be sent broken are left out.
    config.turnCredential.clear();
    // Without a credential the TURN entry goes, but the same host still stands in the STUN list,
    // which carries no credentials.
    EXPECT_EQ(SettingsService([] { return nullptr; }, config).iceServers().dump(),
              R"([{"urls":["stun:one:19302","stun:two:19302","stun:turn.example.org:3478"]}])");
    config.turnHost.clear();
    config.stunUrls.clear();
    // With no address left the STUN entry goes too, so the list is empty and does not hold an
    // entry without urls.
    EXPECT_EQ(SettingsService([] { return nullptr; }, config).iceServers().dump(), "[]");
}

TEST(IceConfig, ConstraintMaps) {
    EXPECT_EQ(
        IceConfig::peerConstraints().dump(),
        R"({"mandatory":{"OfferToReceiveAudio":true,"OfferToReceiveVideo":true},"optional":[{"DtlsSrtpKeyAgreement":true}]})");
    EXPECT_EQ(IceConfig::peerConstraints(true)["mandatory"].dump(),
              R"({"OfferToReceiveAudio":true,"OfferToReceiveVideo":true,"IceRestart":true})");
    EXPECT_EQ(
        IceConfig::mediaConstraintsBaby(VideoQuality::medium)["video"].dump(),
        R"({"facingMode":"environment","width":{"ideal":960},"height":{"ideal":540},"frameRate":{"ideal":20,"max":20}})");
    EXPECT_EQ(IceConfig::mediaConstraintsBaby(VideoQuality::low)["audio"].dump(),
              R"({"echoCancellation":true,"noiseSuppression":true,"autoGainControl":true})");
    EXPECT_EQ(IceConfig::mediaConstraintsParentMic()["video"], false);

    // Changes a copy and asks again: a function that handed out one shared object would let one
    // caller's restart leak into later connections.
    Json first = IceConfig::peerConstraints();
    first["mandatory"]["IceRestart"] = true;
    EXPECT_FALSE(IceConfig::peerConstraints()["mandatory"].contains("IceRestart"));
}

// Codes of different areas never meet: neither as (area, code) nor as plain numbers.
TEST(ErrorAreas, NoCodeOfOneAreaEqualsAnothers) {
    const Error notImplemented = Error::of(ChannelErrorCode::notImplemented, "no handler");
    EXPECT_FALSE(notImplemented.is(RecordingErrorCode::noFolder));
    // A code is read together with its area, so a channel error gives none here, whatever its
    // number.
    EXPECT_EQ(recordingErrorCode(notImplemented), RecordingErrorCode::none);
    EXPECT_TRUE(MethodChannel::isNotImplemented(notImplemented));
    EXPECT_FALSE(MethodChannel::isNotImplemented(recordingError(RecordingErrorCode::noFolder, "x")));
    EXPECT_NE(int(ChannelErrorCode::notImplemented), int(RecordingErrorCode::noFolder));
    EXPECT_NE(int(ChannelErrorCode::notImplemented), int(SignalingError::other));
    EXPECT_NE(int(SignalingError::unreachable), int(RecordingErrorCode::noVideo));
    // An Error built from a bare number has no area, so even the number of busy is not taken for a
    // recording refusal.
    EXPECT_EQ(recordingErrorCode(Error{"plain", int(RecordingErrorCode::busy)}), RecordingErrorCode::none);
}
