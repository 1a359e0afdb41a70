// Figures of the GStreamer engine on loopback: time from offer to the first decoded frame, and
// the CPU of one 1280x720 at 24 fps stream sent and received.
//   engine_bench [--codec vp8|h264] [--runs N] [--seconds S]

#include "gst/gst_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace crivana;
using namespace crivana::engine;

namespace {

// Measures the engine with both ends of a call in one process. Call::start hands descriptions and
// candidates straight from one connection to the other and waits for the first decoded frame. The
// main function repeats this for the latency figures, then compares processor time for the capture
// alone with that of a whole call. Everything is driven from one Qt event loop, which the await
// helpers keep turning until a coroutine finishes, so the QCoreApplication must exist first.
const Json kCamera = Json::parse(R"({"audio": true,
    "video": {"width": {"ideal": 1280}, "height": {"ideal": 720}, "frameRate": {"ideal": 24, "max": 24}}})");

// Returns whether the condition held at the end, not whether time ran out. With a condition that
// stays false it serves as a pause during which events are still handled.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;  // wakes the loop; it sleeps between events and so costs no processor time
    // Without this tick the wait for events could sleep past the timeout when nothing else
    // happens.
    tick.start(5);
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// An empty optional means a timeout, and the value inside can itself be an error, hence the double
// tests such as !stream || !*stream in the callers.
template <class T>
std::optional<T> await(QCoro::Task<T>&& task, int timeoutMs = 10'000) {
    // Shared with the coroutine, which may finish after the timeout and then still needs somewhere
    // to write.
    auto result = std::make_shared<std::optional<T>>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
    };
    runner(std::move(task), result);
    runUntil([&] { return result->has_value(); }, timeoutMs);
    return *result;
}

void await(QCoro::Task<>&& task, int timeoutMs = 10'000) {
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<> inner, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(inner);
        *out = true;
    };
    runner(std::move(task), done);
    runUntil([&] { return *done; }, timeoutMs);
}

// User plus system time of the whole process, its threads included: 2 s + 1 s and 250 000 + 500
// 000 microseconds give 3.75.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// One call: a sending engine with the test camera, a receiving engine; both in this process.
struct Call {
    // Declared first and so released last, after the connections, the camera and the renderer.
    std::shared_ptr<WebRtcEngine> sending, receiving;
    PeerConnectionPtr offerer, answerer;
    StreamPtr camera;
    RendererPtr renderer;
    std::uint64_t frames = 0;
    // Stays -1 until a frame has arrived.
    qint64 firstFrameMs = -1;
    QElapsedTimer clock;
    // Candidates found before the other side has its remote description wait here, since WebRTC
    // cannot apply them earlier.
    std::vector<IceCandidate> toAnswerer, toOfferer;
    bool answererReady = false, offererReady = false;

