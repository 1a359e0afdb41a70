// The movie writer on the real GStreamer path: pictures and sound into MP4 files that GStreamer's
// own discoverer reads back; the sound conversion; the audio tap's registry; the channel's replies.

#include "fake/fake_engine.h"
#include "models/recording_quality.h"
#include "recorder/audio_path.h"
#include "recorder/audio_tap.h"
#include "recorder/desktop_stream_recorder.h"
#include "recorder/recorder_channel.h"
#include "support/movie_probe.h"
#include "support/task_runner.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace crivana;
using namespace crivana::recorder;
using crivana::test::discover;
using crivana::test::finish;
using crivana::test::LogCapture;
using crivana::test::Movie;
using crivana::test::runUntil;
using crivana::test::trackSeconds;

namespace {

// Draws a test picture whose look depends on `shade`, so successive shades give the encoder moving
// content. For width 64 and shade 9 the background is (9, 90, 191) and the white bar starts at x =
// 9 and is 17 pixels wide. The `+ 1` terms keep the modulo off zero and the bar visible even at
// width 1.
QByteArray png(int width, int height, int shade) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(shade % 256, 90, 200 - shade % 200));
    // The painter is a temporary that ends with this statement, so painting is over before the
    // image is saved.
    QPainter(&image).fillRect(shade % (width / 2 + 1), 0, width / 4 + 1, height, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray noise(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 2463534242u + std::uint32_t(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            row[x] = 0xff000000u | (state & 0xffffffu);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A received camera in the fake engine: its video track and, in the same stream, its sound.
struct Camera {
    std::shared_ptr<engine::fake::FakeEngine> engine = std::make_shared<engine::fake::FakeEngine>();
    std::shared_ptr<engine::fake::FakeTrack> video =
        std::make_shared<engine::fake::FakeTrack>("video-1", "video", true);
    std::shared_ptr<engine::fake::FakeTrack> audio =
        std::make_shared<engine::fake::FakeTrack>("audio-1", "audio", true);
    // Both tracks join the stream before either is received, so the sound is already beside the
    // video when the video arrives. The tests that ask for sound by "video-1" alone rest on this.
    Camera() {
        auto pc = finish(engine->createPeerConnection(Json::object())).value();
        auto stream = std::make_shared<engine::fake::FakeStream>("stream-1");
        stream->addTrack(audio);
        stream->addTrack(video);
        std::static_pointer_cast<engine::fake::FakePeerConnection>(*pc)->receiveTrack(video, {stream});
        std::static_pointer_cast<engine::fake::FakePeerConnection>(*pc)->receiveTrack(audio, {stream});
    }
};

/// Plays a 440 Hz stereo tone into `track` in 10 ms blocks at the pace of real time.
class TonePlayer {
public:
    // The thread keeps a reference to `track`, so the track must outlive the player. It walks the
    // track's renderer map without a lock, so recording starts before a player is made and stops
    // after it is gone.
    explicit TonePlayer(engine::fake::FakeTrack& track)
        : m_thread([this, &track] {
              std::vector<std::int16_t> samples(480 * 2);
              std::int64_t n = 0;
              // Deadlines are counted from one starting point instead of sleeping 10 ms after each
              // block, so the time spent in the renderers does not add up to drift.
              auto next = std::chrono::steady_clock::now();
              while (!m_stop) {
                  // `n` runs on across blocks while `i` restarts, which keeps the sine continuous
                  // at block borders. Both channels get the same sample, so a mono mix has the
                  // same level.
                  for (int i = 0; i < 480; ++i, ++n)
                      samples[2 * i] = samples[2 * i + 1] =
                          std::int16_t(8000 * std::sin(2 * M_PI * 440 * n / 48000.0));
                  engine::AudioBlock block{samples.data(), 480, 2, 48000};
                  for (auto& [id, renderer] : track.renderers)
                      renderer(block);
                  next += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    // The flag must be set before the join, or the loop would never end. The wait is normally no
    // longer than the block in progress.
    ~TonePlayer() {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before `m_thread` because members are initialised in order: the thread reads this
    // flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

TEST(AudioPath, MixesDownAndResamplesToMono48k) {
    std::vector<float> stereo(480 * 2, 0.25f);
    // Frame 0 is full scale up and frame 1 full scale down. Both must come out at the same
    // magnitude, so -1.0 maps to -32767, not -32768.
    stereo[0] = stereo[1] = 1.0f;
    stereo[2] = stereo[3] = -1.0f;
    // The second argument is a byte count: 960 floats × 4 bytes make 3840 bytes, or 480 stereo
    // frames of 8 bytes.
    auto mono = monoPcm48k(stereo.data(), stereo.size() * 4, {48000, 2, 32, true});
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->size(), 480u);
    EXPECT_EQ((*mono)[0], 32767);
    EXPECT_EQ((*mono)[1], -32767);
    EXPECT_EQ((*mono)[2], 8192);  // 0.25 × 32767 rounded
    // 441 frames at 44100 Hz last 10 ms, which is 480 frames at 48000 Hz.
    std::vector<std::int16_t> cd(441, 1000);
    EXPECT_EQ(monoPcm48k(cd.data(), cd.size() * 2, {44100, 1, 16, false})->size(), 480u);
    // A rate half a hertz off must not cost a frame: 441 × 48000 / 48000.5 is about 440.995, and
    // 441 must still come back.
    EXPECT_EQ(monoPcm48k(cd.data(), cd.size() * 2, {48000.5, 1, 16, false})->size(), 441u);
    const std::int16_t pair[] = {3, -4};
    EXPECT_EQ(monoPcm48k(pair, 4, {48000, 2, 16, false})->at(0), 0);  // -1 / 2 truncates to 0
    // Six bytes would hold two whole 24-bit mono frames, so it is the sample format that is
    // refused here, not the length.
    const unsigned char packed24[6] = {};
    EXPECT_FALSE(monoPcm48k(packed24, 6, {48000, 1, 24, false}));
    EXPECT_FALSE(monoPcm48k(pair, 1, {48000, 2, 16, false}));  // shorter than one frame
}

TEST(AudioTap, OneRendererPerTrackReboundWhenTheTrackComesBack) {
    Camera camera;
    auto taps = std::make_shared<AudioTaps>();
    {
        RemoteAudioTap first(camera.engine, "video-1", std::nullopt, taps),
            second(camera.engine, "video-1", std::nullopt, taps);
        EXPECT_TRUE(first.hasAudioTrack());
        first.start();
        second.start();
        second.start();  // twice starts once
        EXPECT_EQ(camera.audio->renderers.size(), 1u);
        std::atomic<int> heard{0};
        second.setSampleCallback([&](const engine::AudioBlock&) { ++heard; });
        std::int16_t silence[480] = {};
        for (auto& [id, renderer] : camera.audio->renderers)
            renderer({silence, 480, 1, 48000});
        EXPECT_EQ(heard, 1);  // only the latest user of a renderer hears it
        first.stop();         // a file closing after the next one began
        for (auto& [id, renderer] : camera.audio->renderers)
            renderer({silence, 480, 1, 48000});
        EXPECT_EQ(heard, 2);
        second.stop();
        second.stop();
    }
    EXPECT_EQ(camera.audio->renderers.size(), 1u);  // stays on the track for the next recording
    // The same id on a new track object: the renderer moves over.
    auto again = std::make_shared<engine::fake::FakeTrack>("audio-1", "audio", true);
    taps->tapFor(again);
    EXPECT_EQ(camera.audio->renderers.size(), 0u);
    EXPECT_EQ(again->renderers.size(), 1u);
    // A video track nobody knows, on a named connection that receives sound: found by its receivers.
    RemoteAudioTap unknown(camera.engine, "video-9", camera.engine->connections[0]->id());
    EXPECT_EQ(unknown.resolveAudioTrack(), camera.audio);
    RemoteAudioTap elsewhere(camera.engine, "video-9", std::string("pc-none"));
    EXPECT_EQ(elsewhere.resolveAudioTrack(), nullptr);
    taps->releaseAll();
    EXPECT_EQ(again->renderers.size(), 0u);
    EXPECT_EQ(taps->size(), 0u);
}

TEST(DesktopStreamRecorder, PicturesAndSoundBecomeAPlayableMp4) {
    QTemporaryDir dir;
    Camera camera;
    auto recorder = DesktopStreamRecorder::create(camera.engine);
    // The temporary directory has no "nested" folder yet, so the recording must create it.
    const QString path = dir.filePath("nested/night_s0.mp4");
    ASSERT_TRUE(recorder->start({path, 6, "video-1", std::nullopt, true, camera.audio}));
    std::chrono::steady_clock::time_point last;
    double spanned = 0;
    {
        TonePlayer tone(*camera.audio);
        // The odd size is deliberate: H.264 with 4:2:0 colour needs even dimensions, and 641×361
        // has to end up as the 640×360 checked below.
        EXPECT_EQ(*recorder->appendPng(png(641, 361, 0)), 1);
        const auto first = std::chrono::steady_clock::now();
        // Pictures come late and irregularly, as a busy pump delivers them; each is timed by its capture.
        for (int i = 1; i < 24; ++i) {
            // The sleeps alone add up to 3.88 s: four of 400 ms (i = 5, 10, 15, 20) and nineteen
            // of 120 ms. `spanned` is measured instead, as making and appending the pictures takes
            // time too.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 5 == 0 ? 400 : 120));
            last = std::chrono::steady_clock::now();
            // Every third picture is only 320 wide. It still counts as a frame, and the movie
            // keeps the size set by the first picture.
            recorder->appendPng(png(i % 3 ? 641 : 320, 361, i * 10));
        }
        spanned = std::chrono::duration<double>(last - first).count();
    }
    EXPECT_TRUE(recorder->audioFlag());
    auto stopped = recorder->stopSync(8);
    ASSERT_TRUE(stopped) << stopped.error().message;
    // The first picture plus the 23 from the loop; none may be dropped for coming late or in
    // another size.
    EXPECT_EQ(*stopped, 24);
    const Movie movie = discover(path);
    ASSERT_TRUE(movie.readable);
    EXPECT_EQ(movie.videoCodec, "video/x-h264");
    EXPECT_EQ(movie.profile.find("baseline") != std::string::npos, true) << movie.profile;
    EXPECT_EQ(movie.width, 640);
    EXPECT_EQ(movie.height, 360);
    EXPECT_EQ(movie.channels, 1);
    EXPECT_EQ(movie.rate, 48000);
    const auto [video, audio] = trackSeconds(path);
    // The file spans the pictures' own times (plus the last one's length): no still start while the
    // writer gets going.
    EXPECT_NEAR(video, spanned + 1.0 / 6, 0.3);
    EXPECT_NEAR(video, audio, 0.5);
}

TEST(DesktopStreamRecorder, UnusablePicturesAreSkippedAndAFileWithoutFramesIsNotKept) {
    QTemporaryDir dir;
    // No engine is given, so this recorder has nowhere to find sound.
    auto recorder = DesktopStreamRecorder::create({});
    EXPECT_EQ(recorder->appendPng(png(8, 8, 1)).error().message, "Recorder not started");
    EXPECT_EQ(*recorder->stopSync(1), 0);  // never started
    const QString path = dir.filePath("empty.mp4");
    ASSERT_TRUE(recorder->start({path, 8, std::nullopt, std::nullopt, true}));
    // An unusable picture is not an error: the call succeeds and returns the unchanged count of
    // frames. Seven bytes are shorter than the eight-byte PNG signature; the next input has the
    // length but only the signature's first four bytes.
    EXPECT_EQ(*recorder->appendPng(QByteArray(7, 'x')), 0);
    EXPECT_EQ(*recorder->appendPng(QByteArray("\x89PNGjunk", 8)), 0);
    // This one is a valid PNG, but rounding 1×1 down to even dimensions leaves nothing to encode.
    EXPECT_EQ(*recorder->appendPng(png(1, 1, 0)), 0);
    auto stopped = recorder->stopSync(2);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "No video frames were captured");
    EXPECT_FALSE(QFile::exists(path));
    // The outcome of a finished recording is remembered, so a second stop repeats its error
    // instead of returning 0 as it did before the first start.
    EXPECT_EQ(recorder->stopSync(2).error().message, "No video frames were captured");  // the same, at once
    EXPECT_EQ(recorder->appendPng(png(8, 8, 1)).error().message, "Recorder not started");
    // Without sound and at a clamped rate, a picture makes a file.
    ASSERT_TRUE(recorder->start({path, 60, std::nullopt, std::nullopt, true}));
    EXPECT_EQ(recorder->fps(), 30);
    EXPECT_EQ(*recorder->appendPng(png(64, 48, 3)), 1);
    EXPECT_EQ(*recorder->stopSync(8), 1);
    EXPECT_TRUE(discover(path).readable);
    // Sound was requested, but with no track to be found the file gets no audio stream at all.
    EXPECT_EQ(discover(path).channels, 0);
    ASSERT_TRUE(recorder->start({path, 0.5, std::nullopt, std::nullopt, true}));
    EXPECT_EQ(recorder->fps(), 1);
}

TEST(DesktopStreamRecorder, ANewStartAbandonsTheFileBeingWritten) {
    QTemporaryDir dir;
    auto recorder = DesktopStreamRecorder::create({});
    ASSERT_TRUE(recorder->start({dir.filePath("a.mp4"), 8, std::nullopt, std::nullopt, false}));
    recorder->appendPng(png(64, 48, 1));
    // No stop comes before this start. The count must read 1 after the next picture, not 2, so
    // nothing carries over from the first file.
    ASSERT_TRUE(recorder->start({dir.filePath("b.mp4"), 8, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(*recorder->appendPng(png(64, 48, 2)), 1);  // counted afresh
    EXPECT_EQ(*recorder->stopSync(8), 1);
    EXPECT_TRUE(discover(dir.filePath("b.mp4")).readable);
}

TEST(RecorderChannel, RepliesAsTheLibraryExpects) {
    QTemporaryDir dir;
    Camera camera;
    MethodChannel channel(QString::fromLatin1(desktopRecorderChannel));
    RecorderHost host(channel, camera.engine);
    host.registerChannel();
    auto stop = finish(channel.invokeMethod("stop")).value();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->toMap(), (QVariantMap{{"frames", 0}, {"hasAudio", false}}));
    EXPECT_EQ(finish(channel.invokeMethod("start", {{"fps", 6}}))->error().message,
              "PlatformException(bad_args, path required, null, null)");
    EXPECT_EQ(finish(channel.invokeMethod("appendPng", {{"bytes", QVariantList{1, 2, 3}}}))->error().message,
              "PlatformException(bad_args, bytes required, null, null)");
    auto pause = finish(channel.invokeMethod("pause")).value();
    EXPECT_TRUE(MethodChannel::isNotImplemented(pause.error()));
    const QString path = dir.filePath("c.mp4");
    auto started = finish(channel.invokeMethod(
        "start",
        {{"path", path}, {"fps", "6"}, {"videoTrackId", "video-1"}, {"peerConnectionId", QVariant()}}));
    ASSERT_TRUE(*started);
    EXPECT_EQ((*started)->toMap().value("hasAudioTrack"), true);
    auto appended = finish(channel.invokeMethod("appendPng", {{"bytes", png(64, 48, 1)}})).value();
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->toMap().value("frames").toLongLong(), 1);
    auto stopped = finish(channel.invokeMethod("stop", {{"videoTrackId", "video-1"}}), 20000).value();
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(stopped->toMap().value("frames").toLongLong(), 1);
    EXPECT_EQ(finish(channel.invokeMethod("appendPng", {{"bytes", png(64, 48, 1)}}))->error().message,
              "PlatformException(append_failed, Recorder not started, null, null)");
}

// A recording's quality names the height of its file ("Medium - balanced (~540p)"), whatever the
// baby station sends; a smaller picture is kept as it comes, never blown up.
TEST(RecorderChannel, AFileIsAtMostAsTallAsItsQualitySays) {
    struct Case {
        RecordingQuality quality;
        int sentWidth, sentHeight;
        int width, height;
    };
    const Case cases[] = {
        {RecordingQuality::low, 1280, 720, 640, 360},   {RecordingQuality::medium, 1280, 720, 960, 540},
        {RecordingQuality::high, 1280, 720, 1280, 720}, {RecordingQuality::medium, 640, 360, 640, 360},
        {RecordingQuality::low, 640, 480, 480, 360},
    };
    QTemporaryDir dir;
    Camera camera;
    MethodChannel channel(QString::fromLatin1(desktopRecorderChannel));
    RecorderHost host(channel, camera.engine);
    host.registerChannel();
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(name(c.quality)) + " from " + std::to_string(c.sentHeight);
        const QString path = dir.filePath(QStringLiteral("q%1.mp4").arg(n++));
        auto started = finish(channel.invokeMethod(
            "start",
            {{"path", path}, {"fps", 4}, {"maxHeight", pictureHeight(c.quality)}, {"enableAudio", false}}));
        ASSERT_TRUE(started && *started) << what;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(
                *finish(channel.invokeMethod("appendPng", {{"bytes", png(c.sentWidth, c.sentHeight, i)}})))
                << what;
        auto stopped = finish(channel.invokeMethod("stop"), 20000);
        ASSERT_TRUE(stopped && *stopped) << what;
        const Movie movie = discover(path);
        ASSERT_TRUE(movie.readable) << what;
        EXPECT_EQ(movie.width, c.width) << what;
        EXPECT_EQ(movie.height, c.height) << what;
    }
}

TEST(RecorderHost, AStartDuringAStopGetsAWriterOfItsOwnAndTheClosingFileIsKept) {
    QTemporaryDir dir;
    Camera camera;
    MethodChannel channel(QString::fromLatin1(desktopRecorderChannel));
    RecorderHost host(channel, camera.engine);
    host.registerChannel();
    const QString first = dir.filePath("a.mp4"), second = dir.filePath("b.mp4");
    auto startOn = [&](const QString& path) {
        return finish(
            channel.invokeMethod("start", {{"path", path}, {"fps", 6}, {"videoTrackId", "video-1"}}));
    };
    ASSERT_TRUE(*startOn(first));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(*finish(
            channel.invokeMethod("appendPng", {{"bytes", png(64, 48, i)}, {"videoTrackId", "video-1"}})));
    auto stopping = test::start(channel.invokeMethod("stop", {{"videoTrackId", "video-1"}}));
    ASSERT_TRUE(*startOn(second));
    auto appended =
        finish(channel.invokeMethod("appendPng", {{"bytes", png(64, 48, 9)}, {"videoTrackId", "video-1"}}));
    ASSERT_TRUE(*appended) << (*appended).error().message;
    EXPECT_EQ((*appended)->toMap().value("frames").toLongLong(), 1);
    ASSERT_TRUE(runUntil([&] { return stopping->done(); }, 20000));
    ASSERT_TRUE(*stopping->value) << stopping->value->error().message;
    EXPECT_EQ((*stopping->value)->toMap().value("frames").toLongLong(), 3);
    EXPECT_GT(QFileInfo(first).size(), 1023);  // finished, not abandoned by the start
    auto stopped = finish(channel.invokeMethod("stop", {{"videoTrackId", "video-1"}}), 20000).value();
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(stopped->toMap().value("frames").toLongLong(), 1);
}

TEST(DesktopStreamRecorder, AWriterThatFailsSaysSoAtOnceInItsOwnWords) {
    QTemporaryDir dir;
    Camera camera;
    auto recorder = DesktopStreamRecorder::create(camera.engine);
    const QString path = dir.filePath("night_s0.mp4");
    ASSERT_TRUE(recorder->start({path, 6, std::nullopt, std::nullopt, false}));
    // The disk fills up: every write of the file fails.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link("/dev/full", path));
    // Begins as a success so that the loop is entered; the loop then ends at the first error. The
    // failure surfaces on a later append because writing goes on behind the calls, and 40 rounds
    // of 50 ms give it at least 2 s to show.
    Result<std::int64_t> appended = std::int64_t(0);
    for (int i = 0; i < 40 && appended; ++i) {
        appended = recorder->appendPng(png(64, 48, i));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(appended);
    const std::string why = appended.error().message;
    // The generic encoding text would hide the cause, so the message has to be a more specific
    // one.
    EXPECT_NE(why, describe(RecorderError::encodeFailed));
    auto stopped = recorder->stopSync(8);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message,
              why);  // the writer's own words, without waiting for an end that never comes
}

TEST(DesktopStreamRecorder, ASoundThatNeverComesKeepsEveryPictureWithSilenceBeside) {
    // The camera has a sound track, but nothing is played on it (a silent microphone, a lost tap).
    QTemporaryDir dir;
    Camera camera;
    auto recorder = DesktopStreamRecorder::create(camera.engine);
    const QString path = dir.filePath("night_s0.mp4");
    // Sound is requested and a track is supplied, but no `TonePlayer` is made, so not one block
    // ever arrives.
    ASSERT_TRUE(recorder->start({path, 8, "video-1", std::nullopt, true, camera.audio}));
    // Pictures are stamped as they come: the file lasts as long as the pictures took to come.
    const auto began = std::chrono::steady_clock::now();
    // Forty pictures 125 ms apart match the 8 frames a second asked for and take at least 5 s.
    // Making each picture adds to that, hence the comparison with the measured time.
    for (int i = 0; i < 40; ++i) {
        recorder->appendPng(png(640, 360, i * 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(125));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    auto stopped = recorder->stopSync(8);
    ASSERT_TRUE(stopped) << stopped.error().message;
    // Waiting for sound must not hold back or drop pictures: all 40 have to be in the file.
    EXPECT_EQ(*stopped, 40);
    const Movie movie = discover(path);
    ASSERT_TRUE(movie.readable);
    // The sound track is still written, and the last check wants its silence to run as long as the
    // pictures.
    EXPECT_EQ(movie.channels, 1);
    const auto [video, audio] = trackSeconds(path);
    EXPECT_NEAR(video, took, 0.5);
    EXPECT_NEAR(video, audio, 0.3);
}

namespace {

/// A disk that takes nothing more: the file becomes a pipe whose buffer is already full. `release`
/// reads it from then on, and gives back what the writer wrote.
class StalledDisk {
public:
    explicit StalledDisk(const QString& path) {
        QFile::remove(path);
        const QByteArray name = QFile::encodeName(path);
        if (mkfifo(name.constData(), 0600) != 0)
            return;
        m_reader = open(name.constData(), O_RDONLY | O_NONBLOCK);
        const int writer = open(name.constData(), O_WRONLY | O_NONBLOCK);
        const std::vector<char> fill(4096, 0);
        for (ssize_t wrote; (wrote = write(writer, fill.data(), fill.size())) > 0;)
            m_filled += wrote;
        close(writer);
    }
    ~StalledDisk() {
        release();
        if (m_drain.joinable())
            m_drain.join();
        if (m_reader >= 0)
            close(m_reader);
    }
    bool ready() const { return m_reader >= 0 && m_filled > 0; }
    /// Reads on until the writer closes the file.
    void release() {
        if (m_reader < 0 || m_drain.joinable())
            return;
        fcntl(m_reader, F_SETFL, 0);
        m_drain = std::thread([this] {
            char chunk[65536];
            for (ssize_t got; (got = read(m_reader, chunk, sizeof chunk)) > 0;)
                m_read.append(chunk, int(got));
        });
    }
    /// What the writer wrote, once it closed the file.
    QByteArray written() {
        release();
        m_drain.join();
        return m_read.mid(int(m_filled));
    }

private:
    int m_reader = -1;
    qint64 m_filled = 0;
    QByteArray m_read;
    std::thread m_drain;
};

int threadCount() {
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

TEST(DesktopStreamRecorder, AWriterThatCannotKeepUpHoldsAFewPicturesAndSaysWhatItDropped) {
    QTemporaryDir dir;
    LogCapture log;
    std::optional<StalledDisk> disk;  // outlives the writer, which ends the file it reads
    // Fragments: a pipe cannot be rewound to rewrite an index.
    auto recorder = DesktopStreamRecorder::create({}, MuxMode::fragmented);
    const QString path = dir.filePath("night_s0.mp4");
    ASSERT_TRUE(recorder->start({path, 8, std::nullopt, std::nullopt, false}));
    disk.emplace(path);
    ASSERT_TRUE(disk->ready());
    // Pictures come at their pace (a second of them each round) and the disk never takes one. Noise:
    // the encoder's output is as large as it may be, and soon more than the pipe holds.
    std::vector<QByteArray> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(noise(640, 360, i));
    const std::int64_t began = DesktopStreamRecorder::monotonicNs();
    const std::int64_t offered = 120;
    std::int64_t accepted = 0;
    for (std::int64_t i = 0; i < offered; ++i) {
        accepted = recorder->appendPng(pictures[i % 4], began + i * 125'000'000).value();
        if (i % 8 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Those the encoder and the writer hold (a second of each), not every picture offered.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 40);
    EXPECT_FALSE(log.linesStartingWith("[DesktopRecorder] picture dropped: the encoder is behind").isEmpty());
    // The disk takes data again: the pictures accepted make a movie. (A pipe has no size, so the
    // writer keeps no file of it; what it wrote is read here.)
    disk->release();
    recorder->stopSync(8);
    const QString copy = dir.filePath("copy.mp4");
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(disk->written());
    out.close();
    EXPECT_TRUE(discover(copy).readable);
    EXPECT_NE(log.linesStartingWith("[DesktopRecorder] stop OK frames=" + QString::number(accepted) +
                                    " audio=0 dropped=" + QString::number(offered - accepted))
                  .size(),
              0);
}

TEST(DesktopStreamRecorder, AFileTakesAFewThreadsWhateverTheProcessors) {
    // The encoder's own choice is 1.5 threads a processor, each with pictures of its own.
    QTemporaryDir dir;
    auto recorder = DesktopStreamRecorder::create({});
    const QString path = dir.filePath("night_s0.mp4");
    const int before = threadCount();
    ASSERT_TRUE(recorder->start({path, 8, std::nullopt, std::nullopt, false}));
    const QByteArray picture = png(1280, 720, 3);
    // Until the file has its first picture: by then the encoder has started all its threads.
    int during = 0;
    for (int i = 0; i < 40 && QFileInfo(path).size() == 0; ++i) {
        recorder->appendPng(picture);
        std::this_thread::sleep_for(std::chrono::milliseconds(125));
        during = std::max(during, threadCount());
    }
    ASSERT_GT(QFileInfo(path).size(), 0);
    // The pictures' and the file's streaming threads, the encoder's few and a helper: about seven.
    EXPECT_LE(during - before, 10) << "threads before " << before << ", with a file open " << during;
    EXPECT_GT(*recorder->stopSync(8), 0);
}
