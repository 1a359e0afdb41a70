// Recording on this computer, the service's side: a fake movie writer on the recorder channel,
// a fake camera track and a manual clock.

#include "fake/fake_engine.h"
#include "platform/manual_clock.h"
#include "platform/method_channel.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/settings/settings_service.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using namespace crivana;
using namespace std::chrono_literals;
using crivana::test::finish;
using crivana::test::spin;

namespace {

// Writes the first four bytes of the PNG signature and fills the rest with 'x'. The size must be
// at least 4, since those positions are set unconditionally. In the tests below a 64-byte picture
// is accepted and a 31-byte one is not.
QByteArray fakePng(int size) {
    QByteArray bytes(size, 'x');
    bytes[0] = char(137);
    bytes[1] = 'P';
    bytes[2] = 'N';
    bytes[3] = 'G';
    return bytes;
}

/// Stands in for the host's writer: remembers every call, writes a file of `fileBytes` on "start",
/// and takes as long as told (on the test's clock) to start a file, take a picture or stop.
class FakeWriter {
public:
    explicit FakeWriter(Clock& clock) : clock(clock) {
        // The handler is a coroutine that can pause on the clock, so it takes its arguments by
        // value to have them still after a wait. It writes this->clock because the constructor's
        // parameter of the same name hides the member and is not captured.
        channel.setHandler([this](QString method, QVariantMap arguments) -> QCoro::Task<Result<QVariant>> {
            // Noted before any wait, so count("stop") rises as soon as a stop is asked for. The
            // rotation test uses that to catch a file in the middle of closing.
            calls.push_back(method);
            const QString key = arguments.value("videoTrackId").toString();
            if (method == "start") {
                starts.push_back(arguments);
                // The wait ends when the test moves the clock; real time does nothing for it.
                if (startTakes > 0ms)
                    co_await this->clock.sleep(startTakes);
                // Decided before the file is created, so a refused start leaves nothing on disk
                // and no entry in `open`.
                if (failStart)
                    co_return MethodChannel::error("start_failed", *failStart);
                QFile file(arguments.value("path").toString());
                file.open(QIODevice::WriteOnly);
                // The size on disk is fixed here and does not grow with the pictures, which lets a
                // test choose the size the service finds at the end.
                file.write(QByteArray(fileBytes, '\0'));
                open[key] = arguments.value("path").toString();
                // The count in the replies begins again with each file a camera starts; pathFrames
                // is kept per file and lasts until reset().
                frames[key] = 0;
                co_return QVariant(QVariantMap{{"hasAudioTrack", true}});
            }
            if (method == "appendPng") {
                if (pictureTakes > 0ms)
                    co_await this->clock.sleep(pictureTakes);
                // Noted before the refusals below, so `appended` and `keys` show what the service
                // handed over, whether or not it was taken.
                appended.push_back(arguments.value("bytes").toByteArray().size());
                keys.push_back(key);
                if (failAppend)
                    co_return MethodChannel::error("append_failed", *failAppend);
                // Looked up after the wait: a picture that is still on its way when its file
                // closes gets an error and is not counted for that file.
                if (!open.contains(key))
                    co_return MethodChannel::error("append_failed", "Recorder not started");
                if (acceptFrames)
                    ++pathFrames[open[key]];
                // With acceptFrames off the call still succeeds but reports 0 frames, like a
                // writer that is running and takes nothing in.
                co_return QVariant(
                    QVariantMap{{"frames", acceptFrames ? ++frames[key] : 0}, {"hasAudio", true}});
            }
            if (method == "stop") {
                if (stopTakes > 0ms)
                    co_await this->clock.sleep(stopTakes);
                // Read after the wait, so pictures accepted while the file is closing are part of
                // the count. A stop for a camera with no open file still succeeds, with 0 frames,
                // and adds nothing to `stopped`.
                const qlonglong written = open.contains(key) ? frames[key] : 0;
                if (open.contains(key))
                    stopped.push_back(open[key]);
                open.erase(key);
                co_return QVariant(QVariantMap{{"frames", written}, {"hasAudio", false}});
            }
            co_return channel.notImplemented(method);
        });
    }
    // The handler holds `this`, so it is taken off the channel before the members it uses are
    // destroyed.
    ~FakeWriter() { channel.setHandler(nullptr); }
    // Returns the records and settings to their initial state between cases. Files already on disk
    // stay, which is why the cases record into folders of their own.
    void reset() {
        calls.clear(), starts.clear(), appended.clear(), keys.clear(), stopped.clear();
        open.clear(), frames.clear(), pathFrames.clear();
        failStart.reset(), failAppend.reset();
        fileBytes = 4096;
        acceptFrames = true;
        startTakes = pictureTakes = stopTakes = Millis(0);
    }
    int count(const QString& method) const { return int(std::count(calls.begin(), calls.end(), method)); }
    // Uses at(), so asking for a file that was never started throws instead of reading past the
    // end.
    QString startedPath(std::size_t i) const { return starts.at(i).value("path").toString(); }

