// The desktop parent station end to end, as a parent uses it: crivana-signal and crivana-baby with
// the test source as processes, this window on the real engine; the PIN typed with key events.

#include "application.h"
#include "services/settings/settings_service.h"
#include "services/trust/parent_trust.h"
#include "station_support.h"
#include "support/movie_probe.h"
#include "support/task_runner.h"
#include "ui/camera_pane.h"
#include "ui/camera_state.h"
#include "ui/main_window.h"
#include "ui/mini_monitor.h"
#include "ui/monitor_views.h"
#include "ui/navigator.h"
#include "ui/pairing_screen.h"
#include "ui/parent_monitor_screen.h"
#include "ui/record_control.h"
#include "ui/role_selection_screen.h"
#include "ui/screens.h"
#include "ui/tray_status.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <cstdlib>
#include <optional>

using namespace crivana;
using namespace crivana::ui;
using crivana::test::finish;
using crivana::test::runUntil;
using crivana::test::spin;

namespace {

/// A station process whose JSON lines are kept.
class Station {
public:
    // Blocks for up to 5 s until the program runs. A program that does not start is not reported
    // here: it shows as the first waitFor() timing out, since no event ever arrives.
    Station(const QString& program, const QStringList& arguments, const QString& home,
            const QProcessEnvironment& extra = {}) {
        auto environment = QProcessEnvironment::systemEnvironment();
        // `extra` goes in before the two home variables, because a later insert() replaces an
        // earlier value: whatever a test passes, the station keeps the home folder it was given.
        environment.insert(extra);
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        m_process.setProcessEnvironment(environment);
        // Runs on the test's own thread while the event loop turns, so `events` needs no lock. One
        // signal can bring several lines or half of one, hence the loop over complete lines only.
        // With exceptions off, a line that is not JSON parses to a discarded value, which is no
        // object and is skipped.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            while (m_process.canReadLine()) {
                const Json line = Json::parse(m_process.readLine().trimmed().toStdString(), nullptr, false);
                if (line.is_object())
                    events.push_back(line);
            }
        });
        m_process.start(program, arguments);
        m_process.waitForStarted(5000);
    }
    // kill() only asks for the end, and the wait sees it through. The tests declare their
    // QTemporaryDir before the stations, so a station is gone before its home folder is removed.
    ~Station() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    /// Ends the station at once, as a power cut would: no hang-up reaches anybody.
    void kill() {
        // The destructor does the same again later; on a process that has already ended both calls
        // do nothing.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Runs the event loop, without which no line would be read, until a matching event is there.
    // Nothing is consumed: an event that came in before the call counts as well, so a test may
    // look for something the station said while it was busy elsewhere.
    bool waitFor(const std::string& event, const Json& with = Json::object(), int timeoutMs = 20'000) {
        return runUntil([&] { return find(event, with); }, timeoutMs);
    }
    bool find(const std::string& event, const Json& with) const { return latest(event, with).has_value(); }
    // Searches from the newest event back and returns a copy, which stays valid when `events`
    // grows. `with` is a partial match: {{"active", true}} accepts an event with further keys, and
    // the empty default accepts each event of that name.
    std::optional<Json> latest(const std::string& event, const Json& with = Json::object()) const {
        for (auto e = events.rbegin(); e != events.rend(); ++e) {
            bool match = e->value("event", "") == event;
            // The contains() test has to come first: on a const object, operator[] with a missing
            // key is undefined behaviour.
            for (const auto& [key, value] : with.items())
                match = match && e->contains(key) && (*e)[key] == value;
            if (match)
                return *e;
        }
        return std::nullopt;
    }
    /// One command, one JSON line on the station's stdin.
    void send(const Json& command) { m_process.write((command.dump() + "\n").c_str()); }
    // Oldest first and only ever added to; the entries are all objects, which latest() relies on
    // when it calls value() on them.
    std::vector<Json> events;

private:
    QProcess m_process;
};

/// The desktop parent station's services, as the program builds them.
std::unique_ptr<station::Application> startApplication(const QString& config, bool testSource,
                                                       bool playSound) {
    // Returns null after recording a failure, so callers must check the result. ADD_FAILURE is
    // used because the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    station::Application::Options options;
    options.configFile = config;
    options.testSource = testSource;
    options.playSound = playSound;
    auto started = finish(station::Application::start(std::move(options)), 20'000);
    // Two layers can fail: an empty optional means that start() did not complete within 20 s, and
    // a filled one may still hold an error instead of an application.
    if (!started || !*started) {
        ADD_FAILURE() << (started ? started->error().message : "timed out");
        return nullptr;
    }
    return std::move(started->value());
}

// True as soon as one of 32 × 32 = 1024 samples differs from the top left one, so a picture of a
// single colour gives false. Scaling down first saves a walk over each pixel of a large grab.
bool varied(const QImage& image) {
    const QImage small = image.scaled(32, 32);
    const QRgb first = small.pixel(0, 0);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            if (small.pixel(x, y) != first)
                return true;
    return false;
}

/// crivana-signal on a port of its own, and a settings file for the stations to reach it with; the
/// file's [media] section gets `media`.
QString startServer(QProcess& server, const QTemporaryDir& dir, int port, const QString& token,
                    const QString& media = QStringLiteral("audio_output=none\n")) {
    // The caller owns `server` and has to keep it alive as long as its stations need it. An empty
    // return value means the process did not start; the tests assert on that before they go on.
    server.start(CRIVANA_BUILD_DIR "/bin/crivana-signal",
                 {"--listen", QString("127.0.0.1:%1").arg(port), "--token", token, "--quiet"});
    if (!server.waitForStarted(5000))
        return {};
    // waitForStarted() tells that the process runs, not that it listens yet; the pause gives it
    // time to open its port before the first station calls.
    spin(300);
    const QString config = dir.filePath("station.conf");
    // The file is closed, and so written out in full, when this function returns, before a caller
    // starts a station that reads it.
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    // `media` comes last, so it can hold several lines of the section, such as
    // "audio_output=none\ntest_sound=tone\n" for two keys. Token and media are filled in by one
    // arg() call, so a "%" sequence in one of them is not taken for another place marker.
    file.write(
        QString(
            "[signaling]\nendpoint=http://127.0.0.1:%1/signal.php\ntoken=%2\n[ice]\nstun_urls=\n[media]\n%3")
            .arg(port)
            .arg(token, media)
            .toUtf8());
    return config;
}

}  // namespace

// Walks through one session in the order a parent would, each step waiting for the effect of the
// one before. The steps share one connection, so a failed ASSERT ends the test, while a failed
// EXPECT lets the later steps still run.
TEST(DesktopParent, PairsByTypedPinShowsMovingPicturesRaisesTheCryTalksAndHangsUp) {
    if (!std::getenv("CRIVANA_NETNS"))
        GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
    QTemporaryDir dir;
    // Between 20000 and 39999, from the process id, so that test programs running side by side
    // rarely meet: id 12345 gives 32345. The other tests here start from 21000, 22000, 23000 and
    // 24000, so within one process each has a port of its own.
    const int port = 20000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    const QString config = startServer(server, dir, port, "desktoptoken1", "audio_output=none\n");
    ASSERT_FALSE(config.isEmpty());
    const QString babyHome = dir.filePath("baby");
    QDir().mkpath(babyHome);
    Station baby(CRIVANA_BUILD_DIR "/bin/crivana-baby",
                 {"--headless", "--test-source", "--config", config, "--pin", "246810", "--cry-after", "12",
                  "--cry-for", "6"},
                 babyHome);
    // The station reports its PIN once it is up; typing it into the window before that could find
    // nobody to pair with.
    ASSERT_TRUE(baby.waitFor("pin", {{"pin", "246810"}}));

    // The parent station runs inside this process, so its home has to be set in this process's
    // environment, and before startApplication(). The values stay set afterwards, which is why
    // each test sets them anew.
    qputenv("HOME", dir.filePath("parent").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("parent/.config").toUtf8());
    // The test source is on here because this test talks to the baby station, and the parent's
    // voice has to come from somewhere without a microphone; sound is not played.
    const auto app = startApplication(config, true, false);
    ASSERT_NE(app, nullptr);
    auto session = app->session();
    Screens screens{session, &app->settings(), nullptr, {}};
    {
        // The window lives in a scope of its own, so its screens are destroyed before
        // session->dispose() below and none of them is left looking at a session that has ended.
        MainWindow window(screens);
        window.resize(1100, 800);
        window.show();
        // The offscreen platform may never report a window as exposed, so there a wait that runs
        // out is accepted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window) || QGuiApplication::platformName() == "offscreen");

        // Role selection → pairing; the PIN typed, Enter pressed.
        auto* role = qobject_cast<RoleSelectionScreen*>(window.navigator()->top());
        ASSERT_NE(role, nullptr);
        QTest::mouseClick(role->findChild<QPushButton*>("roleCard"), Qt::LeftButton);
        // The top screen is looked up anew on each turn, since the click need not have changed it
        // by the time mouseClick() returns.
        ASSERT_TRUE(
            runUntil([&] { return qobject_cast<PairingScreen*>(window.navigator()->top()) != nullptr; }));
        auto* pairing = qobject_cast<PairingScreen*>(window.navigator()->top());
        QTest::keyClicks(pairing->pinField(), "246810");
        QTest::keyClick(pairing->pinField(), Qt::Key_Return);
        // Reaching the monitor screen takes the whole pairing over the signaling server, hence 20
        // s instead of the default time.
        ASSERT_TRUE(
            runUntil([&] { return qobject_cast<ParentMonitorScreen*>(window.navigator()->top()) != nullptr; },
                     20'000));
        auto* monitor = qobject_cast<ParentMonitorScreen*>(window.navigator()->top());

        // Moving pictures: two grabs of the pane differ, and neither is one colour.
        ASSERT_EQ(monitor->panes().size(), 1u);
        auto* video = monitor->panes()[0]->findChild<VideoView*>("video");
        // Counting painted frames first keeps the grabs from catching the view before the video
        // has begun. The count alone would not do: a black or a stuck picture can be painted too,
        // which the two checks on the grabs rule out.
        ASSERT_TRUE(runUntil([&] { return video->paintedFrames() > 10; }, 20'000));
        const QImage first = video->grab().toImage();
        // Long enough for several new frames, so that two equal grabs mean a picture that stands
        // still.
        spin(600);
        const QImage second = video->grab().toImage();
        first.save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-grab1.png");
        second.save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-grab2.png");
        EXPECT_TRUE(varied(first));
        EXPECT_NE(first, second);
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-live.png");

        // The scripted cry raises the banner.
        ASSERT_TRUE(runUntil([&] { return monitor->banner()->showing(); }, 30'000));
        spin(400);
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-cry.png");

        // Talk while the button is held: the baby station hears the parent, and no more once let go.
        QTest::mousePress(monitor->talkButton(), Qt::LeftButton);
        EXPECT_TRUE(runUntil([&] { return monitor->talkButton()->active(); }, 10'000));
        EXPECT_TRUE(baby.waitFor("talkBack", {{"active", true}}, 15'000));
        QTest::mouseRelease(monitor->talkButton(), Qt::LeftButton);
        EXPECT_TRUE(runUntil([&] { return !monitor->talkButton()->active(); }, 10'000));
        EXPECT_TRUE(baby.waitFor("talkBack", {{"active", false}}, 15'000));

        // Hang up, once confirmed: back to role selection; the baby station waits for a parent again.
        QTest::mouseClick(monitor->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
        QPushButton* confirmed = nullptr;
        // The dialog is a window of its own and not found below `monitor`, so the search goes over
        // the top-level widgets. Only a visible one counts.
        ASSERT_TRUE(runUntil(
            [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->objectName() == QStringLiteral("confirm") && top->isVisible())
                        confirmed = top->findChild<QPushButton*>(QStringLiteral("confirmYes"));
                return confirmed != nullptr;
            },
            2000));
        QTest::mouseClick(confirmed, Qt::LeftButton);
        // A depth of 1 means that the pairing and monitor screens are both gone and only the first
        // screen, role selection, is left.
        ASSERT_TRUE(runUntil([&] { return window.navigator()->depth() == 1; }, 10'000));
        EXPECT_TRUE(baby.waitFor("parents", {{"count", 0}}, 15'000));
    }
    // The session ends while the server is still running, so saying goodbye does not have to wait
    // for a server that no longer answers.
    session->dispose();
    server.kill();
    server.waitForFinished(3000);
}

// The order is the point here: record, take the server away, close the window, and only then look
// at the file. Closing starts the shutdown hook, which sets `quit` once the application has shut
// down.
TEST(DesktopParent, ClosingTheWindowWhileRecordingLeavesAFinishedFile) {
    if (!std::getenv("CRIVANA_NETNS"))
        GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
    QTemporaryDir dir;
    const int port = 21000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    const QString config =
        startServer(server, dir, port, "desktoptoken2", "audio_output=none\ntest_sound=tone\n");
    ASSERT_FALSE(config.isEmpty());
    const QString babyHome = dir.filePath("baby");
    QDir().mkpath(babyHome);
    Station baby(CRIVANA_BUILD_DIR "/bin/crivana-baby",
                 {"--headless", "--test-source", "--config", config, "--pin", "135791"}, babyHome);
    ASSERT_TRUE(baby.waitFor("pin", {{"pin", "135791"}}));
    qputenv("HOME", dir.filePath("parent").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("parent/.config").toUtf8());
    const auto app = startApplication(config, false, false);
    ASSERT_NE(app, nullptr);
    auto session = app->session();
    const QString folder = dir.filePath("recordings");
    // Declared outside the window's scope, because the hook's coroutine writes to it through a
    // pointer and must find it there whenever it resumes.
    bool quit = false;
    {
        Screens screens{session, &app->settings(), nullptr, {}};
        // Stands in for the folder dialog, which a test could not operate, and answers at once.
        // The body never suspends, so it has read its captured `folder` before the call returns.
        screens.pickFolder = [folder](QWidget*,
                                      std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> chosen = folder;
            co_return chosen;
        };
        MainWindow window(screens);
        window.setShutdownHook([&app, &quit](std::function<void()> done) {
            // The inner lambda captures nothing and takes all it needs as parameters. A coroutine
            // copies its parameters into its own frame, while captures stay in the lambda object,
            // which is gone by the time co_await resumes. As captures, these three would then be
            // dangling.
            [](station::Application* app, bool* quit, std::function<void()> done) -> QCoro::Task<> {
                // shutDown() has to complete before `quit` is set and the window is told to go on:
                // `quit` stands for a finished shutdown, not for one that has begun.
                co_await app->shutDown();
                *quit = true;
                done();
            }(app.get(), &quit, std::move(done));
        });
        window.show();
        // Chooses the role directly, without the role selection screen, which the first test
        // covers. finish() waits, so the role is set before the pairing screen is built.
        finish(session->selectRole(DeviceRole::parent));
        auto* pairing = new PairingScreen(window.screens(), false);
        window.navigator()->push(pairing);
        QTest::keyClicks(pairing->pinField(), "135791");
        QTest::keyClick(pairing->pinField(), Qt::Key_Return);
        ASSERT_TRUE(
            runUntil([&] { return qobject_cast<ParentMonitorScreen*>(window.navigator()->top()) != nullptr; },
                     20'000));
        auto* monitor = qobject_cast<ParentMonitorScreen*>(window.navigator()->top());
        // front() needs a camera in the list; the monitor screen being on top shows that pairing
        // has added one.
        auto camera = session->parentCams().front();
        ASSERT_TRUE(
            runUntil([&] { return monitor->panes()[0]->findChild<VideoView*>("video")->paintedFrames() > 5; },
                     20'000));
        // Record on this computer, through the dialogs.
        QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
        // Waits for a visible top-level dialog by its object name, since each dialog opens only
        // after the one before is answered. Gives null when the time runs out, so each result is
        // checked before use.
        auto dialog = [](const QString& name) {
            QDialog* found = nullptr;
            runUntil([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->objectName() == name && widget->isVisible())
                        found = qobject_cast<QDialog*>(widget);
                return found != nullptr;
            });
            return found;
        };
        QDialog* quality = dialog("qualityDialog");
        ASSERT_NE(quality, nullptr);
        QTest::mouseClick(quality->findChild<QPushButton*>("quality-high"), Qt::LeftButton);
        QDialog* sink = dialog("sinkDialog");
        ASSERT_NE(sink, nullptr);
        QTest::mouseClick(sink->findChild<QPushButton*>("sink-parentLocal"), Qt::LeftButton);
        // Recording starts some time after the last dialog closes. The camera's own state is
        // awaited first, then the baby station's event, which shows that it was told as well.
        ASSERT_TRUE(runUntil([&] { return camera->recording(); }, 20'000));
        EXPECT_TRUE(baby.waitFor("recording", {{"active", true}, {"sink", "parentLocal"}}, 10'000));
        // Five seconds of recording for a file that must be longer than 3.0 s, which leaves 2 s
        // for a slow start of the recorder.
        spin(5000);
        // Mid-file, with the server gone: the file is finished, and the hang-up's wait for a server that
        // does not answer is bounded (it would take a connect time-out per camera).
        server.kill();
        server.waitForFinished(3000);
        window.close();
        // The hook's coroutine needs the event loop to go on after close(), and runUntil()
        // provides it. The 6 s are the bound on the whole shutdown.
        ASSERT_TRUE(runUntil([&] { return quit; }, 6'000));
    }
    // Read only after the window is destroyed, so nothing is still writing. Exactly one file is
    // expected: none would be a lost recording, two a recording that was split.
    const QStringList files = QDir(folder).entryList({"*.mp4"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const auto movie = test::discover(QDir(folder).filePath(files.first()));
    // An ordinary MP4 cut off before its index is written cannot be opened, so being readable is
    // the proof that the file was finished. The length then shows that it holds the recording and
    // not just a header.
    ASSERT_TRUE(movie.readable);
    EXPECT_GT(movie.seconds, 3.0);
    EXPECT_EQ(movie.width, 1280);
    EXPECT_EQ(movie.channels, 1);
}

namespace {
/// Whether any sample of played sound (S16LE) between two byte offsets is not silent.
// Where sound was played in the raw 48 kHz stereo output, if anywhere: "at 1.234 s, peak 983".
std::optional<QString> soundIn(const QByteArray& played, qsizetype from, qsizetype to) {
    // Two bytes make one sample, so byte offsets are halved, and `to` may lie beyond the end. Both
    // channels count alike: 48,000 × 2 = 96,000 samples a second, so a first sound at sample
    // 118,464 reads "at 1.234 s". That time counts from the start of the data, not from `from`.
    const auto* samples = reinterpret_cast<const std::int16_t*>(played.constData());
    qsizetype first = -1;
    int peak = 0;
    for (qsizetype i = from / 2; i < std::min(to, played.size()) / 2; ++i)
        if (samples[i] != 0) {
            if (first < 0)
                first = i;
            // Widened to int before abs(), because 32768, the size of the lowest 16-bit sample,
            // does not fit 16 bits.
            peak = std::max(peak, std::abs(int(samples[i])));
        }
    if (first < 0)
        return std::nullopt;
    return QString("at %1 s, peak %2").arg(double(first) / 96'000.0, 0, 'f', 3).arg(peak);
}
}  // namespace

TEST(DesktopParent, AtNightTheMiniMonitorStaysOnTopACryWakesNightViewAndQuietSoundIsHeldBack) {
    if (!std::getenv("CRIVANA_NETNS"))
        GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server and a window manager";
    // A small window manager from Debian, so that stacking is the real one.
    QProcess manager;
    manager.start("icewm", {});
    ASSERT_TRUE(manager.waitForStarted(5000)) << "icewm is one of the test dependencies";
    // A started process is not yet managing windows; the pause lets it take over before the first
    // window is shown.
    spin(1500);
    QTemporaryDir dir;
    const int port = 22000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    // What the parent station plays goes to this file instead of a loudspeaker, so the test can
    // tell silence from sound by its samples.
    const QString played = dir.filePath("played.raw");
    const QString config = startServer(server, dir, port, "desktoptoken3",
                                       QString("audio_output=none\naudio_output_file=%1\n").arg(played));
    ASSERT_FALSE(config.isEmpty());
    const QString babyHome = dir.filePath("baby");
    QDir().mkpath(babyHome);
    // A quiet tone, then a cry 30 s in.
    QElapsedTimer started;
    // Started just before the baby station, so that the failure message below can say how much of
    // the 30 s before the cry was used up. Pairing, the mini monitor and the quiet seconds all
    // have to fit into them.
    started.start();
    Station baby(CRIVANA_BUILD_DIR "/bin/crivana-baby",
                 {"--headless", "--test-source", "--config", config, "--pin", "975310", "--cry-after", "30",
                  "--cry-for", "6", "--between-cries", "quiet"},
                 babyHome);
    ASSERT_TRUE(baby.waitFor("pin", {{"pin", "975310"}}));
    qputenv("HOME", dir.filePath("parent").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("parent/.config").toUtf8());
    const auto app = startApplication(config, false, true);
    ASSERT_NE(app, nullptr);
    // Set before the camera is added: the quiet check below reads the file from its first byte, so
    // sound let through in the first moments would fail it.
    ASSERT_TRUE(finish(app->settings().setSoundOnlyWhenLoud(true))->ok());
    auto session = app->session();
    {
        Screens screens{session, &app->settings(), nullptr, {}};
        MainWindow window(screens);
        window.show();
        finish(session->selectRole(DeviceRole::parent));
        auto* pairing = new PairingScreen(window.screens(), false);
        window.navigator()->push(pairing);
        QTest::keyClicks(pairing->pinField(), "975310");
        QTest::keyClick(pairing->pinField(), Qt::Key_Return);
        ASSERT_TRUE(
            runUntil([&] { return qobject_cast<ParentMonitorScreen*>(window.navigator()->top()) != nullptr; },
                     20'000));
        auto* monitor = qobject_cast<ParentMonitorScreen*>(window.navigator()->top());
        auto camera = session->parentCams().front();
        ASSERT_TRUE(runUntil([&] { return monitor->panes()[0]->video()->paintedFrames() > 5; }, 20'000));

        // The mini monitor stays above a window that covers the screen and is brought forward.
        monitor->setMiniMonitor(true);
        MiniMonitor* mini = monitor->miniMonitor();
        ASSERT_NE(mini, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mini));
        // Filled with a plain magenta that a camera picture is unlikely to contain, so a single
        // pixel tells which of the two windows is on top.
        QWidget other;
        other.setStyleSheet("background: #ff00ff;");
        other.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        other.raise();
        other.activateWindow();
        // The window manager restacks windows in its own time, after raise() and activateWindow()
        // have returned.
        spin(1500);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        screen.save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-mini-on-top.png");
        const QRect miniAt = mini->frameGeometry();
        // Without this check the two below would also pass if the magenta window had never
        // appeared. They look at the middle of the mini monitor and near its corner, so that a
        // partly covered one is noticed.
        EXPECT_EQ(QColor(screen.pixel(20, 20)).name(), "#ff00ff");  // the other window is there
        EXPECT_NE(QColor(screen.pixel(miniAt.center())).name(), "#ff00ff");
        EXPECT_NE(QColor(screen.pixel(miniAt.topLeft() + QPoint(4, 4))).name(), "#ff00ff");
        other.hide();
        // Leaving the mini monitor brings the main window back, and night view is tried only once
        // it is visible.
        monitor->setMiniMonitor(false);
        ASSERT_TRUE(runUntil([&] { return window.isVisible(); }));

        // Night view: the quiet tone lets it sleep and is not played; the cry wakes it and is heard.
        monitor->setNightView(true);
        EXPECT_TRUE(monitor->asleep());
        // Shows that the tone really arrives, so that the silence found in the file below means
        // held back and not simply missing.
        ASSERT_TRUE(runUntil([&] { return camera->sound().level() > 0.001; }, 10'000));
        spin(3000);
        EXPECT_TRUE(monitor->asleep());
        // Stays open until the cry: readAll() leaves the position at the end, so the second call
        // further down returns only what was played since.
        QFile file(played);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray quiet = file.readAll();
        // One second is 48,000 × 2 channels × 2 bytes = 192,000 bytes, so three are 576,000. The
        // output must go on as silence: an empty file would also hold no sound, but prove nothing.
        EXPECT_GT(quiet.size(), 3 * 192'000);  // three seconds and more of the tone, played as silence
        // Read before the cry began, or the tone's file would hold the cry's first moments too.
        ASSERT_FALSE(baby.find("scriptedCry", Json::object()))
            << "the cry began " << started.elapsed() << " ms after the baby station started, before the test "
            << "had heard the quiet tone for 3 s";
        const auto heard = soundIn(quiet, 0, quiet.size());
        // The message is built only when the check fails, that is when `heard` holds a value, so
        // reading it there is sound.
        EXPECT_FALSE(heard) << "the quiet tone was played " << heard->toStdString() << " of "
                            << double(quiet.size()) / 192'000.0 << " s";
        // The cry is due 30 s after the station's start, and part of that is already over, so 40 s
        // from here covers it.
        ASSERT_TRUE(baby.waitFor("scriptedCry", Json::object(), 40'000));
        ASSERT_TRUE(runUntil([&] { return !monitor->asleep(); }, 10'000));
        // The picture was not even decoded while dark: it comes back within a moment.
        const auto paintedAsleep = monitor->panes()[0]->video()->paintedFrames();
        EXPECT_TRUE(runUntil(
            [&] { return monitor->panes()[0]->video()->paintedFrames() > paintedAsleep + 2; }, 3000));
        EXPECT_TRUE(runUntil([&] { return monitor->banner()->showing(); }, 10'000));
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-night-woken.png");
        spin(500);
        // The new bytes are put behind the old ones, so offsets still count from the start of the
        // file, and the search begins at quiet.size() to leave the tone out.
        const QByteArray crying = quiet + file.readAll();
        EXPECT_TRUE(soundIn(crying, quiet.size(), crying.size()).has_value());
        EXPECT_EQ(window.tray()->state(), TrayStatus::State::crying);

        // The window manager's tray holds the icon: with the setting on, closing the window hides it.
        ASSERT_TRUE(TrayStatus::available());
        // The setting decides what close() does. It is turned on only now, and the checks below
        // tell hiding from ending: the window is gone but its camera is still in the session.
        ASSERT_TRUE(finish(app->settings().setKeepWatchingWhenClosed(true))->ok());
        window.close();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(session->parentCams().size(), 1u);  // still watching
        // The icon itself belongs to the window manager's tray, out of reach of Qt's test events,
        // so the menu's action is triggered directly.
        window.tray()->menu()->findChild<QAction*>("trayShow")->trigger();
        EXPECT_TRUE(window.isVisible());
    }
    session->dispose();
    server.kill();
    server.waitForFinished(3000);
    // Last, after the windows that it manages are gone.
    manager.kill();
    manager.waitForFinished(3000);
}

// Two baby stations watched from one window; one dies: its pane says at once that its picture
// stopped and then that its link is lost, while the other stays connected and the chip says which.
TEST(DesktopParent, TwoBabyStationsOneDiesItsPaneSaysSoAndTheOtherStaysConnected) {
    if (!std::getenv("CRIVANA_NETNS"))
        GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
    QTemporaryDir dir;
    const int port = 23000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    const QString config = startServer(server, dir, port, "desktoptoken4", "audio_output=none\n");
    ASSERT_FALSE(config.isEmpty());
    // The order matters: cameras are added in it, and the panes follow, so pane 0 is the Nursery
    // and pane 1 the Kitchen throughout this test.
    const struct {
        const char* pin;
        const char* name;
    } stations[] = {{"314100", "Nursery"}, {"314200", "Kitchen"}};
    std::vector<std::unique_ptr<Station>> babies;
    for (const auto& station : stations) {
        // A home folder for each station, so that the two do not share what they store there.
        const QString home = dir.filePath(QString("baby-") + station.pin);
        QDir().mkpath(home);
        // Held by pointer because a Station must not move: it owns a QProcess, which can be
        // neither copied nor moved, and its output handler has captured `this`.
        babies.push_back(std::make_unique<Station>(
            CRIVANA_BUILD_DIR "/bin/crivana-baby",
            QStringList{"--headless", "--test-source", "--config", config, "--pin", station.pin}, home));
        ASSERT_TRUE(babies.back()->waitFor("pin", {{"pin", station.pin}}));
    }
    qputenv("HOME", dir.filePath("parent").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("parent/.config").toUtf8());
    const auto app = startApplication(config, false, false);
    ASSERT_NE(app, nullptr);
    auto session = app->session();
    // Taken from the settings and turned into milliseconds, so the limits below follow the
    // setting. With 30 s, the test waits up to 35,000 ms for the loss and accepts it up to 34,000
    // ms.
    const Millis lostAfter{std::int64_t(app->settings().stationConfig().connectionLostAfterSeconds) * 1000};
    {
        Screens screens{session, &app->settings(), nullptr, {}};
        MainWindow window(screens);
        window.resize(1280, 800);
        window.show();
        finish(session->selectRole(DeviceRole::parent));
        for (const auto& station : stations) {
            // Added through the session and not through the pairing screen, so both cameras are
            // there before the monitor screen is built. An empty result means a time-out, a false
            // one a refusal.
            const auto added = finish(session->addParentCam(station.pin, std::string(station.name)), 20'000);
            ASSERT_TRUE(added && *added) << station.name;
        }
        auto* monitor = new ParentMonitorScreen(window.screens());
        window.navigator()->push(monitor);
        ASSERT_EQ(monitor->panes().size(), 2u);
        auto* chip = monitor->chip();
        for (CameraPane* pane : monitor->panes())
            ASSERT_TRUE(runUntil([&] { return pane->video()->paintedFrames() > 5; }, 30'000));
        ASSERT_TRUE(runUntil(
            [&] {
                return monitor->panes()[0]->state() == CameraState::connected &&
                       monitor->panes()[1]->state() == CameraState::connected;
            },
            10'000));
        // Side by side in the landscape window.
        EXPECT_EQ(monitor->panes()[0]->geometry().top(), monitor->panes()[1]->geometry().top());
        // Half of the 1280 pixel window is 640, so 560 leaves 80 for margins and the gap, while
        // three panes' worth of width would be too narrow to pass.
        EXPECT_GT(monitor->panes()[0]->width(), 560);
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-two-stations.png");

        // The kitchen's station dies.
        QElapsedTimer since;
        // kill() returns once the process is gone, and the clock starts only then, so the times
        // below count from the death itself.
        babies[1]->kill();
        since.start();
        CameraPane* kitchen = monitor->panes()[1];
        CameraPane* nursery = monitor->panes()[0];
        auto stale = [&] {
            // Frozen under a link that still says connected, or whatever the link says with how old
            // the picture is: never "Connected" over the dead picture.
            const auto* age = kitchen->findChild<QLabel*>("pictureAge");
            return kitchen->state() == CameraState::frozen ||
                   (kitchen->state() != CameraState::connected && age->isVisible());
        };
        ASSERT_TRUE(runUntil(stale, 5000))
            << "the pane still read " << int(kitchen->state()) << " after " << since.elapsed() << " ms";
        // Taken before the pause and the screenshot, so that they do not add to the reported time.
        const auto staleAfter = since.elapsed();
        spin(100);
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-one-station-frozen.png");
        // The station in trouble is named first, although the Nursery was added before it.
        EXPECT_TRUE(chip->text().startsWith("Kitchen: ")) << chip->text().toStdString();
        EXPECT_TRUE(chip->text().contains("Nursery: Connected")) << chip->text().toStdString();
        EXPECT_EQ(nursery->state(), CameraState::connected);

        ASSERT_TRUE(runUntil([&] { return kitchen->state() == CameraState::lost; },
                             int((lostAfter + Millis(5000)).count())))
            << "not lost after " << since.elapsed() << " ms";
        const auto lostAt = since.elapsed();
        spin(100);
        // Tighter than the 5 s the wait above allows: a loss noticed between 4 and 5 s late fails
        // here, but the test still goes on to check the chip and the other station.
        EXPECT_LE(lostAt, lostAfter.count() + 4000);  // the watch looks every few seconds
        EXPECT_EQ(chip->text().left(QString("Kitchen: Connection lost").size()), "Kitchen: Connection lost")
            << chip->text().toStdString();
        EXPECT_EQ(chip->property("status").toString(), "lost");
        EXPECT_EQ(nursery->state(), CameraState::connected);
        // The state alone could be out of date; new frames show that the Nursery's picture really
        // goes on.
        const auto painted = nursery->video()->paintedFrames();
        EXPECT_TRUE(runUntil([&] { return nursery->video()->paintedFrames() > painted + 5; }, 5000));
        std::printf("kitchen stale after %lld ms, lost after %lld ms; chip: %s\n", qint64(staleAfter),
                    qint64(lostAt), chip->text().toUtf8().constData());
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-one-station-lost.png");
        monitor->silenceAlarm();
    }
    session->dispose();
    server.kill();
    server.waitForFinished(3000);
}

// The web page as the baby station, in headless Chromium with a crying microphone, watched from this
// window: paired on the check code both show, pictures, the cry banner, the parent's voice played on
// the page, its screen darkened from here, and a 15 s freeze of the browser lived through.
TEST(DesktopParent, WatchesTheWebPageAsBabyStation) {
    if (!std::getenv("CRIVANA_NETNS"))
        GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh";
    if (!QFile::exists(CRIVANA_NODE) ||
        !QDir(CRIVANA_BUILD_DIR "/web-test/node_modules/playwright-core").exists())
        GTEST_SKIP() << "needs node and playwright-core in build/web-test";
    QTemporaryDir dir;
    const int port = 24000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    const QString config = startServer(server, dir, port, "desktoptoken5");
    ASSERT_FALSE(config.isEmpty());
    QProcessEnvironment pageEnvironment;
    pageEnvironment.insert("CRIVANA_BUILD_DIR", CRIVANA_BUILD_DIR);
    // The script speaks the same protocol as crivana-baby, JSON lines out and commands in, so
    // Station can run it unchanged.
    Station page(CRIVANA_NODE,
                 {CRIVANA_WEB_TESTS "/baby_page_station.mjs", QString("http://127.0.0.1:%1").arg(port),
                  "desktoptoken5"},
                 dir.filePath("page"), pageEnvironment);
    ASSERT_TRUE(page.waitFor("pin", Json::object(), 30'000));
    // The page picks its own PIN, unlike the other stations, which get theirs as an argument, so
    // it is read from the event.
    const QString pin = QString::fromStdString(page.latest("pin")->at("pin").get<std::string>());

    qputenv("HOME", dir.filePath("parent").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("parent/.config").toUtf8());
    const auto app = startApplication(config, true, false);
    ASSERT_NE(app, nullptr);
    auto session = app->session();
    {
        Screens screens{session, &app->settings(), nullptr, {}};
        MainWindow window(screens);
        window.resize(1100, 800);
        window.show();
        finish(session->selectRole(DeviceRole::parent));
        auto* pairing = new PairingScreen(window.screens(), false);
        window.navigator()->push(pairing);
        QTest::keyClicks(pairing->pinField(), pin);
        QTest::keyClick(pairing->pinField(), Qt::Key_Return);

        // The page asks its user with the code this window shows; allowed, the proof follows.
        ASSERT_TRUE(page.waitFor("request"));
        const auto code = page.latest("request")->at("code").get<std::string>();
        ASSERT_TRUE(runUntil([&] { return !session->parentCams().empty(); }));
        auto camera = session->parentCams().front();
        // The code is worked out during the key exchange and may come later than the camera, so it
        // is awaited before it is read.
        ASSERT_TRUE(runUntil([&] { return camera->parentTrust() && camera->parentTrust()->code(); }));
        EXPECT_EQ(*camera->parentTrust()->code(), code);
        // The answer carries the code it was asked with. The monitor screen is awaited only after
        // this, since the pairing needs the page's consent.
        page.send({{"allow", code}});
        ASSERT_TRUE(
            runUntil([&] { return qobject_cast<ParentMonitorScreen*>(window.navigator()->top()) != nullptr; },
                     20'000));
        auto* monitor = qobject_cast<ParentMonitorScreen*>(window.navigator()->top());
        EXPECT_TRUE(
            runUntil([&] { return camera->parentTrust()->state() == ParentTrust::State::verified; }, 10'000));
        // The text changes as the connection comes up, and waitFor() compares whole values. So the
        // newest event is polled instead, and only the start of its text is compared.
        EXPECT_TRUE(page.waitFor("watchers") && runUntil([&] {
                        const auto watchers = page.latest("watchers");
                        return watchers && watchers->at("text").get<std::string>().find("Watching now") == 0;
                    }));

        // Moving pictures from the fake camera.
        auto* video = monitor->panes()[0]->video();
        ASSERT_TRUE(runUntil([&] { return video->paintedFrames() > 10; }, 20'000));
        const QImage first = video->grab().toImage();
        spin(600);
        EXPECT_TRUE(varied(first));
        EXPECT_NE(first, video->grab().toImage());

        // The WAV's wail raises the banner.
        EXPECT_TRUE(runUntil([&] { return monitor->banner()->showing(); }, 30'000));
        window.grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/e2e-page-baby-cry.png");

        // Talk while held: the page plays this computer's microphone (the test tone).
        QTest::mousePress(monitor->talkButton(), Qt::LeftButton);
        EXPECT_TRUE(page.waitFor("talkBack", {{"active", true}}, 15'000));
        QTest::mouseRelease(monitor->talkButton(), Qt::LeftButton);
        EXPECT_TRUE(runUntil([&] { return !monitor->talkButton()->active(); }, 10'000));

        // The page's screen goes black from here, and says so back; its camera has no torch.
        const auto dark = finish(camera->setDisplayMode(BabyDisplayMode::black), 10'000);
        ASSERT_TRUE(dark && dark->ok()) << (dark ? dark->error().message : "timed out");
        EXPECT_TRUE(page.waitFor("screen", {{"mode", "black"}}));
        // The call succeeding and the page going dark are two checks; this third one waits until
        // the mode has also reached the camera object on this side.
        EXPECT_TRUE(runUntil([&] { return camera->displayMode() == BabyDisplayMode::black; }));
        // Asked for, the torch shows on here at once, until the page's answer that it has none.
        finish(camera->setTorch(true), 10'000);
        EXPECT_TRUE(runUntil([&] { return !camera->torchOn(); }, 5000));

        // The browser frozen for 15 s: the pane says so, and the pictures come back on their own.
        CameraPane* pane = monitor->panes()[0];
        page.send({{"freeze", 15'000}});
        // The wait is as long as the freeze, so the pane has to notice while the browser stands
        // still, not afterwards.
        EXPECT_TRUE(runUntil([&] { return pane->state() != CameraState::connected; }, 15'000));
        ASSERT_TRUE(page.waitFor("thawed", Json::object(), 20'000));
        // Counted after the thaw, so frames from before do not help. Both conditions must hold
        // together: a connected state over a still picture is not enough, nor are late frames on a
        // pane that still reports trouble.
        const auto paintedThawed = video->paintedFrames();
        EXPECT_TRUE(runUntil(
            [&] {
                return pane->state() == CameraState::connected && video->paintedFrames() > paintedThawed + 10;
            },
            30'000))
            << "pane state " << styleName(pane->state());
        // The camera recovered in place: it was neither dropped nor added a second time.
        EXPECT_EQ(session->parentCams().size(), 1u);
    }
    session->dispose();
    server.kill();
    server.waitForFinished(3000);
}
