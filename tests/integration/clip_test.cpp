// Clips from what a connection received: real encoders and depayloaders, in real time, short lengths.

#include "gst/gst_clip_ring.h"
#include "gst/gst_support.h"
#include "support/movie_probe.h"
#include "support/qt_test_support.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace crivana;
using namespace crivana::engine;
using crivana::test::runUntil;
using crivana::test::spin;
using namespace std::chrono_literals;

namespace {

struct Codec {
    const char* name;
    const char* encoder;  // with its key frame interval as %d frames
    const char* payloader;
    const char* depayloader;
    const char* extension;
    const char* caps;
};

const Codec kCodecs[] = {
    {"vp8", "vp8enc deadline=1 cpu-used=16 keyframe-max-dist=%d", "rtpvp8pay", "rtpvp8depay", ".webm",
     "video/x-vp8"},
    {"h264", "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=%d", "rtph264pay", "rtph264depay",
     ".mp4", "video/x-h264"},
};

/// A live camera and microphone, encoded, payloaded and depayloaded as a connection receives them.
class Received {
public:
    Received(const Codec& codec, int keyEvery) {
        gst::ensureInitialised();
        char encoder[160];
        std::snprintf(encoder, sizeof encoder, codec.encoder, keyEvery);
        const std::string description =
            std::string("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=24/1 ! ") +
            encoder + " ! " + codec.payloader + " ! " + codec.depayloader +
            " name=depay ! fakesink sync=false "
            "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=1 ! opusenc ! rtpopuspay ! "
            "rtpopusdepay name=opusdepay ! fakesink sync=false";
        pipeline = gst_parse_launch(description.c_str(), nullptr);
        // x264enc moves its times 1000 hours on, away from its sound's; a connection's jitter
        // buffer times both by when they came.
        GstElement* depay = gst_bin_get_by_name(GST_BIN(pipeline), "depay");
        GstPad* out = gst_element_get_static_pad(depay, "src");
        gst_pad_add_probe(
            out, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer) {
                constexpr GstClockTime shift = 1000 * 3600 * GST_SECOND;
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (GST_BUFFER_PTS(buffer) >= shift) {
                    buffer = gst_buffer_make_writable(buffer);
                    GST_BUFFER_PTS(buffer) -= shift;
                    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
                    GST_PAD_PROBE_INFO_DATA(info) = buffer;
                }
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
        gst_object_unref(out);
        gst_object_unref(depay);
        ring->tap(pipeline);
    }
    void play() { gst_element_set_state(pipeline, GST_STATE_PLAYING); }
    ~Received() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    GstElement* pipeline = nullptr;
    std::shared_ptr<gst::ClipRing> ring = std::make_shared<gst::ClipRing>();
};

class ClipTest : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override { dir.setAutoRemove(!std::getenv("CLIP_TEST_KEEP")); }
    QTemporaryDir dir;
};

}  // namespace

// The clip holds the kept second and what followed, to its length; it is in the codec's own
// container with its sound beside its picture, and its first key frame is a picture beside it. A
// copy taken while it is written (what a kill leaves) plays too.
TEST_P(ClipTest, HoldsTheKeptSecondsAndWhatFollowsAndPlaysWhileWritten) {
    const Codec& codec = GetParam();
    Received received(codec, 12);
    received.ring->setKeep(GST_SECOND);
    received.play();
    spin(2500);
    // One second kept, half a second of key frames apart: never much more than that is held.
    EXPECT_LT(received.ring->bytesKept(), 400'000u);

    ClipRequest request;
    request.basePath = dir.filePath("clip").toStdString();
    request.back = 1000ms;
    request.length = 3000ms;
    auto clip = received.ring->startClip(request);
    ASSERT_TRUE(clip) << clip.error().message;
    EXPECT_EQ((*clip)->path(), request.basePath + codec.extension);
    EXPECT_GE((*clip)->written(), 1000ms);

    ASSERT_TRUE(runUntil([&] { return (*clip)->written() >= 2000ms; }, 5000));
    const QString copy = dir.filePath(QString("cut") + codec.extension);
    ASSERT_TRUE(QFile::copy(QString::fromStdString((*clip)->path()), copy));

    ASSERT_TRUE(runUntil([&] { return (*clip)->finished(); }, 8000));
    const QString path = QString::fromStdString((*clip)->path());
    const auto movie = test::discover(path);
    ASSERT_TRUE(movie.readable);
    EXPECT_EQ(movie.videoCodec, codec.caps);
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.channels, 1);
    const auto [video, audio] = test::trackSeconds(path);
    EXPECT_NEAR(video, 3.0, 0.15);
    EXPECT_NEAR(audio, video, 0.1);

    const QImage thumbnail(QString::fromStdString((*clip)->thumbnailPath()));
    EXPECT_EQ(thumbnail.size(), QSize(320, 240));

    const auto cut = test::discover(copy);
    EXPECT_TRUE(cut.readable) << "a clip cut while written does not play";
    EXPECT_GT(test::trackSeconds(copy).first, 0.5);
}