    Clock& clock;
    MethodChannel channel{QString::fromLatin1(desktopRecorderChannel)};
    std::vector<QString> calls;
    std::vector<QVariantMap> starts;
    std::vector<int> appended;
    std::vector<QString> keys;
    // Paths in the order their files were closed; the last one is compared with the path that the
    // service returns.
    std::vector<QString> stopped;
    std::map<QString, QString> open;  // the file each camera's writer has open
    std::map<QString, qlonglong> frames;
    std::map<QString, qlonglong> pathFrames;  // pictures each file took
    // While one of these holds a message, each call of its kind fails with it, until it is
    // cleared.
    std::optional<QString> failStart, failAppend;
    qint64 fileBytes = 4096;
    bool acceptFrames = true;
    Millis startTakes{0}, pictureTakes{0}, stopTakes{0};
};

// The order of the members matters. The service is built from the clock, the settings and the
// writer's channel, so it is declared after them and the fixture lets go of it first. The settings
// likewise read their file from `dir`, which is declared before them.
class RecordingServiceTest : public ::testing::Test {
protected:
    RecordingServiceTest()
        : settings(
              [this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
              {}) {
        finish(settings.init());
        track->frame = fakePng(64);
    }

    /// Runs a task on virtual time: the clock moves in small steps until it completes.
    template <class T>
    T run(QCoro::Task<T>&& task, Millis limit = 60s) {
        // Each round first lets ready work run and then moves the clock, so a task that sleeps
        // several times in a row can set its next sleep before time passes again. The default
        // limit of 60 s allows 3000 rounds of 20 ms.
        auto pending = test::start(std::move(task));
        for (Millis passed{0}; !pending->done() && passed < limit; passed += 20ms) {
            spin(1);
            clock.advance(20ms);
        }
        // Lets whatever the last clock step woke run to its end before the result is checked.
        spin(1);
        EXPECT_TRUE(pending->done());
        // Moves the result out of the pending task, so it can be taken once.
        return std::move(*pending->value);
    }
    // For tasks without a result. The clock stands still here, so a task that sleeps on it would
    // use up the 100 rounds and fail the check.
    void run(QCoro::Task<>&& task) {
        auto pending = test::start(std::move(task));
        for (int i = 0; i < 100 && !pending->done(); ++i)
            spin(1);
        EXPECT_TRUE(pending->done());
    }
    // Moves in whole steps: advance(10ms) with the default step moves the clock 25 ms. A coarse
    // step saves rounds, as 300 s takes 600 of them at 500 ms and 12000 at 25 ms.
    void advance(Millis duration, Millis step = 25ms) {
        for (Millis passed{0}; passed < duration; passed += step) {
            clock.advance(step);
            spin(1);
        }
    }

    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(21, 3, 4, 123), Qt::LocalTime)};
    SettingsService settings;
    FakeWriter writer{clock};
    std::shared_ptr<engine::fake::FakeTrack> track =
        std::make_shared<engine::fake::FakeTrack>("video-7", "video", true);
    std::shared_ptr<ParentLocalRecordingService> service =
        std::make_shared<ParentLocalRecordingService>(clock, &settings, writer.channel);
};

}  // namespace

