// crivana-baby: a baby station for Linux. Prints one JSON object per line for each event.
//   crivana-baby [--headless] [--config FILE] [--test-source] [--pin PIN] [--cry-after S] [--cry-for S]
//                [--report-level]
// Without --headless it shows the station's window. SIGUSR1 opens pairing for new parents again.

#include "application.h"
#include "gst/gst_engine.h"
#include "platform/version.h"
#include "providers/session_provider.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/trust/pairing_window.h"
#include "station_support.h"

#include "ui/app_theme.h"
#include "ui/localization.h"
#include "ui/main_window.h"
#include "ui/pairing_screen.h"
#include "ui/screens.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

using namespace crivana;

namespace {

constexpr const char* kUsage =
    "usage: crivana-baby [--headless] [--config FILE] [--test-source] [--pin PIN] [--locale en|sk] "
    "[--cry-after SECONDS] "
    "[--cry-for SECONDS] [--cry-again-after SECONDS] [--between-cries silence|quiet|clicks] "
    "[--report-level]\n";

/// Listens to what the parents say (talk-back) and reports when it starts and stops.
struct TalkBackListener {
    // Ids of the tracks that already have a renderer, so that repeated attach() calls add just one
    // to each.
    std::set<std::string> tracks;
    std::atomic<int> peak{0};
    bool speaking = false;

    // Called at every session change, since tracks can appear at any time. The renderer holds a
    // plain pointer to this struct, so the struct has to live as long as blocks can arrive.
    void attach(const engine::StreamPtr& stream) {
        if (!stream)
            return;
        for (const auto& track : stream->audioTracks())
            if (track->remote() && tracks.insert(track->id()).second)
                track->addAudioRenderer([this](const engine::AudioBlock& block) {
                    int loudest = 0;
                    // The samples of all channels are scanned together, so 480 stereo frames are
                    // 960 values. Widening to int first gives -32768 a magnitude of 32768, which a
                    // 16-bit value can't hold.
                    for (int i = 0; i < block.frames * block.channels; ++i)
                        loudest = std::max(loudest, std::abs(int(block.samples[i])));
                    peak = std::max(peak.load(), loudest);
                });
    }

    /// Once a second: the loudest sample heard, on a 0..1 scale.
    void report() {
        // Taking the peak also clears it for the next second. The limit of 0.02 lies at about 655
        // of 32768: a peak of 656 counts as speech, 655 does not.
        const double level = peak.exchange(0) / 32768.0;
        const bool now = level > 0.02;
        if (now != speaking) {
            speaking = now;
            station::emit({{"event", "talkBack"}, {"active", now}, {"level", level}});
        }
    }
};

/// The microphone's level as the cry rule hears it: once a second, the loudest of that second (tests
/// of the level's scale against the other baby stations).
struct MicrophoneLevel {
    engine::TrackPtr track;
    std::uint64_t listener = 0;
    // Shared with the listener, which keeps its own reference and so doesn't depend on this
    // struct's lifetime.
    std::shared_ptr<double> loudest = std::make_shared<double>(-1.0);  // below 0: nothing heard yet

    void attach(const engine::StreamPtr& stream) {
        const auto audio = stream ? stream->audioTracks() : std::vector<engine::TrackPtr>{};
        // Only the first audio track is followed. With no track, or the same one, the present
        // listener stays; a new track first drops the old listener, so that two microphones don't
        // mix in one peak.
        if (audio.empty() || audio.front() == track)
            return;
        if (track)
            track->removeLevelListener(listener);
        track = audio.front();
        listener = track->addLevelListener(
            [loudest = loudest](double level) { *loudest = std::max(*loudest, level); });
    }

    // A loudest level of 0 is still printed; a second in which no level arrived stays at -1 and
    // prints nothing.
    void report() {
        if (*loudest >= 0.0)
            station::emit({{"event", "level"}, {"peak", *loudest}});
        *loudest = -1.0;
    }
};

/// The station's recording of its own camera and microphone: five-minute files in its videos
/// folder, written by the same movie writer a parent station uses.
struct OwnRecorder {
    std::shared_ptr<ParentLocalRecordingService> files;
    QString folder;
    // The path printed last, so that a file is announced once however often reportSaved() runs.
    std::optional<QString> reported;

    OwnRecorder(const station::Application& app, Millis segment) {
        files = std::make_shared<ParentLocalRecordingService>(Clock::system(), &app.settings(),
                                                              app.recorderChannel());
        files->segmentLength = segment;
        folder = app.settings().stationConfig().recordingDir;
        // Only the "~/" form is expanded. With the home /home/me, "~/night" becomes
        // "/home/me/night", as mid(1) keeps the slash. An empty setting falls to the videos folder
        // below.
        if (folder.startsWith(QStringLiteral("~/")))
            folder = QDir::homePath() + folder.mid(1);
        if (folder.isEmpty())
            folder =
                QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Crivana");
    }

    // The calls are, in order: start, stop, set the failure listener, and tell the folder. Each
    // captures this, so the OwnRecorder has to outlive whoever holds them; the Reporter keeps it.
    LocalRecordingService::Backend backend() {
        return {[this](engine::StreamPtr stream, RecordingQuality quality) -> QCoro::Task<Result<void>> {
                    const auto videos = stream ? stream->videoTracks() : std::vector<engine::TrackPtr>{};
                    if (videos.empty())
                        co_return Error{"No camera track"};
                    engine::TrackPtr track = videos.front();
                    const QString where = folder;
                    co_return co_await files->start(where, quality, track);
                },
                [this]() -> QCoro::Task<> {
                    // This call returns no result, so a failed stop can be told only as an event.
                    // The saved path is looked for after the wait, and also when nothing was
                    // active.
                    if (files->isActive()) {
                        auto stopped = co_await files->stop();
                        if (!stopped)
                            station::emit({{"event", "error"}, {"message", stopped.error().message}});
                    }
                    reportSaved();
                },
                [this](std::function<void(const std::string&, bool)> listener) {
                    files->onFailure = [this, listener](const Error& error, bool ended) {
                        station::emit({{"event", "error"}, {"message", error.message}});
                        reportSaved();
                        listener(error.message, ended);
                    };
                },
                [this] {
                    // Parents hear where, not whose home it is.
                    const QString home = QDir::homePath();
                    QString shown = folder;
                    // The slash in the test keeps a sibling folder apart: with the home /home/me,
                    // "/home/me/Videos" becomes "~/Videos", while "/home/me2/Videos" stays whole.
                    if (shown == home || shown.startsWith(home + QLatin1Char('/')))
                        shown = QLatin1Char('~') + shown.mid(home.size());
                    return shown.toStdString();
                }};
    }

    void reportSaved() {
        const auto& last = files->lastSavedPath();
        if (last && last != reported) {
            reported = last;
            station::emit({{"event", "saved"}, {"path", last->toStdString()}});
        }
    }
};

/// The station's state, and the number of parents connected.
struct Reporter {
    station::SessionReporter session;
    // -1 is no possible count, so the first look prints even 0 parents.
    int parents = -1;
    // Empty until Application::start() calls ownRecording, hence the check in look().
    std::shared_ptr<OwnRecorder> recorder;

    std::optional<std::string> pin;

