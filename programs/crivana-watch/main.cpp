// crivana-watch: a headless parent station. Prints one JSON object per line for each event.
//   crivana-watch --pin PIN [--config FILE] [--name NAME] [--duration SECONDS] [--on-cry COMMAND [ARG...]]
//                 [--on-lost COMMAND [ARG...]] [--record DIR [--quality low|medium|high]] [--play]
//                 [--time-codes] [--clips DIR]

#include "application.h"
#include "providers/session_provider.h"
#include "services/clips/cry_clips.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/settings/settings_service.h"
#include "station_support.h"
#include "time_code.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <QDateTime>

#include <algorithm>
#include <cstdio>

using namespace crivana;

namespace {

constexpr const char* kUsage =
    "usage: crivana-watch --pin PIN [--config FILE] [--name NAME] [--duration SECONDS] [--frames-every MS] "
    "[--on-cry COMMAND [ARG...]] [--on-lost COMMAND [ARG...]] [--record DIR [--quality low|medium|high]] "
    "[--play] [--time-codes] [--clips DIR]\n"
    "  --on-cry runs its command each time a cry alert rises, --on-lost each time the baby station\n"
    "  has not been heard for a while; each takes what follows it (up to the other one) as the command\n"
    "  and its arguments, run without a shell\n"
    "  --record records what arrives on this computer, in five-minute MP4 files in DIR\n"
    "  --clips writes a clip of each cry (the 10 s before it and the 20 s after) into DIR/Clips\n"
    "  --play plays the sound on the output the settings name ([media] audio_output, audio_output_file)\n"
    "  --time-codes prints the capture time that each picture shown carries (a test source's\n"
    "  [media] test_time_code) beside the time it was shown, both in ms of the wall clock\n";

// One run's state, held by shared_ptr in the notifier, frame, timer and stop callbacks, so it
// outlives run(), which returns once they are set up. session and camera must be set before look()
// is called, since it uses them unchecked.
struct Watch {
    std::shared_ptr<SessionProvider> session;
    std::shared_ptr<WebRtcController> camera;
    QElapsedTimer sincePairing;
    std::uint64_t frames = 0, framesAtLastReport = 0;
    bool firstFrame = false;
    QStringList onCry, onLost;
    station::SessionReporter reporter;
    std::optional<QString> recordDir;
    RecordingQuality quality = RecordingQuality::medium;
    // starting is true while a setRecording call is awaited, so look() does not issue a second
    // one; stopping is set once and keeps look() from recording again while the program ends.
    bool starting = false, stopping = false;
    // Neither timer is valid until its event first happens, and an invalid one holds nothing back.
    // busySince is invalidated on each new attempt, so a further busy answer can start a fresh
    // minute.
    QElapsedTimer sinceFailedStart, busySince;
    std::optional<QString> saved;
    // Declared before clips because CryClips is given a reference to it: members are destroyed in
    // reverse order, so the library goes last.
    std::unique_ptr<ClipLibrary> clipLibrary;
    std::unique_ptr<CryClips> clips;