TEST(RecordingNames, SegmentFilesAndPumpIntervals) {
    const QDateTime start(QDate(2024, 5, 1), QTime(21, 3, 4, 123));
    // The third argument follows the milliseconds as three digits, so 456 gives .123456 and 7
    // gives .123007. Left out, as in the second check, it adds no digits. The time has dashes
    // where a clock time would have colons.
    EXPECT_EQ(ParentLocalRecordingService::segmentFileName(start, 0, 456),
              "crivana_2024-05-01T21-03-04.123456_s0.mp4");
    EXPECT_EQ(ParentLocalRecordingService::segmentFileName(start, 1),
              "crivana_2024-05-01T21-03-04.123_s1.mp4");
    EXPECT_EQ(ParentLocalRecordingService::segmentFileName(start, 12, 7),
              "crivana_2024-05-01T21-03-04.123007_s12.mp4");
    // The intervals come to 4, about 6 and 8 pictures a second; the medium one matches the 6.0 fps
    // that the next test expects in the start call.
    const std::pair<RecordingQuality, int> pumps[] = {
        {RecordingQuality::low, 250}, {RecordingQuality::medium, 167}, {RecordingQuality::high, 125}};
    for (const auto& [quality, ms] : pumps)
        EXPECT_EQ(ParentLocalRecordingService::pumpInterval(quality), Millis(ms));
}

TEST_F(RecordingServiceTest, RecordsInFiveMinuteFilesAndKeepsTheLast) {
    // The spaces after the folder name are deliberate: the remembered folder is checked without
    // them further down.
    ASSERT_TRUE(run(service->start(dir.filePath("night") + "  ", RecordingQuality::medium, track)));
    EXPECT_TRUE(service->isActive());
    ASSERT_EQ(writer.starts.size(), 1u);
    EXPECT_EQ(writer.starts[0].value("fps"), 6.0);
    EXPECT_EQ(writer.starts[0].value("maxHeight"), 540);  // "Medium - balanced (~540p)"
    EXPECT_EQ(writer.starts[0].value("videoTrackId"), "video-7");
    EXPECT_TRUE(writer.starts[0].value("path").toString().endsWith("_s0.mp4"));
    EXPECT_EQ(service->loadRememberedDirectory(), dir.filePath("night"));  // trimmed
    // A picture every 167 ms; the second file starts after 300 s.
    const int before = writer.count("appendPng");
    // 1000 / 167 is just under 6, so 5 to 7 pictures leave room for where the clock steps fall.
    advance(1000ms);
    EXPECT_GE(writer.count("appendPng") - before, 5);
    EXPECT_LE(writer.count("appendPng") - before, 7);
    EXPECT_TRUE(
        std::all_of(writer.keys.begin(), writer.keys.end(), [](const QString& k) { return k == "video-7"; }));
    // Together with the second above this passes the first change of file at 300 s and stays well
    // short of another at 600 s.
    advance(300s, 500ms);
    ASSERT_EQ(writer.starts.size(), 2u);
    EXPECT_TRUE(writer.starts[1].value("path").toString().endsWith("_s1.mp4"));
    EXPECT_EQ(service->segmentIndex(), 1);
    EXPECT_TRUE(QFile::exists(writer.starts[0].value("path").toString()));
    auto saved = run(service->stop());
    ASSERT_TRUE(saved);
    // stop() returns the file that was open last, not the first one of the recording.
    EXPECT_EQ(*saved, writer.starts[1].value("path").toString());
    EXPECT_FALSE(service->isActive());
}