    bool start(const EngineOptions& options) {
        sending = createGstEngine(options);
        receiving = createGstEngine(options);
        auto stream = await(sending->getUserMedia(kCamera));
        auto a = await(sending->createPeerConnection(Json::object()));
        auto b = await(receiving->createPeerConnection(Json::object()));
        if (!stream || !*stream || !a || !*a || !b || !*b)
            return false;
        camera = **stream;
        offerer = **a;
        answerer = **b;
        renderer = receiving->createVideoRenderer();
        // The handlers capture this, so a Call must stay where it is once started.
        renderer->onFrame.add([this] {
            if (frames++ == 0)
                firstFrameMs = clock.elapsed();
        });
        answerer->onTrack.add([this](const RtpReceiver& receiver) {
            if (receiver.track->kind() == "video")
                renderer->setStream(receiver.streams.at(0));
        });
        offerer->onIceCandidate.add([this](const IceCandidate& c) {
            if (answererReady)
                answerer->addCandidate(c);
            else
                toAnswerer.push_back(c);
        });
        answerer->onIceCandidate.add([this](const IceCandidate& c) {
            if (offererReady)
                offerer->addCandidate(c);
            else
                toOfferer.push_back(c);
        });
        for (const auto& track : camera->tracks())
            if (auto sender = await(offerer->addTrack(track, camera)); !sender || !*sender)
                return false;
        // Let the encoders produce their caps, as a station's camera does before it is asked to offer.
        runUntil([] { return false; }, 300);

        // The clock starts after the tracks are added and the encoders have warmed up, so the
        // figure covers negotiation, connection and decoding.
        clock.start();
        auto offer = await(offerer->createOffer(Json::object()));
        if (!offer || !*offer || !await(offerer->setLocalDescription(**offer)))
            return false;
        if (!await(answerer->setRemoteDescription(**offer)))
            return false;
        // The flag goes up before the queue is emptied, and exchange detaches the queue: a
        // candidate arriving during the loop goes straight to the answerer instead of into the
        // vector being walked.
        answererReady = true;
        for (const auto& c : std::exchange(toAnswerer, {}))
            answerer->addCandidate(c);
        auto answer = await(answerer->createAnswer(Json::object()));
        if (!answer || !*answer || !await(answerer->setLocalDescription(**answer)))
            return false;
        if (!await(offerer->setRemoteDescription(**answer)))
            return false;
        // The offerer becomes ready later than the answerer, as its remote description is the
        // answer.
        offererReady = true;
        for (const auto& c : std::exchange(toOfferer, {}))
            offerer->addCandidate(c);
        return runUntil([this] { return frames > 0; }, 10'000);
    }

    // The null checks allow for a start that stopped halfway. The camera goes last, after the
    // connection that sends its tracks has closed.
    void stop() {
        if (renderer)
            renderer->dispose();
        if (offerer)
            await(offerer->close());
        if (answerer)
            await(answerer->close());
        if (camera)
            camera->dispose();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    EngineOptions options;
    options.audioOutput = false;
    int runs = 10;
    int seconds = 15;
    // Arguments are read in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored. Text that is not a number becomes 0 and is raised to the
    // minimum.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--codec"))
            options.videoCodec = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(3, std::atoi(argv[i + 1]));
    }

    std::vector<qint64> times;
    for (int run = 0; run < runs; ++run) {
        Call call;
        if (!call.start(options)) {
            std::fprintf(stderr, "run %d: no frame arrived\n", run + 1);
            return 1;
        }
        times.push_back(call.firstFrameMs);
        call.stop();
    }
    // Taken before sorting, which loses the order of the runs.
    const qint64 first = times.front();
    std::sort(times.begin(), times.end());
    // The median is the element at size / 2: of 10 runs the sixth smallest, not a mean of the
    // middle two.
    std::printf(
        "codec %s: offer to first decoded frame over %d runs: median %lld ms, min %lld ms, max %lld ms "
        "(first run %lld ms, with the certificate)\n",
        options.videoCodec.c_str(), runs, static_cast<long long>(times[times.size() / 2]),
        static_cast<long long>(times.front()), static_cast<long long>(times.back()),
        static_cast<long long>(first));

    // The capture alone, then capture plus one connection sending and receiving.
    auto engine = createGstEngine(options);
    auto camera = await(engine->getUserMedia(kCamera));
    if (!camera || !*camera)
        return 1;
    // Lets the start-up cost pass before measuring.
    runUntil([] { return false; }, 1000);
    QElapsedTimer wall;
    double cpu = cpuSeconds();
    wall.start();
    runUntil([] { return false; }, seconds * 1000 / 3);
    // A share of one core: 0.6 s of processor time in 5 s gives 0.12. Work on several threads can
    // take it above 1.
    const double capture = (cpuSeconds() - cpu) / (wall.elapsed() / 1000.0);
    (**camera)->dispose();

    Call call;
    if (!call.start(options))
        return 1;
    runUntil([] { return false; }, 1000);
    // Frames shown before the measured stretch are subtracted; 360 new ones in 15 s make 24.0
    // frames/s.
    const std::uint64_t framesBefore = call.frames;
    cpu = cpuSeconds();
    wall.restart();
    runUntil([] { return false; }, seconds * 1000);
    // Divides by the time that really passed, as the pause can run slightly over.
    const double elapsed = wall.elapsed() / 1000.0;
    const double total = (cpuSeconds() - cpu) / elapsed;
    const double fps = double(call.frames - framesBefore) / elapsed;
    call.stop();
    // Encode plus decode is the remainder after the capture, so transport and display count in it
    // too: 50 % in all less 12 % leaves 38 %.
    std::printf(
        "codec %s: 1280x720 at 24 fps for %d s: %.0f %% of one core in all, capture alone %.0f %%, "
        "so encode plus decode %.0f %%; %.1f frames/s shown\n",
        options.videoCodec.c_str(), seconds, total * 100, capture * 100, (total - capture) * 100, fps);
    return 0;
}