    void look() {
        const auto rising = reporter.look(*camera);
        // The commands hang on rising flags, not on the alert being up; otherwise one long cry
        // would start the command again at every change.
        if (rising.cry)
            run(onCry, "--on-cry");
        if (rising.connectionLost)
            run(onLost, "--on-lost");
        reportSaved();
        if (clips)
            clips->update(
                CryClips::of(*camera, QString::fromStdString(session->cameraLabel(
                                          camera, [](int n) { return "Camera " + std::to_string(n); }))));
        if (recordingErrorCode(camera->recordingError()) == RecordingErrorCode::busy && !busySince.isValid())
            busySince.start();  // another parent records this baby station: ask again in a while
        // A failed start holds off the next for 5 s, a busy baby station for 60 s, and the longer
        // one wins when both run. No timer fires at the end: the next change after it retries, so
        // a failure at 0 s with changes at 2 s and 7 s is retried at 7 s.
        const bool waiting = (sinceFailedStart.isValid() && sinceFailedStart.elapsed() < 5000) ||
                             (busySince.isValid() && busySince.elapsed() < 60'000);
        if (recordDir && !starting && !stopping && !waiting && camera->status() == MonitorStatus::connected &&
            camera->remoteRenderer()->stream() && !camera->parentLocalRecording().isActive()) {
            busySince.invalidate();
            startRecording();
        }
    }

    void reportSaved() {
        const auto& last = camera->parentLocalRecording().lastSavedPath();
        if (last && last != saved) {
            saved = last;
            station::emit({{"event", "saved"}, {"path", last->toStdString()}});
        }
    }

    /// Recording starts once pictures come, and again after the link came back.
    void startRecording() {
        starting = true;
        // The lambda captures nothing and takes its values as parameters: a coroutine copies
        // parameters into its frame, while captures would be gone with the temporary lambda after
        // the first suspension.
        [](Watch* self, std::shared_ptr<WebRtcController> camera) -> QCoro::Task<> {
            const bool ok = co_await camera->setRecording(true, self->recordDir, self->quality,
                                                          RecordingSink::parentLocal);
            self->starting = false;
            if (!ok)
                self->sinceFailedStart.start();
        }(this, camera);
    }

    static void run(const QStringList& command, const char* option) {
        // An option not given leaves an empty command, which is skipped quietly. The program
        // started is on its own: the error reports a failure to start it, not its exit code.
        if (!command.isEmpty() && !QProcess::startDetached(command.first(), command.mid(1)))
            station::emit(
                {{"event", "error"}, {"message", std::string("could not run the ") + option + " command"}});
    }
};

/// The capture time the latest picture carries, and now: the picture is shown as it is decoded.
void reportTimeCode(const engine::VideoRenderer& renderer) {
    const qint64 shown = QDateTime::currentMSecsSinceEpoch();
    const QImage frame = renderer.currentFrame();
    const int band = engine::timecode::bandHeight(frame.width());
    if (band == 0 || band > frame.height())
        return;
    // Just the top band is copied and turned into one byte of grey per pixel, which saves
    // converting the whole picture. bytesPerLine() goes along because QImage pads rows to 4 bytes:
    // 642 pixels take 644.
    const QImage luma = frame.copy(0, 0, frame.width(), band).convertToFormat(QImage::Format_Grayscale8);
    const auto code =
        engine::timecode::read(luma.constBits(), luma.width(), luma.height(), int(luma.bytesPerLine()));
    if (!code) {
        station::emit({{"event", "timeCode"}, {"shown", shown}, {"unreadable", true}});
        return;
    }
    station::emit(
        {{"event", "timeCode"}, {"captured", engine::timecode::unwrap(*code, shown)}, {"shown", shown}});
}

/// Takes `option` and what follows it up to the next of `options` out of `arguments`.
QStringList takeCommand(QStringList& arguments, const QString& option, const QStringList& options) {
    const int at = int(arguments.indexOf(option));
    if (at < 0)
        return {};
    // Without the other option after it the command runs to the end of the line, so further
    // options of this program have to stand before it.
    int end = int(arguments.size());
    for (const QString& other : options) {
        const int next = int(arguments.indexOf(other, at + 1));
        if (other != option && next > at && next < end)
            end = next;
    }
    // For `crivana-watch --pin 1 --on-cry play a.wav --on-lost beep`, at is 3 and end is 6: the
    // command is `play a.wav`, and items 3 to 5 go, leaving --on-lost for the next call.
    const QStringList command = arguments.mid(at + 1, end - at - 1);
    arguments.erase(arguments.begin() + at, arguments.begin() + end);
    return command;
}

// Starts the station, pairs with the one camera, hooks up the callbacks and returns; from then on
// the event loop drives the work. Exit codes: 2 for a missing PIN, 1 when starting or pairing
// fails, 0 through stop.
QCoro::Task<> run(QStringList arguments, std::unique_ptr<station::Application>* application) {
    const QStringList commands{QStringLiteral("--on-cry"), QStringLiteral("--on-lost")};
    // The commands come out first, so an argument of theirs such as --name or --play is not taken
    // for an option of this program.
    const QStringList onCry = takeCommand(arguments, commands[0], commands);
    const QStringList onLost = takeCommand(arguments, commands[1], commands);
    const auto pin = station::optionValue(arguments, "--pin");
    if (!pin || pin->trimmed().isEmpty()) {
        std::fputs(kUsage, stderr);
        QCoreApplication::exit(2);
        co_return;
    }
    station::Application::Options options;
    options.configFile = station::optionValue(arguments, "--config");
    options.playSound = arguments.contains(QStringLiteral("--play"));
    options.talkBack = false;  // it never talks back: no microphone
    // The movie writer (for --record) finishes any file still open when the program ends.
    auto started = co_await station::Application::start(std::move(options));
    if (!started) {
        station::emit({{"event", "error"}, {"message", started.error().message}});
        QCoreApplication::exit(1);
        co_return;
    }
    *application = std::move(*started);

    auto watch = std::make_shared<Watch>();
    watch->onCry = onCry;
    watch->onLost = onLost;
    watch->session = (*application)->session();
    watch->sincePairing.start();
    std::optional<std::string> name;
    if (auto given = station::optionValue(arguments, "--name"))
        name = given->toStdString();
    const std::string room = pin->trimmed().toStdString();
    auto added = co_await watch->session->addParentCam(room, name);
    if (!added) {
        station::emit({{"event", "error"}, {"message", added.error().message}});
        co_await watch->session->endSession();
        QCoreApplication::exit(1);
        co_return;
    }
    watch->camera = *added;
    if (auto dir = station::optionValue(arguments, "--record")) {
        watch->recordDir = QDir(*dir).absolutePath();
        watch->quality = recordingQualityFromName(
            station::optionValue(arguments, "--quality").value_or("medium").toStdString());
        // Shorter files for the end-to-end tests.
        if (auto seconds = station::optionValue(arguments, "--segment-seconds"))
            watch->camera->parentLocalRecording().segmentLength =
                Millis(std::max(1, seconds->toInt()) * 1000);
    }
    if (auto dir = station::optionValue(arguments, "--clips")) {
        const QString folder = QDir(*dir).absolutePath();
        watch->clipLibrary =
            std::make_unique<ClipLibrary>(Clock::system(), (*application)->settings().store());
        watch->clips = std::make_unique<CryClips>(Clock::system(), (*application)->engine(),
                                                  *watch->clipLibrary, [folder] { return folder; });
        // Shorter clips for the end-to-end tests.
        if (auto seconds = station::optionValue(arguments, "--clip-before"))
            watch->clips->before = Millis(std::max(1, seconds->toInt()) * 1000);
        if (auto seconds = station::optionValue(arguments, "--clip-after"))
            watch->clips->after = Millis(std::max(1, seconds->toInt()) * 1000);
        watch->clips->applySettings();
        watch->clips->onClip = [](const ClipRecord& clip, bool complete) {
            station::emit({{"event", complete ? "clipSaved" : "clipStarted"},
                           {"path", clip.path.toStdString()},
                           {"onset", clip.at},
                           {"leadMs", clip.leadMs},
                           {"thumbnail", clip.thumbnail.toStdString()}});
        };
        watch->clips->onFailure = [](const std::string& why) {
            station::emit({{"event", "error"}, {"message", "no clip of a cry: " + why}});
        };
    }
    QObject::connect(watch->session->notifier(), &Notifier::changed, QCoreApplication::instance(),
                     [watch] { watch->look(); });
    // Covers what happened before the connection above was made, which brings no signal of its
    // own.
    watch->look();
    const bool timeCodes = arguments.contains(QStringLiteral("--time-codes"));
    watch->camera->remoteRenderer()->onFrame.add([watch, timeCodes] {
        if (timeCodes)
            reportTimeCode(*watch->camera->remoteRenderer());
        ++watch->frames;
        if (!watch->firstFrame) {
            watch->firstFrame = true;
            station::emit({{"event", "firstFrame"}, {"ms", watch->sincePairing.elapsed()}});
        }
    });
    auto* perSecond = new QTimer(QCoreApplication::instance());
    // --frames-every MS reports more often (benchmarks); the figure stays frames per second.
    const int every =
        std::clamp(station::optionValue(arguments, "--frames-every").value_or("1000").toInt(), 50, 10'000);
    QObject::connect(perSecond, &QTimer::timeout, perSecond, [watch, every] {
        const auto fresh = watch->frames - watch->framesAtLastReport;
        // Scaled to a second: 5 new pictures in 100 ms print 50. every is at least 50, so text
        // that toInt() reads as 0 cannot lead to a division by zero.
        station::emit({{"event", "frames"}, {"perSecond", double(fresh) * 1000.0 / every}});
        watch->framesAtLastReport = watch->frames;
    });
    perSecond->start(every);

    auto stop = [watch, perSecond] {
        perSecond->stop();
        if (watch->stopping)
            return;
        // --duration and a termination signal may both call stop; the flag lets the first one
        // through, and also bars look() from starting a new recording if a change arrives once the
        // old one has ended.
        watch->stopping = true;
        [](std::shared_ptr<Watch> watch) -> QCoro::Task<> {
            // The order matters: the recording and the clips are closed before endSession() takes
            // the session down, and exit() comes last because the awaits need the running event
            // loop.
            if (watch->camera->parentLocalRecording().isActive()) {
                co_await watch->camera->setRecording(false);
                // Asked directly, so the last file is printed before the stopped event; saved
                // keeps it from appearing twice if look() got there first.
                watch->reportSaved();
            }
            if (watch->clips) {
                // A clip cut short by the end still plays; ended here it also has its index.
                watch->clips->finishAll();
                // finishAll() is not awaited, so this pause lets the event loop run for 1.5 s
                // before the session ends.
                co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
            }
            co_await watch->session->endSession();
            station::emit({{"event", "stopped"}, {"frames", watch->frames}});
            QCoreApplication::exit(0);
        }(watch);
    };
    // Counted from here, after pairing: 0.5 gives 500 ms, and text that is no number gives 0 and
    // stops on the next turn of the event loop.
    if (auto duration = station::optionValue(arguments, "--duration"))
        QTimer::singleShot(int(duration->toDouble() * 1000), QCoreApplication::instance(), stop);
    station::onTerminationSignal(stop);
}

}  // namespace

int main(int argc, char** argv) {
    station::limitMallocArenas();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("crivana");
    station::logAs("crivana-watch");
    const QStringList arguments = app.arguments();
    if (arguments.contains("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (auto wrong = station::checkSharedOptions(arguments)) {
        std::fprintf(stderr, "crivana-watch: %s\n%s", wrong->c_str(), kUsage);
        return 2;
    }
    std::unique_ptr<station::Application> application;
    // Queued so that run() starts inside exec(): QCoreApplication::exit() has no effect before the
    // loop runs, and run() may call it straight away for a missing PIN.
    QTimer::singleShot(0, &app, [&] { run(arguments, &application); });
    const int code = app.exec();
    application.reset();
    return code;
}