TEST_F(RecordingServiceTest, NoPictureWithinEightSecondsLeavesNoFile) {
    // The writer opens its file and answers each picture without an error, but reports 0 frames.
    // Such answers must not pass for a started recording.
    writer.acceptFrames = false;
    const Millis began = clock.elapsed();
    auto started = run(service->start(dir.path(), RecordingQuality::high, track));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "No video frames captured - is the baby stream live?");
    // The upper bound leaves room for the 20 ms steps of run(), which can end a little after the
    // eight seconds.
    EXPECT_GE(clock.elapsed() - began, 8s);
    EXPECT_LT(clock.elapsed() - began, 9s);
    EXPECT_FALSE(service->isActive());
    // The fake did create a file on "start", so an empty folder shows that the service removed it.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.mp4"}).isEmpty());
    // Too short, or not a PNG: never handed to the writer.
    writer.appended.clear();
    // Right first bytes but too short; the second picture is long enough but has the wrong first
    // bytes. Each therefore fails for one reason, and acceptFrames is on again so that the writer
    // cannot be the cause.
    track->frame = fakePng(31);
    writer.acceptFrames = true;
    EXPECT_FALSE(run(service->start(dir.path(), RecordingQuality::high, track)));
    track->frame = QByteArray(64, 'x');
    EXPECT_FALSE(run(service->start(dir.path(), RecordingQuality::high, track)));
    EXPECT_TRUE(writer.appended.empty());
    // A folder of nothing but spaces counts as no folder.
    EXPECT_EQ(run(service->start("   ", RecordingQuality::high, track)).error().message,
              "No save folder selected");
}

TEST_F(RecordingServiceTest, ALastFileOf1023BytesIsDeletedOneOf1024Kept) {
    // Both recordings start successfully, so both have pictures; the size on disk alone decides
    // which file stays.
    for (const qint64 size : {qint64(1023), qint64(1024)}) {
        writer.fileBytes = size;
        ASSERT_TRUE(run(service->start(dir.path(), RecordingQuality::low, track)));
        const QString path = writer.starts.back().value("path").toString();
        auto saved = run(service->stop());
        if (size == 1023) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().message, "Recording produced no usable video (bytes=1023)");
            EXPECT_FALSE(QFile::exists(path));
        } else {
            ASSERT_TRUE(saved);
            EXPECT_EQ(*saved, path);
            EXPECT_TRUE(QFile::exists(path));
        }
        advance(10ms);  // the next file gets a stamp of its own
    }
}

TEST_F(RecordingServiceTest, AStopDuringAStopWaitsForItAndReturnsTheSamePath) {
    ASSERT_TRUE(run(service->start(dir.path(), RecordingQuality::medium, track)));
    // Both stops are started before the clock moves. run() would drive the first to its end before
    // the second began, so the loop below moves them on together, for at most 50 steps of 40 ms.
    auto first = test::start(service->stop());
    auto second = test::start(service->stop());
    for (int i = 0; i < 50 && !(first->done() && second->done()); ++i) {
        spin(1);
        clock.advance(40ms);
    }
    ASSERT_TRUE(first->done() && second->done());
    ASSERT_TRUE(first->value->ok());
    ASSERT_TRUE(second->value->ok());
    EXPECT_EQ(**first->value, **second->value);
    // The second call waited for the first one's result and sent no stop of its own to the writer.
    EXPECT_EQ(writer.count("stop"), 1);
}

TEST_F(RecordingServiceTest, RevealShowsTheFileElseTheFolderElseTheRememberedOne) {
    std::vector<std::pair<QString, bool>> shown;
    // Replaces the fixture's service with one whose reveal callback notes its calls, so no real
    // file manager is opened.
    service = std::make_shared<ParentLocalRecordingService>(
        clock, &settings, writer.channel,
        [&](const QString& path, bool isFile) { shown.emplace_back(path, isFile); });
    run(service->revealInFinder(std::nullopt));
    EXPECT_TRUE(shown.empty());  // nothing known: nothing happens
    service->rememberDirectory(dir.path());
    run(service->revealInFinder(std::nullopt));
    ASSERT_TRUE(run(service->start(dir.path(), RecordingQuality::medium, track)));
    // From here on a saved file is known, and it takes precedence over the remembered folder.
    const QString file = *run(service->stop()).value();
    run(service->revealInFinder(std::nullopt));
    // Three reveals give two entries: the one made before anything was known added nothing.
    EXPECT_EQ(shown, (std::vector<std::pair<QString, bool>>{{dir.path(), false}, {file, true}}));
}