// A sender whose key frames are far apart is asked for one, so the ring can begin a clip soon after
// it starts keeping; held open, a clip goes on past its length, and ends when let go.
TEST_P(ClipTest, AsksForAKeyFrameAndGoesOnWhileHeldOpen) {
    const Codec& codec = GetParam();
    Received received(codec, 100'000);
    received.play();
    spin(1000);  // the only key frame of its own has gone by
    received.ring->setKeep(GST_SECOND);
    ClipRequest request;
    request.basePath = dir.filePath("held").toStdString();
    request.length = 1000ms;
    request.longest = 10'000ms;
    Result<ClipPtr> clip = Error{"not yet"};
    ASSERT_TRUE(runUntil(
        [&] {
            clip = received.ring->startClip(request);
            return bool(clip);
        },
        3000))
        << clip.error().message;
    (*clip)->holdOpen(true);
    ASSERT_TRUE(runUntil([&] { return (*clip)->written() >= 2500ms; }, 6000));
    EXPECT_FALSE((*clip)->finished());
    (*clip)->holdOpen(false);
    ASSERT_TRUE(runUntil([&] { return (*clip)->finished(); }, 3000));
    EXPECT_GT(test::trackSeconds(QString::fromStdString((*clip)->path())).first, 2.4);
}

// A sender that makes key frames only when asked is asked often enough that a clip can always begin
// the whole kept length back, and the ring never holds much more than that.
TEST_P(ClipTest, KeepsAKeyFrameTheWholeKeptLengthBackFromASenderThatSendsThemOnlyWhenAsked) {
    Received received(GetParam(), 100'000);
    received.ring->setKeep(GST_SECOND);
    received.play();
    spin(2000);
    GstClockTime shortest = GST_CLOCK_TIME_NONE, longest = 0;
    for (int i = 0; i < 100; ++i) {
        spin(100);
        const GstClockTime span = received.ring->keptSpan();
        shortest = std::min(shortest, span);
        longest = std::max(longest, span);
    }
    EXPECT_GE(shortest, GST_SECOND - 100 * GST_MSECOND);
    EXPECT_LE(longest, 7 * GST_SECOND);
}

// A clip that cannot be written (its folder is gone) ends as failed, and the ring goes on.
TEST_P(ClipTest, AClipThatCannotBeWrittenFails) {
    Received received(GetParam(), 12);
    received.ring->setKeep(GST_SECOND);
    received.play();
    spin(1500);
    ClipRequest request;
    request.basePath = dir.filePath("gone/clip").toStdString();
    request.length = 1000ms;
    auto clip = received.ring->startClip(request);
    ASSERT_TRUE(clip) << clip.error().message;
    ASSERT_TRUE(runUntil([&] { return (*clip)->finished(); }, 5000));
    EXPECT_TRUE((*clip)->failed());
    request.basePath = dir.filePath("next").toStdString();
    auto next = received.ring->startClip(request);
    ASSERT_TRUE(next);
    ASSERT_TRUE(runUntil([&] { return (*next)->finished(); }, 5000));
    EXPECT_FALSE((*next)->failed());
}

INSTANTIATE_TEST_SUITE_P(Codecs, ClipTest, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });
