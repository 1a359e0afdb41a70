// Recording on this computer, the service's side: a fake movie writer on the recorder channel,
// a fake camera track and a manual clock.

#include "fake/fake_engine.h"
#include "platform/manual_clock.h"
#include "platform/method_channel.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/settings/settings_service.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

using namespace crivana;
using namespace std::chrono_literals;
using crivana::test::finish;
using crivana::test::spin;

namespace {

QByteArray fakePng(int size) {
    QByteArray bytes(size, 'x');
    bytes[0] = char(137);
    bytes[1] = 'P';
    bytes[2] = 'N';
    bytes[3] = 'G';
    return bytes;
}

/// Stands in for the host's writer: remembers every call and writes a file of `fileBytes` on "start".
class FakeWriter {
public:
    FakeWriter() {
        channel.setHandler([this](QString method, QVariantMap arguments) -> QCoro::Task<Result<QVariant>> {
            calls.push_back(method);
            if (method == "start") {
                starts.push_back(arguments);
                if (failStart)
                    co_return MethodChannel::error("start_failed", *failStart);
                QFile file(arguments.value("path").toString());
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray(fileBytes, '\0'));
                frames = 0;
                co_return QVariant(QVariantMap{{"hasAudioTrack", true}});
            }
            if (method == "appendPng") {
                appended.push_back(arguments.value("bytes").toByteArray().size());
                keys.push_back(arguments.value("videoTrackId").toString());
                co_return QVariant(QVariantMap{{"frames", acceptFrames ? ++frames : 0}, {"hasAudio", true}});
            }
            if (method == "stop")
                co_return QVariant(QVariantMap{{"frames", frames}, {"hasAudio", false}});
            co_return channel.notImplemented(method);
        });
    }
    ~FakeWriter() { channel.setHandler(nullptr); }
    int count(const QString& method) const { return int(std::count(calls.begin(), calls.end(), method)); }

    MethodChannel channel{QString::fromLatin1(desktopRecorderChannel)};
    std::vector<QString> calls;
    std::vector<QVariantMap> starts;
    std::vector<int> appended;
    std::vector<QString> keys;
    std::optional<QString> failStart;
    qint64 fileBytes = 4096;
    bool acceptFrames = true;
    qlonglong frames = 0;
};

class RecordingServiceTest : public ::testing::Test {
protected:
    RecordingServiceTest()
        : settings([this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
                   {}) {
        finish(settings.init());
        track->frame = fakePng(64);
    }

    /// Runs a task on virtual time: the clock moves in small steps until it completes.
    template <class T>
    T run(QCoro::Task<T>&& task, Millis limit = 60s) {
        auto pending = test::start(std::move(task));
        for (Millis passed{0}; !pending->done() && passed < limit; passed += 20ms) {
            spin(1);
            clock.advance(20ms);
        }
        spin(1);
        EXPECT_TRUE(pending->done());
        return std::move(*pending->value);
    }
    void run(QCoro::Task<>&& task) {
        auto pending = test::start(std::move(task));
        for (int i = 0; i < 100 && !pending->done(); ++i)
            spin(1);
        EXPECT_TRUE(pending->done());
    }
    void advance(Millis duration, Millis step = 25ms) {
        for (Millis passed{0}; passed < duration; passed += step) {
            clock.advance(step);
            spin(1);
        }
    }

    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(21, 3, 4, 123), Qt::LocalTime)};
    SettingsService settings;
    FakeWriter writer;
    std::shared_ptr<engine::fake::FakeTrack> track =
        std::make_shared<engine::fake::FakeTrack>("video-7", "video", true);
    std::shared_ptr<ParentLocalRecordingService> service =
        std::make_shared<ParentLocalRecordingService>(clock, &settings);
};

}  // namespace

TEST(RecordingNames, SegmentFilesAndPumpIntervals) {
    const QDateTime start(QDate(2024, 5, 1), QTime(21, 3, 4, 123));
    EXPECT_EQ(ParentLocalRecordingService::segmentFileName(start, 0, 456),
              "crivana_2024-05-01T21-03-04.123456_s0.mp4");
    EXPECT_EQ(ParentLocalRecordingService::segmentFileName(start, 1), "crivana_2024-05-01T21-03-04.123_s1.mp4");
    EXPECT_EQ(ParentLocalRecordingService::segmentFileName(start, 12, 7), "crivana_2024-05-01T21-03-04.123007_s12.mp4");
    const std::pair<RecordingQuality, int> pumps[] = {
        {RecordingQuality::low, 250}, {RecordingQuality::medium, 167}, {RecordingQuality::high, 125}};
    for (const auto& [quality, ms] : pumps)
        EXPECT_EQ(ParentLocalRecordingService::pumpInterval(quality), Millis(ms));
}