namespace {
/// A file manager on the bus, answering every call and keeping it.
struct FakeFileManager : QDBusVirtualObject {
    std::vector<QDBusMessage> calls;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        calls.push_back(message);
        // An empty reply is enough to count as success; without one the caller would wait until
        // its call timed out.
        bus.send(message.createReply());
        // Tells Qt that the message was dealt with, so it sends no error reply of its own.
        return true;
    }
};
}  // namespace

// "Show in folder" asks the desktop's file manager over the bus, with the file selected or the folder
// open; without one it says so and opens nothing else (the folder's address would start a browser).
TEST(ShowInFileManager, TheFileManagerOnTheBusShowsItElseItSaysThereIsNone) {
    // No connection was ever opened under this name, so it is a disconnected one; the answer must
    // be false, not a wait or a crash.
    EXPECT_FALSE(*finish(ParentLocalRecordingService::showInFileManager(
        QDBusConnection(QStringLiteral("no bus")), QStringLiteral("/tmp"), false)));
    QProcess daemon;
    // A private bus keeps the test apart from the desktop's own file manager. With --nofork the
    // daemon stays the process that kill() ends below, and --print-address=1 writes its address to
    // standard output.
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    // readLine() keeps the line end, which would otherwise become part of the address.
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        // Two names give two separate connections to the same bus, one that asks and one that
        // answers. They live in an inner scope so that these objects are gone before
        // disconnectFromBus() is called; a connection is not closed while an object still refers
        // to it.
        QDBusConnection asking = QDBusConnection::connectToBus(address, QStringLiteral("asking"));
        ASSERT_TRUE(asking.isConnected());
        // The bus works here, but nobody owns the file manager's name yet, which is a different
        // case from having no bus.
        EXPECT_FALSE(*finish(ParentLocalRecordingService::showInFileManager(
            asking, QStringLiteral("/tmp/night_s0.mp4"), true)))
            << "nobody on the bus";

        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("files"));
        FakeFileManager files;
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &files));
        const struct {
            const char* path;
            bool isFile;
            const char* method;
        } cases[] = {{"/tmp/night_s0.mp4", true, "ShowItems"}, {"/tmp", false, "ShowFolders"}};
        for (const auto& c : cases) {
            EXPECT_TRUE(*finish(
                ParentLocalRecordingService::showInFileManager(asking, QString::fromUtf8(c.path), c.isFile)))
                << c.method;
            ASSERT_FALSE(files.calls.empty());
            EXPECT_EQ(files.calls.back().member(), QString::fromUtf8(c.method));
            EXPECT_EQ(files.calls.back().arguments().value(0).toStringList(),
                      QStringList{QStringLiteral("file://") + QString::fromUtf8(c.path)});
        }
        // `files` ends with this scope, so the connection must stop passing calls to it first.
        service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("asking"));
    QDBusConnection::disconnectFromBus(QStringLiteral("files"));
    daemon.kill();
    // Waits for the killed daemon to go, so that the QProcess is not destroyed while it still
    // runs.
    daemon.waitForFinished(3000);
}

// ---- One recording across rotations, link loss, replaced connections and writer failures ----------

namespace {

/// Every file begun holds pictures and is there, or holds none and is gone; no writer is left open.
void expectNothingLost(const FakeWriter& writer) {
    // Call this once the recording has ended; a file still being written would fail here.
    EXPECT_TRUE(writer.open.empty());
    for (const auto& start : writer.starts) {
        const QString path = start.value("path").toString();
        // A file has an entry in pathFrames from its first accepted picture on, so no entry means
        // 0. A start that was refused has neither a file nor pictures and passes the check below.
        const auto frames = writer.pathFrames.contains(path) ? writer.pathFrames.at(path) : 0;
        EXPECT_EQ(QFile::exists(path), frames > 0) << path.toStdString() << " frames=" << frames;
    }
}

}  // namespace