    void look(const WebRtcController& c) {
        if (c.pin() && c.pin() != pin) {
            pin = c.pin();
            station::emit({{"event", "pin"}, {"pin", *pin}});
        }
        session.look(c);
        if (parents != c.connectedParents()) {
            parents = c.connectedParents();
            station::emit({{"event", "parents"}, {"count", parents}});
        }
        if (recorder)
            recorder->reportSaved();
    }
};

// Builds the station and wires it to the event loop, then ends while timers, signals and
// connections go on working. The arguments come by value because the coroutine's frame outlives
// the call that started it. The Application goes into main's pointer, so that it outlives this
// coroutine and main decides when it is freed.
QCoro::Task<> run(QStringList arguments, std::unique_ptr<station::Application>* application,
                  std::shared_ptr<std::unique_ptr<ui::MainWindow>> window) {
    const bool testSource = arguments.contains("--test-source");
    const bool headless = arguments.contains("--headless");
    auto reporter = std::make_shared<Reporter>();
    // --segment-seconds: shorter files, for the end-to-end tests.
    const int segment = station::optionValue(arguments, "--segment-seconds").value_or("300").toInt();
    station::Application::Options options;
    options.configFile = station::optionValue(arguments, "--config");
    options.testSource = testSource;
    options.role = DeviceRole::baby;
    options.screen = !headless;
    options.ownRecording = [reporter, segment](station::Application& app) {
        // Seconds become milliseconds: 20 gives 20000. The floor of 1 covers text that toInt()
        // can't read, which comes back as 0.
        reporter->recorder = std::make_shared<OwnRecorder>(app, Millis(std::max(1, segment) * 1000));
        return reporter->recorder->backend();
    };
    auto built = co_await station::Application::start(std::move(options));
    if (!built) {
        station::emit({{"event", "error"}, {"message", built.error().message}});
        QCoreApplication::exit(1);
        co_return;
    }
    *application = std::move(*built);
    station::Application& app = **application;
    auto session = app.session();
    auto talkBack = std::make_shared<TalkBackListener>();
    QObject::connect(session->notifier(), &Notifier::changed, QCoreApplication::instance(),
                     [session, reporter, talkBack] {
                         // A change can be announced while there is no controller, so it is tested
                         // each time.
                         if (session->controller()) {
                             reporter->look(*session->controller());
                             talkBack->attach(session->controller()->remoteRenderer()->stream());
                         }
                     });
    auto* listening = new QTimer(QCoreApplication::instance());
    QObject::connect(listening, &QTimer::timeout, listening, [talkBack] { talkBack->report(); });
    listening->start(1000);
    if (arguments.contains("--report-level")) {
        auto level = std::make_shared<MicrophoneLevel>();
        auto* every = new QTimer(QCoreApplication::instance());
        QObject::connect(every, &QTimer::timeout, every, [session, level] {
            if (session->controller())
                level->attach(session->controller()->localRenderer()->stream());
            level->report();
        });
        every->start(1000);
    }
    std::optional<std::string> pin;
    if (auto given = station::optionValue(arguments, "--pin"))
        pin = given->toStdString();
    if (!headless) {
        // The window: the start screen, then the station's own screen; the parents' PIN shows there.
        ui::Screens screens;
        screens.session = session;
        screens.settings = &app.settings();
        screens.timeline = &app.timeline();
        screens.babyStation = true;
        screens.identity = &app.identity();
        screens.remembered = &app.remembered();
        screens.pairingWindow = app.pairingWindow();
        *window = std::make_unique<ui::MainWindow>(
            screens, [](const ui::Screens& s) -> QWidget* { return new ui::PairingScreen(s, false); });
        (*window)->setWindowTitle(
            QCoreApplication::translate("crivana::ui::BabyStationScreen", "Baby station"));
        (*window)->setShutdownHook([session](std::function<void()> done) {
            // Session and callback are passed as parameters because those are copied into the
            // coroutine's frame. As captures they would live in the temporary lambda, which is
            // gone once the coroutine first suspends.
            [](std::shared_ptr<SessionProvider> session, std::function<void()> done) -> QCoro::Task<> {
                co_await session->endSession();
                station::emit({{"event", "stopped"}});
                done();
            }(session, std::move(done));
        });
        (*window)->show();
    }
    // Between the cries: silence, a quiet tone (under the cry threshold), or a click at each whole
    // second (for timing what was recorded), from the first sound on (the tone the microphone opens
    // with would be heard as loud by the first parent).
    const QString chosen = station::optionValue(arguments, "--between-cries").value_or("silence");
    const std::string between = chosen == "quiet" ? "quiet" : chosen == "clicks" ? "clicks" : "silence";
    // Set before startAsBaby() below, so that it is in place when the microphone opens. Without
    // --cry-after the test source keeps the sound it has.
    if (testSource && station::optionValue(arguments, "--cry-after"))
        engine::setTestSound(*app.engine(), between);
    // A default Result<void> counts as success, so the check below passes with a window, where the
    // station is started from the screen instead.
    Result<void> started;
    if (headless)
        started = co_await session->startAsBaby(pin);
    if (!started) {
        station::emit({{"event", "error"}, {"message", started.error().message}});
        co_await session->endSession();
        QCoreApplication::exit(1);
        co_return;
    }
    // A first report without waiting for a change notice; what the notifier has already had
    // printed isn't repeated.
    if (headless)
        reporter->look(*session->controller());

    if (testSource) {
        // A scripted cry: silence, then crying for a while, then silence again; and once more
        // after --cry-again-after seconds of quiet, if given.
        const double after = station::optionValue(arguments, "--cry-after").value_or("-1").toDouble();
        const double length = station::optionValue(arguments, "--cry-for").value_or("10").toDouble();
        const double again = station::optionValue(arguments, "--cry-again-after").value_or("-1").toDouble();
        // Left out, --cry-after reads as -1 and nothing is scheduled; 0 is a valid value and cries
        // at once.
        if (after >= 0) {
            // Fetched before the next line hides the outer app behind the Qt application. The
            // timers' callbacks hold this shared pointer, so the engine stays while they are
            // pending.
            auto engine = app.engine();
            auto* app = QCoreApplication::instance();
            auto cry = [engine, length, app, between] {
                engine::setTestSound(*engine, "cry");
                station::emit({{"event", "scriptedCry"}, {"seconds", length}});
                QTimer::singleShot(int(length * 1000), app,
                                   [engine, between] { engine::setTestSound(*engine, between); });
            };
            QTimer::singleShot(int(after * 1000), app, cry);
            // Both delays count from now: with --cry-after 5, --cry-for 10 and --cry-again-after
            // 20, the first cry runs from 5 to 15 s and the second begins at 35 s.
            if (again >= 0)
                QTimer::singleShot(int((after + length + again) * 1000), app, cry);
        }
    }

    // SIGUSR1 opens pairing again, for a station without a screen ("Add a parent" on one with a screen).
    if (PairingWindow* window = app.pairingWindow()) {
        station::onPairingSignal([window] { window->open(); });
        QObject::connect(window, &PairingWindow::openChanged, window, [](bool open) {
            station::emit({{"event", "pairingWindow"}, {"open", open}});
        });
        // openChanged tells of changes only, so the state at the start is printed here.
        station::emit({{"event", "pairingWindow"}, {"open", window->isOpen()}});
    }
    station::onTerminationSignal([session] {
        // The session is a parameter here too, to stay alive in the coroutine's frame. exit()
        // comes last because the loop has to keep running while the session hangs up.
        [](std::shared_ptr<SessionProvider> session) -> QCoro::Task<> {
            co_await session->endSession();
            station::emit({{"event", "stopped"}});
            QCoreApplication::exit(0);
        }(session);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, before Qt or the media engine can start threads that claim arenas of their own.
    station::limitMallocArenas();
    // Read from argv directly, since the choice between the two application classes comes before
    // arguments() is available.
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        headless = headless || std::string_view(argv[i]) == "--headless";
    // A window needs a display; headless, the station runs anywhere.
    std::unique_ptr<QCoreApplication> app = headless ? std::make_unique<QCoreApplication>(argc, argv)
                                                     : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName("crivana");
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    station::logAs("crivana-baby");
    const QStringList arguments = app->arguments();
    // Tested before the checks, so --help prints the usage and returns 0 even beside a wrong
    // option.
    if (arguments.contains("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (auto wrong = station::checkSharedOptions(arguments)) {
        std::fprintf(stderr, "crivana-baby: %s\n%s", wrong->c_str(), kUsage);
        return 2;
    }
    if (auto between = station::optionValue(arguments, "--between-cries");
        between && *between != "silence" && *between != "quiet" && *between != "clicks") {
        std::fprintf(stderr, "crivana-baby: --between-cries is silence, quiet or clicks\n%s", kUsage);
        return 2;
    }
    std::optional<ui::Localization> localization;
    if (!headless) {
        QString language = ui::resolveLanguage(QLocale::system());
        if (auto forced = station::optionValue(arguments, "--locale"))
            language = *forced;
        localization.emplace(language);
        // The cast holds because a QApplication was made above exactly when headless is false.
        ui::AppTheme::apply(*static_cast<QApplication*>(app.get()));
    }
    std::unique_ptr<station::Application> application;
    auto window = std::make_shared<std::unique_ptr<ui::MainWindow>>();
    // Started from the loop because QCoreApplication::exit() has no effect before exec(), and
    // run() calls it when the start fails. The returned task is dropped: a QCoro task starts at
    // once and goes on without it. The captured locals stay valid, as exec() returns before they
    // go.
    QTimer::singleShot(0, app.get(), [&] { run(arguments, &application, window); });
    const int code = app->exec();
    // The window goes first, as its screens point at services the Application owns, then the
    // Application; the Qt application, declared earlier, is freed last, when main returns.
    window->reset();
    application.reset();
    return code;
}