TEST_F(RecordingServiceTest, RecordsInFiveMinuteFilesAndKeepsTheLast) {
    ASSERT_TRUE(run(service->start(dir.filePath("night") + "  ", RecordingQuality::medium, track)));
    EXPECT_TRUE(service->isActive());
    ASSERT_EQ(writer.starts.size(), 1u);
    EXPECT_EQ(writer.starts[0].value("fps"), 6.0);
    EXPECT_EQ(writer.starts[0].value("videoTrackId"), "video-7");
    EXPECT_TRUE(writer.starts[0].value("path").toString().endsWith("_s0.mp4"));
    EXPECT_EQ(service->loadRememberedDirectory(), dir.filePath("night"));  // trimmed
    // A picture every 167 ms; the second file starts after 300 s.
    const int before = writer.count("appendPng");
    advance(1000ms);
    EXPECT_GE(writer.count("appendPng") - before, 5);
    EXPECT_LE(writer.count("appendPng") - before, 7);
    EXPECT_TRUE(std::all_of(writer.keys.begin(), writer.keys.end(), [](const QString& k) { return k == "video-7"; }));
    advance(300s, 500ms);
    ASSERT_EQ(writer.starts.size(), 2u);
    EXPECT_TRUE(writer.starts[1].value("path").toString().endsWith("_s1.mp4"));
    EXPECT_EQ(service->segmentIndex(), 1);
    EXPECT_TRUE(QFile::exists(writer.starts[0].value("path").toString()));
    auto saved = run(service->stop());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, writer.starts[1].value("path").toString());
    EXPECT_FALSE(service->isActive());
}

TEST_F(RecordingServiceTest, NoPictureWithinEightSecondsLeavesNoFile) {
    writer.acceptFrames = false;
    const Millis began = clock.elapsed();
    auto started = run(service->start(dir.path(), RecordingQuality::high, track));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "No video frames captured - is the baby stream live?");
    EXPECT_GE(clock.elapsed() - began, 8s);
    EXPECT_LT(clock.elapsed() - began, 9s);
    EXPECT_FALSE(service->isActive());
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.mp4"}).isEmpty());
    // Too short, or not a PNG: never handed to the writer.
    writer.appended.clear();
    track->frame = fakePng(31);
    writer.acceptFrames = true;
    EXPECT_FALSE(run(service->start(dir.path(), RecordingQuality::high, track)));
    track->frame = QByteArray(64, 'x');
    EXPECT_FALSE(run(service->start(dir.path(), RecordingQuality::high, track)));
    EXPECT_TRUE(writer.appended.empty());
    EXPECT_EQ(run(service->start("   ", RecordingQuality::high, track)).error().message, "No save folder selected");
}

TEST_F(RecordingServiceTest, ALastFileOf1023BytesIsDeletedOneOf1024Kept) {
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
    EXPECT_EQ(writer.count("stop"), 1);
}

TEST_F(RecordingServiceTest, RevealShowsTheFileElseTheFolderElseTheRememberedOne) {
    std::vector<std::pair<QString, bool>> shown;
    auto saved = ParentLocalRecordingService::revealer();
    ParentLocalRecordingService::revealer() = [&](const QString& path, bool isFile) { shown.emplace_back(path, isFile); };
    run(service->revealInFinder(std::nullopt));
    EXPECT_TRUE(shown.empty());  // nothing known: nothing happens
    service->rememberDirectory(dir.path());
    run(service->revealInFinder(std::nullopt));
    ASSERT_TRUE(run(service->start(dir.path(), RecordingQuality::medium, track)));
    const QString file = *run(service->stop()).value();
    run(service->revealInFinder(std::nullopt));
    ParentLocalRecordingService::revealer() = saved;
    EXPECT_EQ(shown, (std::vector<std::pair<QString, bool>>{{dir.path(), false}, {file, true}}));
}