TEST_F(RecordingServiceTest, WhateverHappensDuringTheNextFileEveryPictureStaysInAFile) {
    auto second = std::make_shared<engine::fake::FakeTrack>("video-8", "video", true);
    second->frame = fakePng(64);
    struct Case {
        const char* name;
        Millis at;  // after the rotation began
        std::function<void()> act;
        int keptAtLeast;
    };
    std::shared_ptr<engine::fake::FakeTrack> current;
    // A stop takes 500 ms and the next start 300 ms, so the first file closes from 0 to 500 ms
    // after the rotation began and the next opens from 500 to 800 ms. An act at 200 ms therefore
    // falls in the closing and one at 650 ms in the opening. The last number is the fewest files
    // that must remain on disk.
    const Case cases[] = {
        {"stop while the finished file closes", 200ms, [this] { test::start(service->stop()); }, 2},
        {"stop while the next file opens", 650ms, [this] { test::start(service->stop()); }, 2},
        {"pictures lost", 200ms, [this] { track->failCapture = Error{"no picture"}; }, 1},
        {"connection replaced", 200ms, [&] { current = second; }, 2},
        {"started again", 200ms,
         [this] { test::start(service->start(dir.filePath("again"), RecordingQuality::low, track)); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer.reset();
        track->failCapture.reset();
        current = track;
        // A new service for each case, so that no file number, saved path or phase carries over.
        service = std::make_shared<ParentLocalRecordingService>(clock, &settings, writer.channel);
        service->segmentLength = 10s;
        writer.stopTakes = 500ms;
        writer.startTakes = 300ms;
        // Reads `current` at each call, so assigning another track to it is how a case replaces
        // the connection in the middle of a recording.
        ParentLocalRecordingService::SourceResolver resolve = [&current] {
            return PictureSource{current, {}};
        };
        ASSERT_TRUE(run(service->start(dir.filePath(c.name), RecordingQuality::high, resolve)));
        // The limit of 11 s lies just past the 10 s file length, so a rotation that never comes
        // ends the loop and fails the check below.
        for (Millis waited{0}; writer.count("stop") == 0 && waited < 11s; waited += 25ms)
            advance(25ms);  // until the rotation begins to finish the first file
        ASSERT_EQ(writer.count("stop"), 1);
        advance(c.at);
        c.act();
        // Long enough for the rotation to finish and for missing pictures to be noticed, yet
        // shorter than the next 10 s file.
        advance(6s);
        if (track->failCapture) {
            EXPECT_EQ(service->phase(), RecordingPhase::waitingForPicture);
            track->failCapture.reset();
            advance(2s);
            EXPECT_EQ(service->phase(), RecordingPhase::recording);
        }
        // In the two stop cases the recording has already ended; a further stop() must still give
        // the last saved path.
        auto saved = run(service->stop());
        ASSERT_TRUE(saved);
        ASSERT_TRUE(*saved);
        EXPECT_TRUE(QFile::exists(**saved));
        EXPECT_EQ(**saved, writer.stopped.back());
        EXPECT_EQ(service->phase(), RecordingPhase::idle);
        const auto kept = std::count_if(writer.starts.begin(), writer.starts.end(), [](const QVariantMap& s) {
            return QFile::exists(s.value("path").toString());
        });
        EXPECT_GE(kept, c.keptAtLeast);
        expectNothingLost(writer);
        // After the replacement both the new file and its pictures must go under the new track's
        // id, as the writer keeps its files by that id.
        if (current == second) {
            EXPECT_EQ(writer.starts.back().value("videoTrackId"), "video-8");
            EXPECT_EQ(writer.keys.back(), "video-8");
        }
    }
}

TEST_F(RecordingServiceTest, ALostPictureFinishesTheFileAndTheNextBeginsWhenItComesBack) {
    std::vector<std::pair<std::string, bool>> failures;
    service->onFailure = [&](const Error& error, bool ended) { failures.emplace_back(error.message, ended); };
    ASSERT_TRUE(run(service->start(dir.path(), RecordingQuality::medium, track)));
    advance(20s);
    track->failCapture = Error{"no picture for 3 s"};
    // The limit lies between the two checks: 2.5 s without a picture is still a gap, 3.5 s is a
    // lost link.
    advance(2500ms);
    EXPECT_EQ(service->phase(), RecordingPhase::recording);  // a short gap is not a lost link
    advance(1s);
    EXPECT_EQ(service->phase(), RecordingPhase::waitingForPicture);
    EXPECT_TRUE(service->isActive());
    EXPECT_EQ(service->lastSavedPath(), writer.startedPath(0));  // the file so far is finished and kept
    EXPECT_TRUE(writer.open.empty());
    advance(60s);  // a long outage opens no file
    EXPECT_EQ(writer.starts.size(), 1u);
    track->failCapture.reset();
    advance(500ms);
    EXPECT_EQ(service->phase(), RecordingPhase::recording);
    ASSERT_EQ(writer.starts.size(), 2u);
    // Numbering goes on from the file before the outage; the 60 s without pictures use up no
    // number.
    EXPECT_TRUE(writer.startedPath(1).endsWith("_s1.mp4"));
    EXPECT_EQ(service->segmentIndex(), 1);
    auto saved = run(service->stop());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, writer.startedPath(1));
    // Waiting for the picture is part of a recording that goes on, so an outage is not reported as
    // a failure.
    EXPECT_TRUE(failures.empty());
    expectNothingLost(writer);
}

TEST_F(RecordingServiceTest, AWriterThatFailsKeepsWhatWasWrittenAndSaysWhetherItGoesOn) {
    std::vector<std::pair<std::string, bool>> failures;
    std::vector<Error> reported;  // each as the service gave it
    service->onFailure = [&](const Error& error, bool ended) {
        failures.emplace_back(error.message, ended);
        reported.push_back(error);
    };
    service->segmentLength = 10s;
    // Pictures refused mid-file: that file is kept, a new one begins; refused there too: it ends.
    ASSERT_TRUE(run(service->start(dir.filePath("full"), RecordingQuality::medium, track)));
    advance(3s);
    // Stays set, so the replacement file is refused its pictures too. That gives two reports: the
    // first says the recording goes on, the second that it has ended.
    writer.failAppend = "disk full";
    advance(3s);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0],
              std::make_pair(std::string("A file could not be written to the end "
                                         "(PlatformException(append_failed, disk full, null, null)); "
                                         "a new file was started"),
                             false));
    EXPECT_EQ(failures[1].first,
              "Recording stopped: pictures could not be written (PlatformException(append_failed, "
              "disk full, null, null)); the files so far are kept");
    EXPECT_TRUE(failures[1].second);
    EXPECT_EQ(service->phase(), RecordingPhase::idle);
    // The replacement file took no picture, so it is removed and the first file remains the last
    // one saved.
    EXPECT_EQ(service->lastSavedPath(), writer.startedPath(0));
    expectNothingLost(writer);

    // The next file cannot be opened (the folder went, the disk is full): it ends, the files stay.
    writer.reset();
    // `reported` is not cleared, so it gathers the errors of both halves for the checks at the
    // end.
    failures.clear();
    ASSERT_TRUE(run(service->start(dir.filePath("gone"), RecordingQuality::medium, track)));
    // Set after the first file is open, so the failure meets the rotation at 10 s and not the
    // start of the recording.
    writer.failStart = "could not open the file";
    advance(11s);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].second);
    EXPECT_EQ(failures[0].first,
              "Recording stopped: the next file could not be started "
              "(PlatformException(start_failed, could not open the file, null, null)); "
              "the files so far are kept");
    EXPECT_EQ(recordingErrorCode(recordingError(RecordingErrorCode::writerFailed, "x")),
              RecordingErrorCode::writerFailed);
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(service->lastSavedPath(), writer.startedPath(0));
    expectNothingLost(writer);

    // A baby station that records on its own device sends these as text; the parent reads each
    // back into the code the service gave it.
    ASSERT_EQ(reported.size(), 3u);
    for (const Error& error : reported) {
        EXPECT_EQ(recordingErrorCode(error), RecordingErrorCode::interrupted) << error.message;
        // The peer's side gets nothing but the message, so the code must be readable from its
        // text. Anyone who rewords a message has to keep recordingErrorFromPeer() in step with it.
        EXPECT_EQ(recordingErrorCode(recordingErrorFromPeer(error.message)), recordingErrorCode(error))
            << error.message;
    }
}
