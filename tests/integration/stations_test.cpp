// Whole sessions on this machine: crivana-signal, crivana-baby with the test source, and parents
// (crivana-watch, or parent sessions in this process on the real engine).

#include "gst/gst_engine.h"
#include "providers/session_provider.h"
#include "services/settings/settings_service.h"
#include "services/signaling/signaling_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "support/movie_probe.h"
#include "support/redis_server.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace crivana;
using crivana::test::finish;
using crivana::test::runUntil;
using crivana::test::spin;

namespace {

// Links two places that do not know each other: each Program adds the path of its log, and
// StationsTest::TearDown prints the logs after a failure and clears the list. It is static because
// the programs are usually locals of a test and already destroyed when TearDown runs.
std::vector<QString>& logsOfThisTest() {
    static std::vector<QString> logs;
    return logs;
}

/// The real engine as the parents in this process use it: nothing is played aloud.
std::shared_ptr<engine::WebRtcEngine> parentEngine() {
    engine::EngineOptions options;
    options.audioOutput = false;
    return engine::createGstEngine(options);
}

/// A parent station in this process, on the real engine, with preferences of its own.
struct LocalParent {
    // The engine is passed in, so several parents can run on one. Each prefs file makes a parent
    // with settings of its own, while the station's config may be shared. The object must not move
    // once built, since the timeline's callback and the session's services point to its members.
    LocalParent(const QString& config, const QString& prefs, std::shared_ptr<engine::WebRtcEngine> engine,
                bool talkBack = true)
        : settings([prefs] { return std::make_unique<QSettings>(prefs, QSettings::IniFormat); },
                   *StationConfig::load(config)),
          timeline([this] { return settings.store(); }, Clock::system()) {
        // The stored settings must be loaded before the session is built on them.
        finish(settings.init());
        SessionServices services;
        services.engine = std::move(engine);
        services.settings = &settings;
        services.timeline = &timeline;
        services.talkBack = talkBack;
        session = std::make_unique<SessionProvider>(services);
    }
    // The order of these members matters. The timeline reads from the settings, and the session
    // holds pointers to both, so the session is declared last and destroyed first.
    SettingsService settings;
    SleepTimelineService timeline;
    std::unique_ptr<SessionProvider> session;
};

/// A program of ours whose stdout is JSON lines.
class Program {
public:
    // The home directory is the program's identity in these tests: preferences and remembered
    // pairings live below it. Starting a program again with the same home continues as the same
    // station, and another home makes a stranger.
    Program(const QString& path, const QStringList& arguments, const QString& home) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        m_process.setProcessEnvironment(environment);
        // Standard output carries the JSON events and standard error the log. Merged, log text
        // would land between the lines to be parsed.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Each program's log is kept, and shown when the test fails; STATIONS_TEST_LOGS=DIR keeps
        // them all there.
        {
            static int started = 0;
            // Static, so the directory lasts until the test process ends and the logs can still be
            // read after the Program that wrote them is gone.
            static QTemporaryDir kept;
            const char* logs = std::getenv("STATIONS_TEST_LOGS");
            // A baby station under another user is started through setpriv, and its log should
            // carry the station's name. With setpriv as the path and an argument ending in
            // /bin/crivana-baby, the third program started logs to 3-crivana-baby.log.
            QString program = path;  // or the program setpriv runs
            for (const auto& argument : arguments)
                if (argument.contains("/crivana-"))
                    program = argument;
            const QString log = QString("%1/%2-%3.log")
                                    .arg(logs ? QString(logs) : kept.path())
                                    .arg(++started)
                                    .arg(QFileInfo(program).fileName());
            m_process.setStandardErrorFile(log);
            logsOfThisTest().push_back(log);
        }
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            // Takes complete lines only; the rest of a half-written line stays in the buffer until
            // the next signal. Several lines may arrive with one signal, hence the loop.
            while (m_process.canReadLine()) {
                // With exceptions turned off, a line that is not JSON becomes a discarded value,
                // which is no object, so it is dropped and the reading goes on.
                const Json line = Json::parse(m_process.readLine().trimmed().toStdString(), nullptr, false);
                if (line.is_object())
                    events.push_back(line);
            }
        });
        m_process.start(path, arguments);
        m_process.waitForStarted(5000);
    }
    // Kills what still runs, so a test that stops at a failed assertion leaves no station behind
    // to disturb the next one.
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void interrupt() { signal(SIGINT); }
    // This also reaches a station started through setpriv, because setpriv replaces itself with
    // the program it runs and the process id stays the same.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool finished(int timeoutMs) {
        return runUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    int exitCode() const { return m_process.exitCode(); }

    /// The first event matching, if any.
    std::optional<Json> find(const std::string& event, const Json& with = Json::object()) const {
        // The second argument names the fields that must match; further fields of an event are
        // ignored and an empty object matches whatever has the right name. Asking for {"active":
        // true} therefore finds a recording event that also names its sink.
        for (const auto& e : events) {
            if (e.value("event", "") != event)
                continue;
            bool match = true;
            for (const auto& [key, value] : with.items())
                match = match && e.contains(key) && e[key] == value;
            if (match)
                return e;
        }
        return std::nullopt;
    }
    /// How many events match.
    std::size_t count(const std::string& event, const Json& with = Json::object()) const {
        std::size_t n = 0;
        for (const auto& e : events) {
            bool match = e.value("event", "") == event;
            for (const auto& [key, value] : with.items())
                match = match && e.contains(key) && e[key] == value;
            // Adds 1 for a match and 0 otherwise.
            n += match;
        }
        return n;
    }
    /// The latest event of a kind, if any.
    std::optional<Json> last(const std::string& event) const {
        // Searches from the end. Where a value changes over time, this gives the state in force,
        // while find() gives the oldest match.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->value("event", "") == event)
                return *it;
        return std::nullopt;
    }
    // Looks through all events since the program started, so one that arrived earlier satisfies it
    // at once. To wait for a new occurrence, tests remember a count or the size of events first
    // and compare with that.
    bool waitFor(const std::string& event, const Json& with = Json::object(), int timeoutMs = 15'000) {
        return runUntil([&] { return find(event, with).has_value(); }, timeoutMs);
    }

    // Events are only ever appended, so an index taken now marks this moment: what follows it was
    // reported later. Being declared before the process object, the list also outlives it and the
    // handler that fills it.
    std::vector<Json> events;

private:
    QProcess m_process;
};

// Gives each test a signaling server, a settings file that leads to it and a directory for
// everything the stations write. The helpers below start real programs against this setup, and a
// test steers them through signals and follows them through their events.
class StationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("CRIVANA_NETNS"))
            GTEST_SKIP() << "needs the private network namespace of tests/support/in_netns.sh "
                            "(the stations meet on an address of their own)";
        QFile token(dir.filePath("token"));
        token.open(QIODevice::WriteOnly);
        token.write("stationstoken1\n");
        token.close();
        // Derived from the process id, so that test processes running side by side get different
        // ports: process 123456 gets 20000 + 3456 = 23456. The result lies between 20000 and
        // 39999. Some tests use the next one to four ports for servers of their own.
        port = 20000 + int(QCoreApplication::applicationPid() % 20000);
        server = std::make_unique<QProcess>();
        // The server's log is worth having only when logs are collected; otherwise the server is
        // told to be quiet.
        const bool keepLogs = std::getenv("STATIONS_TEST_LOGS") != nullptr;
        if (keepLogs)
            server->setStandardErrorFile(QString(std::getenv("STATIONS_TEST_LOGS")) + "/crivana-signal.log");
        QStringList serverArguments{"--listen", QString("127.0.0.1:%1").arg(port), "--token-file",
                                    dir.filePath("token")};
        if (!keepLogs)
            serverArguments << "--quiet";
        server->start(CRIVANA_BUILD_DIR "/bin/crivana-signal", serverArguments);
        ASSERT_TRUE(server->waitForStarted(5000));
        // A started process is not yet a listening server; the short wait covers the time until it
        // accepts connections.
        spin(300);
        config = writeSettings("station.conf", QString("http://127.0.0.1:%1/signal.php").arg(port));
        // Shared by the programs a test starts without a home of their own, so two of them in one
        // test use the same preferences.
        home = dir.filePath("home");
        QDir().mkpath(home);
    }

    void TearDown() override {
        // There is no server when SetUp skipped the test.
        if (server) {
            server->kill();
            server->waitForFinished(3000);
        }
        // A failure seen once in a long run is told by what the programs said before it.
        for (const QString& log : logsOfThisTest()) {
            if (!HasFailure())
                break;
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> lines = file.readAll().split('\n');
            std::printf("---- the last of %s\n", qPrintable(QFileInfo(log).fileName()));
            // Prints at most the last 60 lines: a log of 200 lines starts at index 140, and a
            // shorter one is printed whole because the start is held at 0. Long lines are cut to
            // 300 bytes.
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 60); i < lines.size(); ++i)
                std::printf("%s\n", lines[i].left(300).constData());
        }
        // Runs after passing tests too, so the next test does not show logs that are not its own.
        logsOfThisTest().clear();
    }

    // A station without a window and with synthetic picture and sound, so no camera or microphone
    // is needed. The extra arguments come after the common ones; an empty settings argument means
    // the fixture's config.
    std::unique_ptr<Program> baby(const QStringList& extra = {}, const QString& settings = {}) {
        return std::make_unique<Program>(
            CRIVANA_BUILD_DIR "/bin/crivana-baby",
            QStringList{"--headless", "--test-source", "--config", settings.isEmpty() ? config : settings} +
                extra,
            home);
    }

    /// Stations' settings for an endpoint, with more lines in [signaling] and after [ice].
    QString writeSettings(const QString& name, const QString& endpoint, const QString& signalingMore = {},
                          const QString& more = {}) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The two additions land in different places: signalingMore joins the [signaling] section,
        // as a certificate file must, and more follows the last line of [ice], so it can add ICE
        // settings or open a section of its own.
        file.write(QString("[signaling]\nendpoint=%1\ntoken=stationstoken1\n%2[ice]\nstun_urls=\n%3")
                       .arg(endpoint, signalingMore, more)
                       .toUtf8());
        // The file is closed, and with that written out, when this function returns, so a program
        // started next reads it whole.
        return path;
    }

    /// The baby station as a user of its own (uid 4242), so one routing rule can cut its traffic.
    std::unique_ptr<Program> babyAsOwnUser(const QString& settings, const QString& homeName,
                                           const QStringList& extra) {
        // A temporary directory is open to its owner alone. The station's separate user has to get
        // through it to its settings and its home, so the permissions are widened before the
        // start.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther);
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        const QString babyHome = dir.filePath(homeName);
        QDir().mkpath(babyHome);
        // The home must belong to the station's user, or it could store neither preferences nor
        // its key. Changing the owner needs root, which the tests that use this helper check
        // first.
        std::system(("chown -R 4242:4242 " + babyHome.toStdString()).c_str());
        return std::make_unique<Program>("setpriv",
                                         QStringList{"--reuid", "4242", "--regid", "4242", "--clear-groups",
                                                     CRIVANA_BUILD_DIR "/bin/crivana-baby", "--headless",
                                                     "--test-source", "--config", settings} +
                                             extra,
                                         babyHome);
    }

    /// The stations' settings with more lines after them.
    QString configWith(const QString& name, const QString& more) {
        // Copies the fixture's settings and appends to them, so the endpoint and token stay the
        // same. The text given usually starts with the header of its own section, since the base
        // ends inside [ice].
        QFile base(config);
        base.open(QIODevice::ReadOnly);
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(base.readAll() + more.toUtf8());
        return path;
    }

    // Runs under the shared home, so repeated calls within a test give the same parent identity.
    // Tests that need two different parents start a Program with its own home instead.
    std::unique_ptr<Program> watch(const QString& pin, const QStringList& extra = {}) {
        return std::make_unique<Program>(CRIVANA_BUILD_DIR "/bin/crivana-watch",
                                         QStringList{"--pin", pin, "--config", config} + extra, home);
    }

    // Declared first and so removed last, after the other members that refer to paths in it.
    QTemporaryDir dir;
    int port = 0;
    QString config, home;
    std::unique_ptr<QProcess> server;
};

// Follows a whole session from the parent's side: pairing, first picture, a scripted cry with its
// alert, command and diary entry, and the orderly end of the baby station. The cry is set to start
// 5 seconds in, which leaves time for the parent to connect first.
TEST_F(StationsTest, AWatchingParentSeesPicturesAndCriesAndTheHangUp) {
    auto station = baby({"--pin", "314159", "--cry-after", "5", "--cry-for", "5"});
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "314159"}}));
    // A home of its own, because the test opens this parent's preferences file below and must not
    // find another program's entries there.
    const QString watchHome = dir.filePath("watchhome");
    QDir().mkpath(watchHome);
    Program watch(CRIVANA_BUILD_DIR "/bin/crivana-watch",
                  {"--pin", "314159", "--config", config, "--duration", "60", "--on-cry", "touch",
                   dir.filePath("cried")},
                  watchHome);
    ASSERT_TRUE(watch.waitFor("status", {{"status", "connected"}}));
    ASSERT_TRUE(watch.waitFor("firstFrame"));
    EXPECT_TRUE(station->waitFor("parents", {{"count", 1}}));
    ASSERT_TRUE(watch.waitFor("frames", Json::object(), 5000));
    EXPECT_TRUE(watch.waitFor("status", {{"status", "connected"}, {"path", "LAN"}}));

    // The scripted cry reaches the parent as an alert, runs its command, and lands in both diaries.
    ASSERT_TRUE(station->waitFor("cryAlert", {{"active", true}}, 20'000));
    ASSERT_TRUE(watch.waitFor("cryAlert", {{"active", true}}, 5000));
    // The command creates a file, so its existence shows that the alert really ran it.
    EXPECT_TRUE(runUntil([&] { return QFile::exists(dir.filePath("cried")); }, 5000));
    // Reads the parent's preferences from disk while it is still running, so the entry must have
    // been saved and not just held in memory. The timeline is stored as JSON text, and a search
    // for the event's name is enough here.
    QSettings prefs(watchHome + "/.config/crivana/preferences.ini", QSettings::IniFormat);
    const std::string diary = prefs.value("sleep_timeline_v1").toString().toStdString();
    EXPECT_NE(diary.find("\"cryStart\""), std::string::npos) << diary;

    // The baby station hangs up: the parent is left waiting for it.
    station->interrupt();
    ASSERT_TRUE(station->finished(10'000));
    // An interrupt is the ordinary way to stop a station and must count as success, not as death
    // by a signal.
    EXPECT_EQ(station->exitCode(), 0);
    EXPECT_TRUE(watch.waitFor("status", {{"status", "waitingPeer"}}, 10'000));
}

// The family's parent pairs inside the window (both sides print the same code) and is remembered.
// After the window a stranger with the token and the PIN gets one refusal, no picture and no cry
// alert, while the family's parent, started again, gets pictures without anyone allowing it.
TEST_F(StationsTest, AfterPairingOnlyTheFamilysOwnParentSeesTheBaby) {
    // The window of 20 seconds is long enough for the first pairing and short enough to wait out.
    // The cry is scheduled at 28 seconds, after the window has closed, so that it falls in the
    // part where the stranger has been refused.
    const QString settings = configWith("short-window.conf", "[pairing]\nwindow_seconds=20\n");
    auto station = baby({"--pin", "271828", "--cry-after", "28", "--cry-for", "8"}, settings);
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "271828"}}));
    // The two homes make the two identities. The family's is used for both of its runs, and what
    // the first run stored there is what lets the second one in.
    const QString familyHome = dir.filePath("family");
    const QString strangerHome = dir.filePath("stranger");
    QDir().mkpath(familyHome);
    QDir().mkpath(strangerHome);
    const QStringList arguments{"--pin", "271828", "--config", settings, "--duration", "40"};
    std::string code;
    {
        // The block ends this first run completely before the window closes. What comes later is
        // then a new start that can rely only on what was remembered.
        Program family(CRIVANA_BUILD_DIR "/bin/crivana-watch", arguments, familyHome);
        ASSERT_TRUE(family.waitFor("pairing", {{"state", "confirming"}}));
        // The code is kept to compare it with the one the baby station reports: both sides must
        // show the same one, or a person could not confirm the pairing.
        code = family.find("pairing", {{"state", "confirming"}})->value("code", "");
        EXPECT_EQ(code.size(), 6u);
        ASSERT_TRUE(family.waitFor("pairing", {{"state", "verified"}}));
        ASSERT_TRUE(family.waitFor("firstFrame"));
        EXPECT_TRUE(station->waitFor("pairing", {{"state", "admitted"}, {"code", code}}, 5000));
        family.interrupt();
        ASSERT_TRUE(family.finished(10'000));
    }
    // Must be seen before the stranger starts, since inside the window it would be offered a
    // pairing instead of a refusal.
    ASSERT_TRUE(station->waitFor("pairingWindow", {{"open", false}}, 30'000));

    Program stranger(CRIVANA_BUILD_DIR "/bin/crivana-watch", arguments, strangerHome);
    ASSERT_TRUE(stranger.waitFor("pairing", {{"state", "refused"}, {"reason", "closed"}}));
    Program family(CRIVANA_BUILD_DIR "/bin/crivana-watch", arguments, familyHome);
    ASSERT_TRUE(family.waitFor("pairing", {{"state", "verified"}}));
    ASSERT_TRUE(family.waitFor("firstFrame"));
    EXPECT_EQ(family.count("pairing", {{"state", "confirming"}}), 0u);  // no code, nobody tapped
    // The baby cries while both are in the room: only the family hears it.
    ASSERT_TRUE(family.waitFor("cryAlert", {{"active", true}}, 40'000));
    // Gives an alert that went to the stranger by mistake another second to arrive. Without it,
    // the checks for absence could run too early to notice.
    spin(1000);
    EXPECT_FALSE(stranger.find("firstFrame"));
    EXPECT_FALSE(stranger.find("cryAlert", {{"active", true}}));
    EXPECT_FALSE(stranger.find("status", {{"status", "connected"}}));
    // Exactly one: the refused program must not go on asking, and the station's own count of tries
    // agrees.
    EXPECT_EQ(stranger.count("pairing", {{"state", "refused"}}), 1u);
    EXPECT_TRUE(station->find("pairing", {{"state", "refused"}, {"tries", 1}}));
    // The latest list of watchers is the one in force, and it must name the family's parent alone.
    const auto watchers = station->last("watchers");
    ASSERT_TRUE(watchers);
    EXPECT_EQ((*watchers)["names"].size(), 1u);

    // Asked to (SIGUSR1), the baby station opens pairing again.
    station->signal(SIGUSR1);
    EXPECT_TRUE(runUntil(
        [&] {
            // Compares the whole latest event, so it must carry these two fields and no others.
            // Asking with waitFor would not do, because the window was already open once at the
            // start.
            return station->last("pairingWindow") == Json{{"event", "pairingWindow"}, {"open", true}};
        },
        5000));
}

// A baby station killed and started again with its room takes its own place there at once (the
// server knows it by the membership its key makes), instead of being a second baby station for 40 s.
TEST_F(StationsTest, ABabyStationKilledAndStartedAgainIsBackAtOnce) {
    auto station = baby({"--pin", "161803"});
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "161803"}}));
    auto parent = watch("161803", {"--duration", "60"});
    ASSERT_TRUE(parent->waitFor("firstFrame"));
    // SIGKILL leaves the station no chance to say goodbye, so the server still holds its old place
    // in the room when the new process arrives.
    station->signal(SIGKILL);
    ASSERT_TRUE(station->finished(5000));
    // Marks the parent's events before the restart; pictures from the first run lie before it and
    // are not counted.
    const std::size_t before = parent->events.size();
    QElapsedTimer back;
    back.start();
    station = baby({"--pin", "161803"});
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "161803"}}));
    // The message after the check is evaluated only when the check fails, that is, when there is
    // an error event to print.
    EXPECT_FALSE(station->find("error")) << station->find("error")->dump();
    ASSERT_TRUE(runUntil(
        [&] {
            // A rate above 5 pictures a second is asked for, so a single late picture from the old
            // connection does not count as a recovery.
            for (auto i = before; i < parent->events.size(); ++i)
                if (parent->events[i].value("event", "") == "frames" &&
                    parent->events[i].value("perSecond", 0.0) > 5)
                    return true;
            return false;
        },
        20'000));
    // The time is printed for the reader; the wait of 20 seconds above is what is enforced.
    std::fprintf(stderr, "pictures again %.1f s after the baby station was started again\n",
                 back.elapsed() / 1000.0);
    EXPECT_TRUE(parent->find("pairing", {{"state", "verified"}}));
}

// Builds a small certificate chain, runs a second signaling server with it and tries three
// settings: one that trusts the authority, one that does not know it and one whose file does not
// exist. The first must work to the end, the others must fail with a message that names the cause.
TEST_F(StationsTest, StationsPairOverHttpsWithTheirOwnAuthorityAndRefuseAStrangeCertificate) {
    // A test authority and a server certificate for 127.0.0.1, made here.
    auto openssl = [&](const QStringList& arguments) {
        // Runs in the test's directory, so the commands below can use plain file names and find
        // each other's output.
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start("openssl", arguments);
        return process.waitForFinished(30'000) && process.exitCode() == 0;
    };
    QFile extensions(dir.filePath("server.ext"));
    extensions.open(QIODevice::WriteOnly);
    // The stations connect by IP address, so the certificate must list that address as an
    // alternative name. Clients check it there, and the common name would not be enough.
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    // An elliptic-curve key without a passphrase, as the server has to read its key with nobody
    // there to type one. The authority and the server certificate share these arguments.
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    ASSERT_TRUE(openssl(
        QStringList{"req", "-x509"} + key +
        QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Crivana test CA"}));
    ASSERT_TRUE(
        openssl(QStringList{"req"} + key +
                QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}));

    // The fixture's plain server already occupies the first port.
    const int tlsPort = port + 1;
    QProcess tlsServer;
    tlsServer.setProcessChannelMode(QProcess::SeparateChannels);
    tlsServer.start(CRIVANA_BUILD_DIR "/bin/crivana-signal",
                    {"--listen", QString("127.0.0.1:%1").arg(tlsPort), "--token-file", dir.filePath("token"),
                     "--tls-cert", dir.filePath("server.pem"), "--tls-key", dir.filePath("server.key")});
    ASSERT_TRUE(tlsServer.waitForStarted(5000));
    spin(300);
    auto settings = [&](const QString& name, const QString& more) {
        return writeSettings(name, QString("https://127.0.0.1:%1/signal.php").arg(tlsPort), more);
    };
    const QString trusting = settings("tls.conf", "ca_file=ca.pem\n");

    auto station = baby({"--pin", "271828", "--cry-after", "5", "--cry-for", "5"}, trusting);
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "271828"}}));
    Program watch(CRIVANA_BUILD_DIR "/bin/crivana-watch",
                  {"--pin", "271828", "--config", trusting, "--duration", "40"}, home);
    ASSERT_TRUE(watch.waitFor("firstFrame"));
    EXPECT_TRUE(watch.waitFor("cryAlert", {{"active", true}}, 20'000));

    // Without the authority the certificate is refused at once, with a clear error, and not tried again.
    auto stranger = baby({"--pin", "161803"}, settings("plain.conf", ""));
    // This station was given the same endpoint but no authority file, so the handshake has to fail
    // on its side.
    ASSERT_TRUE(stranger->waitFor("error", Json::object(), 15'000));
    // If no error event exists, an empty object takes its place; the search then fails as an
    // ordinary check instead of dereferencing nothing.
    EXPECT_NE(
        stranger->last("error").value_or(Json::object()).value("message", "").find("certificate not trusted"),
        std::string::npos)
        << stranger->last("error").value_or(Json::object()).dump();
    ASSERT_TRUE(stranger->finished(10'000));
    // The server is ended first and its log read after that, so the log is complete when the
    // failures are counted.
    tlsServer.terminate();
    tlsServer.waitForFinished(5000);
    const QString log = QString::fromUtf8(tlsServer.readAllStandardError());
    // Exactly one failed handshake in the whole log: it shows that the refused station did not try
    // again, and also that the trusting programs had none.
    EXPECT_EQ(log.count("TLS handshake failed"), 1) << log.toStdString();
    // A wrong path is a settings error, before any connection.
    auto misconfigured = baby({}, settings("missing.conf", "ca_file=nowhere.pem\n"));
    ASSERT_TRUE(misconfigured->waitFor("error", Json::object(), 10'000));
    EXPECT_NE(misconfigured->last("error").value_or(Json::object()).value("message", "").find("ca_file"),
              std::string::npos);
}

TEST_F(StationsTest, EveryCryAlertsEvenAfterARequestTheStationCannotCarryOut) {
    // A baby station with one camera whose child cries 3 s of every 5 s.
    auto station =
        baby({"--pin", "161803"}, configWith("crying.conf", "[media]\ntest_sound=cry\ntest_cameras=1\n"));
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "161803"}}));
    const QString cries = dir.filePath("cries.txt");
    // Each run appends a line, so the test can count how often the command ran. Creating a file,
    // as other tests do, would look the same after one run as after two.
    auto parent = watch("161803", {"--duration", "120", "--on-cry", "sh", "-c", "echo cry >> " + cries});
    ASSERT_TRUE(parent->waitFor("firstFrame", Json::object(), 20'000));

    // Two cries with quiet between: two rising alerts, the command run twice.
    ASSERT_TRUE(runUntil([&] { return parent->count("cryAlert", {{"active", true}}) >= 2; }, 20'000));
    // A falling edge between the two rising ones shows that these were two alerts and not one
    // reported twice.
    EXPECT_GE(parent->count("cryAlert", {{"active", false}}), 1u);
    ASSERT_TRUE(runUntil(
        [&] {
            QFile file(cries);
            return file.open(QIODevice::ReadOnly) && file.readAll().count("cry") >= 2;
        },
        5000));

    // A parent asks the station to switch to a camera it does not have: it says which one it uses,
    // and the next cry still reaches the watching parent.
    SignalingService asking({QUrl(QString("http://127.0.0.1:%1/signal.php").arg(port)), "stationstoken1"});
    // A bare signaling client takes the parent's role in the room without making a media
    // connection. It can send requests, and nothing else about it resembles a real parent.
    ASSERT_TRUE(finish(asking.connect())->ok());
    ASSERT_TRUE(finish(asking.joinRoom(DeviceRole::parent, "161803"))->ok());
    SignalingMessage request;
    request.type = PeerSignalType::switchCamera;
    ASSERT_TRUE(finish(asking.send(request))->ok());
    finish(asking.disconnect());
    // Counted after the request was sent, so the alert awaited next must come from a later cry.
    const auto before = parent->count("cryAlert", {{"active", true}});
    EXPECT_TRUE(runUntil([&] { return parent->count("cryAlert", {{"active", true}}) > before; }, 15'000));
    EXPECT_FALSE(station->find("status", {{"status", "error"}}));
    // With one camera there is nothing to switch to, so the parent must not be told that the front
    // camera is in use.
    EXPECT_FALSE(parent->find("camera", {{"front", true}}));
}

TEST_F(StationsTest, AParentRaisesTheAlarmWhenTheBabyStationStopsAndClearsItWhenItIsBack) {
    auto station = baby({"--pin", "141421"});
    ASSERT_TRUE(station->waitFor("pin"));
    const QString lost = dir.filePath("lost.txt");
    auto parent = watch("141421", {"--duration", "150", "--on-lost", "touch", lost});
    ASSERT_TRUE(parent->waitFor("firstFrame", Json::object(), 20'000));
    // A healthy session must not raise the alarm, and two quiet seconds show that before the fault
    // is made.
    spin(2000);
    EXPECT_FALSE(parent->find("connectionLost"));

    // The baby station's process stops (frozen, or gone): the alarm after about 20 s.
    QElapsedTimer stopped;
    stopped.start();
    // SIGSTOP freezes the process with its sockets still open. Nothing is closed and no goodbye is
    // sent, so the parent can notice it by the silence alone.
    station->signal(SIGSTOP);
    ASSERT_TRUE(parent->waitFor("connectionLost", {{"active", true}}, 35'000));
    // The alarm is expected after about 20 seconds. Earlier than 18 it would be raised by shorter
    // troubles, and later than 26 it would leave the parent unaware for too long.
    const auto after = stopped.elapsed();
    EXPECT_GE(after, 18'000);
    EXPECT_LE(after, 26'000);
    EXPECT_TRUE(runUntil([&] { return QFile::exists(lost); }, 5000));
    // The condition is never met on purpose: this keeps handling events until 40 seconds have
    // passed since the stop. If the alarm came after 21 seconds, 19 remain; a negative rest is
    // held at 0.
    runUntil([] { return false; }, int(std::max<qint64>(0, 40'000 - stopped.elapsed())));

    // It comes back: the alarm clears and pictures flow again.
    const auto framesBefore = parent->events.size();
    station->signal(SIGCONT);
    ASSERT_TRUE(parent->waitFor("connectionLost", {{"active", false}}, 40'000));
    // Only events after the mark count, and a positive rate is asked for, since the frames events
    // may also report a rate of zero.
    EXPECT_TRUE(runUntil(
        [&] {
            for (auto i = framesBefore; i < parent->events.size(); ++i)
                if (parent->events[i].value("event", "") == "frames" &&
                    parent->events[i].value("perSecond", 0.0) > 0)
                    return true;
            return false;
        },
        10'000));
}

TEST_F(StationsTest, TheSessionComesBackByItselfAfterTheBabyStationLostItsNetworkFor15Seconds) {
    // The baby station runs as a user of its own, so one routing rule can cut all of its traffic.
    if (QStandardPaths::findExecutable("setpriv").isEmpty() || geteuid() != 0)
        GTEST_SKIP() << "needs setpriv and root";
    // The separate user id is the handle for the cut: the routing rule below matches packets by
    // the user that sends them, so the parent and the server on the same machine are left alone.
    auto station = babyAsOwnUser(config, "babyhome", {"--pin", "161803"});
    ASSERT_TRUE(station->waitFor("pin"));
    Program watch(CRIVANA_BUILD_DIR "/bin/crivana-watch",
                  {"--pin", "161803", "--config", config, "--duration", "90"}, home);
    ASSERT_TRUE(watch.waitFor("firstFrame", Json::object(), 20'000));
    // Gives the rate in the latest report, or -1 when there has been none. That keeps no report
    // yet apart from a report of zero, which the wait after the cut looks for.
    auto framesNow = [&] {
        for (auto it = watch.events.rbegin(); it != watch.events.rend(); ++it)
            if (it->value("event", "") == "frames")
                return it->value("perSecond", 0);
        return -1;
    };
    ASSERT_TRUE(runUntil([&] { return framesNow() > 15; }, 5000));

    ASSERT_EQ(std::system("ip rule add pref 10 uidrange 4242-4242 prohibit"), 0);
    EXPECT_TRUE(runUntil([&] { return framesNow() == 0; }, 5000));
    // About 2 seconds of the outage have already gone into waiting for the pictures to stop, so
    // the rest is shortened by that much and the cut lasts close to 15 seconds in all.
    spin(15'000 - 2000);
    ASSERT_EQ(std::system("ip rule del pref 10 uidrange 4242-4242 prohibit"), 0);
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(runUntil([&] { return framesNow() > 15; }, 20'000));
    // The measured time is for the reader of the log; the test itself only asks for recovery
    // within 20 seconds.
    std::fprintf(stderr, "media again %lld ms after the link came back\n",
                 static_cast<long long>(back.elapsed()));
    station->interrupt();
    EXPECT_TRUE(station->finished(10'000));
}

// Drives two sessions in this process against one station and checks each action in two places:
// the event the station prints, and the state the other parent is told. That way a control that
// acts but is not passed on is noticed.
TEST_F(StationsTest, TwoParentsAtTwoQualitiesAndControlsEchoedToBoth) {
    auto station = baby({"--pin", "271828"});
    ASSERT_TRUE(station->waitFor("pin"));

    // Two parent sessions in this process, on the real engine, each with its own settings.
    const auto engine = parentEngine();
    struct Parent {
        // Held by pointer because a LocalParent must keep its address, while the entries of a
        // vector need to be movable.
        std::unique_ptr<LocalParent> local;
        SessionProvider* session = nullptr;
        std::shared_ptr<WebRtcController> camera;
    };
    std::vector<Parent> parents(2);
    for (int i = 0; i < 2; ++i) {
        parents[i].local =
            std::make_unique<LocalParent>(config, dir.filePath(QString("parent%1.ini").arg(i)), engine);
        // Set before the parent joins, so the quality is already known when the connection is
        // made.
        finish(parents[i].local->settings.setVideoQuality(i == 0 ? VideoQuality::low : VideoQuality::high));
        parents[i].session = parents[i].local->session.get();
        auto added = finish(parents[i].session->addParentCam("271828"), 20'000);
        ASSERT_TRUE(added && *added) << (added ? added->error().message : "timed out");
        parents[i].camera = **added;
    }
    auto frameSize = [](const std::shared_ptr<WebRtcController>& camera) {
        return camera->remoteRenderer()->currentFrame().size();
    };
    for (auto& parent : parents)
        ASSERT_TRUE(runUntil([&] { return parent.camera->status() == MonitorStatus::connected; }, 20'000));
    EXPECT_TRUE(station->waitFor("parents", {{"count", 2}}));
    // The low quality gives half the camera's width and height and the high quality the full
    // 1280x720. Both sizes at the same time show that one parent's choice does not lower the
    // other's picture.
    EXPECT_TRUE(runUntil([&] { return frameSize(parents[0].camera) == QSize(640, 360); }, 10'000))
        << frameSize(parents[0].camera).width();
    EXPECT_TRUE(runUntil([&] { return frameSize(parents[1].camera) == QSize(1280, 720); }, 10'000))
        << frameSize(parents[1].camera).width();

    // One parent steers; the baby station acts and both parents hear the state in force.
    finish(parents[0].camera->setTorch(true));
    EXPECT_TRUE(station->waitFor("torch", {{"on", true}}));
    EXPECT_TRUE(runUntil([&] { return parents[1].camera->torchOn(); }, 5000));
    finish(parents[1].camera->setDisplayMode(BabyDisplayMode::black));
    EXPECT_TRUE(station->waitFor("displayMode", {{"mode", "black"}}));
    EXPECT_TRUE(runUntil([&] { return parents[0].camera->displayMode() == BabyDisplayMode::black; }, 5000));
    finish(parents[0].camera->switchCamera());
    EXPECT_TRUE(station->waitFor("camera", {{"front", true}}));
    EXPECT_TRUE(
        runUntil([&] { return parents[0].camera->frontCamera() && parents[1].camera->frontCamera(); }, 5000));
    EXPECT_TRUE(runUntil([&] { return !parents[1].camera->torchOn(); }, 5000));  // switching put it out

    // Talk-back from the first parent (its test microphone plays a tone): the baby station hears it,
    // and stops hearing it when the parent lets go.
    spin(2000);
    // Checked after two seconds of connection, before anyone talks: the microphone's track being
    // part of the call must not count as talking.
    EXPECT_FALSE(station->find("talkBack", {{"active", true}}));
    finish(parents[0].camera->setPushToTalk(true));
    EXPECT_TRUE(parents[0].camera->pushToTalkActive());
    EXPECT_TRUE(station->waitFor("talkBack", {{"active", true}}, 5000));
    finish(parents[0].camera->setPushToTalk(false));
    EXPECT_TRUE(station->waitFor("talkBack", {{"active", false}}, 5000));

    // A parent hangs up: the other stays connected.
    finish(parents[0].session->endSession());
    EXPECT_TRUE(station->waitFor("parents", {{"count", 1}}, 10'000));
    // A short wait before the state is read, so that a disconnect set off by the other parent's
    // leaving would have time to show.
    spin(500);
    EXPECT_EQ(parents[1].camera->status(), MonitorStatus::connected);
    finish(parents[1].session->endSession());
    // Polls the latest status. With no status event yet, a null value takes its place and compares
    // unequal, so the polling simply goes on.
    EXPECT_TRUE(runUntil([&] { return station->last("status").value_or(Json())["status"] == "waitingPeer"; },
                         10'000));
}

/// The IPv4 destinations of every packet this network namespace sends, on any interface.
class SentPackets {
public:
    // Every protocol: only such a socket sees what goes out, not only what comes in.
    SentPackets() : m_socket(::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL))) {
        // The thread starts only when the socket could be opened, which needs special rights. A
        // test asks listening() first, because without the socket the list would stay empty and
        // look like a station that sent nothing.
        if (m_socket >= 0)
            m_reader = std::thread([this] { read(); });
    }
    // The order is fixed: raise the flag, wait for the thread, then close the socket. Closed
    // earlier, the descriptor could still be in use by the reader, which notices the flag within
    // about 100 ms.
    ~SentPackets() {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    bool listening() const { return m_socket >= 0; }
    // Collects the destinations whose text begins with the prefix; a complete address works too,
    // as a test for that one host. The result is a copy, so the reader thread may go on adding.
    std::set<std::string> to(const std::string& prefix) const {
        std::lock_guard lock(m_mutex);
        std::set<std::string> found;
        for (const auto& address : m_destinations)
            if (address.rfind(prefix, 0) == 0)
                found.insert(address);
        return found;
    }

private:
    void read() {
        char packet[2048];
        while (!m_stop) {
            pollfd readable{m_socket, POLLIN, 0};
            // The timeout of 100 ms brings the loop back to its stop flag even when no packet
            // arrives.
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(m_socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // This kind of packet socket strips the link header, so the data starts at the IP
            // header. Packets that came in, other protocols and fragments shorter than a header
            // are passed over. The size is cast to int so that a failed read of -1 compares as
            // smaller and not as a huge unsigned number.
            if (got < int(sizeof(iphdr)) || from.sll_pkttype != PACKET_OUTGOING ||
                from.sll_protocol != htons(ETH_P_IP))
                continue;
            iphdr header;
            // Copied out because the buffer of chars need not be aligned for the header's fields.
            std::memcpy(&header, packet, sizeof header);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &header.daddr, text, sizeof text);
            std::lock_guard lock(m_mutex);
            // A set, so repeated checks to one host count once; the test is about how many hosts
            // are reached, not how many packets.
            m_destinations.insert(text);
        }
    }

    int m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::set<std::string> m_destinations;
};

// A parent's candidates decide where the baby station sends its connectivity checks: a parent
// naming hundreds of hosts of a network, loopback, link-local, multicast or broadcast addresses
// while the stations cannot meet (so the checks go on) gets checks to a few dozen of the hosts and
// to none of the rest.
TEST_F(StationsTest, AParentsCandidatesCannotMakeTheBabyStationScanANetwork) {
    if (QStandardPaths::findExecutable("setpriv").isEmpty() || geteuid() != 0)
        GTEST_SKIP() << "needs setpriv and root";
    // A virtual interface with a wide network of its own gives the invented hosts a route. Packets
    // to them are then really sent and can be seen, though nobody answers.
    ASSERT_EQ(
        std::system("ip link add crv9 type ifb && ip addr add 10.99.0.1/16 dev crv9 && ip link set crv9 up"),
        0);
    // The baby station cannot reach the parent's own addresses: its checks never end in a link.
    ASSERT_EQ(std::system("ip rule add pref 10 uidrange 4242-4242 to 10.201.0.0/24 prohibit"), 0);
    ASSERT_EQ(std::system("ip rule add pref 11 uidrange 4242-4242 to 10.99.0.1 prohibit"), 0);
    // Undoes the network changes however the test ends, an early return from an assertion
    // included. The two rules are deleted by the test itself on the ordinary way out, so the
    // messages about missing rules are thrown away.
    struct Undo {
        ~Undo() {
            std::system("ip rule del pref 10 uidrange 4242-4242 to 10.201.0.0/24 prohibit 2>/dev/null");
            std::system("ip rule del pref 11 uidrange 4242-4242 to 10.99.0.1 prohibit 2>/dev/null");
            std::system("ip link del crv9");
        }
    } undo;
    // Listens before the station starts, so its first checks are not missed.
    SentPackets packets;
    ASSERT_TRUE(packets.listening());

    auto station = babyAsOwnUser(config, "babyhome", {"--pin", "141421"});
    ASSERT_TRUE(station->waitFor("pin"));
    LocalParent parent(config, dir.filePath("scanner.ini"), parentEngine());
    SessionProvider& session = *parent.session;
    auto added = finish(session.addParentCam("141421"), 20'000);
    ASSERT_TRUE(added && *added) << (added ? added->error().message : "timed out");
    auto camera = **added;
    std::shared_ptr<PeerLink> link;
    ASSERT_TRUE(runUntil(
        [&] {
            // The candidates below go out through this connection. It must exist and have its
            // remote description before they are sent, so the condition asks for the station's
            // peer, its link, the connection and the flag in that order.
            link = camera->babyPeerId() ? camera->peer(*camera->babyPeerId()) : nullptr;
            return link && link->pc && link->remoteDescriptionSet;
        },
        20'000));

    // Sent as this parent's own candidates, so they reach the baby station the way real ones do.
    std::vector<std::string> hostile;
    for (int i = 0; i < 300; ++i) {
        // Spreads the hosts over the last two numbers of the address: i = 0 gives 1.1, i = 199
        // gives 1.200, i = 200 gives 2.1 and i = 299 gives 2.100. Each host is named twice, once
        // for UDP and once for TCP, so this loop makes 600 candidates for 300 hosts.
        const std::string host = "10.99." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
        hostile.push_back("candidate:" + std::to_string(i) + " 1 udp 2122252543 " + host + " 3478 typ host");
        hostile.push_back("candidate:t" + std::to_string(i) + " 1 tcp 1518280447 " + host +
                          " 445 typ host tcptype passive");
    }
    for (const char* elsewhere : {"127.0.0.5", "169.254.7.7", "224.0.0.9", "10.201.0.255", "10.99.255.255"})
        hostile.push_back(std::string("candidate:x 1 udp 2122252543 ") + elsewhere + " 5000 typ host");
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        link->pc->onIceCandidate.notify(engine::IceCandidate{hostile[i], "0", 0});
        // Pauses after each 50 candidates, which spreads the flood over more than a second instead
        // of sending it in one burst.
        if (i % 50 == 49)
            spin(100);
    }
    spin(15'000);

    const auto scanned = packets.to("10.99.");
    // Without this lower bound the test would also pass if no checks were sent at all, and the
    // limit that follows would prove nothing.
    EXPECT_GT(scanned.size(), 0u) << "the checks that are allowed are sent";
    // The bound is the constant from the program's own code, so a change of the limit there is
    // followed here.
    EXPECT_LE(scanned.size(), std::size_t(CandidateAllowance::kEndpointsPerMinute));
    EXPECT_FALSE(scanned.count("10.99.255.255"));
    for (const char* elsewhere : {"127.0.0.5", "169.254.7.7", "224.0.0.9", "10.201.0.255"})
        EXPECT_TRUE(packets.to(elsewhere).empty()) << elsewhere;
    // Once the stations can meet, the family's own picture comes.
    ASSERT_EQ(std::system("ip rule del pref 10 uidrange 4242-4242 to 10.201.0.0/24 prohibit"), 0);
    ASSERT_EQ(std::system("ip rule del pref 11 uidrange 4242-4242 to 10.99.0.1 prohibit"), 0);
    // The flood must not have used up the session: the parent's real candidates still have to lead
    // to a connection once the rules are gone.
    EXPECT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 20'000));
    finish(session.endSession());
}

}  // namespace

// Records in short files of 8 seconds so that rotation, a second request and a sudden death can be
// seen in one run. The steady tone gives the sound track content over its whole length, which
// makes the two tracks comparable.
TEST_F(StationsTest, RecordingOnThisComputerRotatesSurvivesAKillAndRefusesASecondParent) {
    const QString tone = configWith("tone.conf", "[media]\ntest_sound=tone\n");
    auto station = baby({"--pin", "271828"}, tone);
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "271828"}}));
    const QString folder = dir.filePath("recordings");
    auto first = watch(
        "271828", {"--record", folder, "--quality", "high", "--segment-seconds", "8", "--duration", "90"});
    ASSERT_TRUE(first->waitFor("recording", {{"active", true}, {"sink", "parentLocal"}}, 30'000));
    EXPECT_TRUE(station->waitFor("recording", {{"active", true}, {"sink", "parentLocal"}}, 10'000));

    // A second parent asks too: refused, and the first one goes on.
    auto second = watch("271828", {"--record", dir.filePath("second"), "--duration", "60"});
    // The refusal must reach the second parent as a named error, while the first one's files go on
    // appearing, as the next wait shows.
    EXPECT_TRUE(second->waitFor("recording", {{"error", "recording_busy"}}, 40'000));

    // Two files rotate; each plays with picture and sound, and the two last as long as each other.
    ASSERT_TRUE(runUntil([&] { return first->count("saved") >= 2; }, 40'000));
    for (const auto& saved : first->events) {
        // The list also holds pictures, states and other events; only those that announce a
        // finished file are looked at.
        if (saved.value("event", "") != "saved")
            continue;
        const QString path = QString::fromStdString(saved["path"].get<std::string>());
        const auto movie = test::discover(path);
        ASSERT_TRUE(movie.readable) << path.toStdString();
        // Adds the file's path to the message of a check that fails further down, since several
        // files pass through the same checks.
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(movie.videoCodec, "video/x-h264");
        EXPECT_EQ(movie.width, 1280);
        EXPECT_EQ(movie.channels, 1);
        EXPECT_EQ(movie.rate, 48000);
        const auto [video, audio] = test::trackSeconds(path);
        // A file is cut near its 8 seconds and not exactly there, so more than 6 is asked for.
        // Half a second is the most by which picture and sound may differ.
        EXPECT_GT(video, 6.0);
        EXPECT_NEAR(video, audio, 0.5) << path.toStdString();
    }
    EXPECT_EQ(QDir(dir.filePath("second")).entryList({"*.mp4"}).size(), 0);  // its refused try left nothing

    // The recorder dies mid-file: what it wrote up to a few seconds before still plays.
    const QStringList before = QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name);
    // Waiting for one more finished file tells where the recorder is: a new file has just begun.
    // The 6 seconds that follow then leave it well inside that file when it is killed.
    const std::size_t savedSoFar = first->count("saved");
    ASSERT_TRUE(runUntil([&] { return first->count("saved") > savedSoFar; }, 20'000));
    spin(6000);  // six seconds into the next file
    first->signal(SIGKILL);
    ASSERT_TRUE(first->finished(5000));
    const QStringList after = QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name);
    // The listing is sorted by name, and the last one is taken as the file that was being written.
    ASSERT_FALSE(after.isEmpty());
    const QString cut = QDir(folder).filePath(after.last());
    const auto movie = test::discover(cut);
    ASSERT_TRUE(movie.readable) << cut.toStdString();
    // The kill came about 6 seconds into the file, so more than 2 playable seconds allow for the
    // last part that had not been written out.
    EXPECT_GT(movie.seconds, 2.0);
    EXPECT_EQ(movie.channels, 1);
}

// Each cry gets a clip of the seconds before it and after it, while a recording of the same camera
// runs: every picture received at its rate, sound beside it; a clip cut by a kill still plays.
TEST_F(StationsTest, EveryCryGetsAClipBesideARecordingAndAKilledClipStillPlays) {
    // Two cries: the first at 8 seconds gives a complete clip, the second leaves a clip to be
    // interrupted. The recording runs into the same folder meanwhile, so clips and recording have
    // to share the received media.
    auto station = baby({"--pin", "161803", "--cry-after", "8", "--cry-for", "2", "--cry-again-after", "12"});
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "161803"}}));
    const QString folder = dir.filePath("recordings");
    auto parent = watch("161803", {"--record", folder, "--clips", folder, "--clip-before", "3",
                                   "--clip-after", "5", "--segment-seconds", "60", "--duration", "90"});
    ASSERT_TRUE(parent->waitFor("recording", {{"active", true}, {"sink", "parentLocal"}}, 30'000));

    ASSERT_TRUE(parent->waitFor("clipSaved", Json::object(), 40'000));
    const Json first = *parent->last("clipSaved");
    const QString path = QString::fromStdString(first["path"].get<std::string>());
    EXPECT_TRUE(path.startsWith(folder + "/Clips/" + QDate::currentDate().toString("yyyy-MM-dd") + "/"));
    // A clip can begin only at a key frame, so its lead is not exactly the 3 seconds asked for; at
    // least 2.7 must be there.
    EXPECT_GE(first["leadMs"].get<std::int64_t>(), 2700);  // begun before the cry, at a key frame
    const auto movie = test::discover(path);
    ASSERT_TRUE(movie.readable) << path.toStdString();
    EXPECT_EQ(movie.videoCodec, "video/x-vp8");
    EXPECT_EQ(movie.width, 1280);
    EXPECT_EQ(movie.channels, 1);
    const auto [video, audio] = test::trackSeconds(path);
    // 3 seconds before the cry and 5 after it make 8. The tolerance of half a second covers the
    // start at a key frame.
    EXPECT_NEAR(video, 8.0, 0.5);
    EXPECT_NEAR(audio, video, 0.3);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(first["thumbnail"].get<std::string>())));
    EXPECT_FALSE(parent->find("error").has_value());

    // The next cry's clip is cut by a kill halfway: what it holds plays.
    ASSERT_TRUE(runUntil([&] { return parent->count("clipStarted") >= 2; }, 40'000));
    spin(3500);
    parent->signal(SIGKILL);
    ASSERT_TRUE(parent->finished(5000));
    const QString cut = QString::fromStdString((*parent->last("clipStarted"))["path"].get<std::string>());
    // Makes sure the clip examined next is the second one. The first is complete and would pass
    // whether or not a killed clip can be played.
    ASSERT_NE(cut, path);
    const auto killed = test::discover(cut);
    ASSERT_TRUE(killed.readable) << cut.toStdString();
    // The clip already holds about 3 seconds from before the cry and gains 3.5 more before the
    // kill, 6.5 in all, of which more than 4 must be playable.
    EXPECT_GT(test::trackSeconds(cut).first, 4.0);
}

// One station sends H.264 to two different kinds of parent at once, the watching program and a
// session in this process. The container of the clip follows the codec: here an MP4, where the VP8
// clip of the test before is read as VP8.
TEST_F(StationsTest, AnH264BabyStationGivesPicturesToEveryParentAndItsCryClipIsAnMp4) {
    const QString h264 = configWith("h264.conf", "[media]\nvideo_codec=h264\n");
    auto station = baby({"--pin", "577215", "--cry-after", "8", "--cry-for", "2"}, h264);
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "577215"}}));
    const QString folder = dir.filePath("clips");
    auto watching =
        watch("577215", {"--clips", folder, "--clip-before", "3", "--clip-after", "3", "--duration", "60"});
    ASSERT_TRUE(watching->waitFor("firstFrame", Json::object(), 30'000));
    EXPECT_TRUE(runUntil(
        [&] {
            const auto frames = watching->last("frames");
            // This is held to at least 20 of the 24 pictures, stricter than the check for mere
            // flow in other tests, because a decoder that loses pictures should be noticed.
            return frames && (*frames)["perSecond"].get<double>() >= 20.0;  // 24 are sent
        },
        10'000));

    // The desktop parent's session, on the real engine, beside it.
    LocalParent desktop(config, dir.filePath("parent.ini"), parentEngine());
    auto added = finish(desktop.session->addParentCam("577215"), 20'000);
    ASSERT_TRUE(added && *added) << (added ? added->error().message : "timed out");
    auto camera = **added;
    ASSERT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 20'000));
    std::atomic<int> shown{0};
    camera->remoteRenderer()->onFrame.add([&] { ++shown; });
    // More than 48 pictures are 2 seconds' worth at the full rate, and 5 seconds are allowed for
    // them.
    EXPECT_TRUE(runUntil([&] { return shown > 48; }, 5000)) << shown;

    ASSERT_TRUE(watching->waitFor("clipSaved", Json::object(), 40'000));
    const QString path = QString::fromStdString((*watching->last("clipSaved"))["path"].get<std::string>());
    EXPECT_TRUE(path.endsWith(".mp4")) << path.toStdString();
    const auto movie = test::discover(path);
    ASSERT_TRUE(movie.readable) << path.toStdString();
    EXPECT_EQ(movie.videoCodec, "video/x-h264");
    EXPECT_EQ(movie.width, 1280);
    const auto [video, audio] = test::trackSeconds(path);
    // 3 seconds before the cry and 3 after it.
    EXPECT_NEAR(video, 6.0, 0.5);
    EXPECT_NEAR(audio, video, 0.3);
    // The session is ended before it is disposed of, so the station sees an orderly leaving.
    finish(desktop.session->endSession());
    desktop.session->dispose();
}

// One recording has to last through three different interruptions. After each, the test waits for
// longer than one file of 10 seconds and looks for a new file, and at the end it adds up the files
// and compares their length with the time that passed.
TEST_F(StationsTest, ARecordingGoesOnAcrossACutLinkAServerRestartAndABabyStationRestart) {
    if (QStandardPaths::findExecutable("setpriv").isEmpty() || geteuid() != 0)
        GTEST_SKIP() << "needs setpriv and root";
    const QString tone = configWith("tone.conf", "[media]\ntest_sound=tone\n");
    auto station = babyAsOwnUser(tone, "babyhome", {"--pin", "314159"});
    ASSERT_TRUE(station->waitFor("pin"));
    const QString folder = dir.filePath("night");
    auto parent = watch("314159", {"--record", folder, "--segment-seconds", "10", "--duration", "240"});
    ASSERT_TRUE(parent->waitFor("recording", {{"active", true}, {"sink", "parentLocal"}}, 30'000));
    // The clock and the event mark below start with the recording, so the sum at the end leaves
    // out the time for pairing.
    QElapsedTimer recording;
    recording.start();
    const std::size_t from = parent->events.size();
    // Pictures flow: a second with pictures reported after `since`.
    auto flowingAgain = [&](std::size_t since) {
        return runUntil(
            [&] {
                for (auto i = since; i < parent->events.size(); ++i)
                    if (parent->events[i].value("event", "") == "frames" &&
                        parent->events[i].value("perSecond", 0.0) > 5)
                        return true;
                return false;
            },
            60'000);
    };
    // A growing number of files shows that the recorder is still rotating, which a running program
    // alone would not prove.
    auto filesNow = [&] { return QDir(folder).entryList({"*.mp4"}, QDir::Files).size(); };
    spin(12'000);

    // (a) The baby station's network is cut for 15 s.
    ASSERT_EQ(std::system("ip rule add pref 10 uidrange 4242-4242 prohibit"), 0);
    spin(15'000);
    ASSERT_EQ(std::system("ip rule del pref 10 uidrange 4242-4242 prohibit"), 0);
    // The mark is the size of the list at the moment of the call, so pictures from before the cut
    // do not satisfy the wait.
    EXPECT_TRUE(flowingAgain(parent->events.size()));
    auto files = filesNow();
    spin(12'000);
    EXPECT_GT(filesNow(), files) << "no new file after the link came back";

    // (b) The signaling server restarts: both stations start a new connection.
    server->kill();
    server->waitForFinished(3000);
    // The same port and token as before, so the stations find the server again with unchanged
    // settings.
    server->start(
        CRIVANA_BUILD_DIR "/bin/crivana-signal",
        {"--listen", QString("127.0.0.1:%1").arg(port), "--token-file", dir.filePath("token"), "--quiet"});
    ASSERT_TRUE(server->waitForStarted(5000));
    // Gives both stations time to notice the new server and build a connection before the files
    // are counted.
    spin(25'000);
    files = filesNow();
    spin(12'000);
    EXPECT_GT(filesNow(), files);

    // (c) The baby station stops and starts again with the same PIN.
    station->interrupt();
    ASSERT_TRUE(station->finished(10'000));
    // The same user, home and PIN, so the station comes back as the one the parent already knows.
    station = babyAsOwnUser(tone, "babyhome", {"--pin", "314159"});
    ASSERT_TRUE(station->waitFor("pin"));
    EXPECT_TRUE(flowingAgain(parent->events.size()));
    files = filesNow();
    spin(15'000);
    EXPECT_GT(filesNow(), files);
    EXPECT_FALSE(parent->find("recording", {{"active", false}}));  // it never stopped meanwhile

    // Read before the parent is interrupted, as the time it takes to close its last file is not
    // recording time.
    const double total = recording.elapsed() / 1000.0;
    double outages = 0;  // seconds without a picture
    // Each frames report stands for one second here, so a report with less than one picture adds
    // one second to the outages.
    for (auto i = from; i < parent->events.size(); ++i)
        if (parent->events[i].value("event", "") == "frames" && parent->events[i].value("perSecond", 0.0) < 1)
            outages += 1;
    parent->interrupt();
    // The parent must end by itself: an orderly end is what completes the last file.
    ASSERT_TRUE(parent->finished(20'000));
    station->interrupt();

    // Every file plays with picture and sound of one length; together they hold the night.
    double covered = 0;
    const QStringList names = QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        const auto movie = test::discover(path);
        ASSERT_TRUE(movie.readable) << path.toStdString();
        const auto [video, audio] = test::trackSeconds(path);
        EXPECT_NEAR(video, audio, 0.5) << path.toStdString();
        std::fprintf(stderr, "%s: picture %.1f s, sound %.1f s\n", name.toUtf8().constData(), video, audio);
        covered += video;
    }
    std::fprintf(stderr, "%lld files cover %.1f s of %.1f s recorded, %.0f s without pictures\n",
                 static_cast<long long>(names.size()), covered, total, outages);
    // Allows the seconds without pictures and 5 more for each of the three interruptions. If 130
    // seconds passed and 30 had no pictures, the files must cover at least 130 - 30 - 15 = 85.
    EXPECT_GE(covered, total - outages - 3 * 5.0);
}

// The parent only gives the order; the station itself writes the files. The test therefore lets
// the parent leave and checks that files keep coming, which a recording tied to the parent's
// connection would not manage.
TEST_F(StationsTest, ABabyStationRecordsItselfAndGoesOnWhenTheParentLeaves) {
    const QString folder = dir.filePath("babyvideos");
    const QString settings =
        configWith("own.conf", "[media]\ntest_sound=tone\n[recording]\ndir=" + folder + "\n");
    auto station = baby({"--pin", "161803", "--segment-seconds", "6"}, settings);
    ASSERT_TRUE(station->waitFor("pin"));
    LocalParent parent(config, dir.filePath("parent.ini"), parentEngine());
    auto& session = parent.session;
    auto added = finish(session->addParentCam("161803"), 20'000);
    ASSERT_TRUE(added && *added);
    auto camera = **added;
    ASSERT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 20'000));

    // Asked to record on itself: it says so, and the parent shows it.
    EXPECT_TRUE(
        *finish(camera->setRecording(true, std::nullopt, RecordingQuality::medium, RecordingSink::baby)));
    ASSERT_TRUE(station->waitFor("recording", {{"active", true}, {"sink", "baby"}}, 15'000));
    ASSERT_TRUE(runUntil([&] { return camera->recording(); }, 10'000));
    // The sink tells who records. The parent must show that it is the station, since both kinds of
    // recording look alike otherwise.
    EXPECT_EQ(camera->recordingSink(), RecordingSink::baby);

    // The parent leaves; the recording goes on, file after file.
    finish(session->endSession());
    ASSERT_TRUE(station->waitFor("parents", {{"count", 0}}, 15'000));
    // Counted after the parent has gone. The first file finished from here on may have begun while
    // it was still there, so two more are asked for: the second lies wholly in the time without a
    // parent.
    const std::size_t saved = station->count("saved");
    ASSERT_TRUE(runUntil([&] { return station->count("saved") >= saved + 2; }, 30'000));
    station->interrupt();
    ASSERT_TRUE(station->finished(20'000));
    const QStringList files = QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name);
    // At least the two files just awaited and the one closed when the station was interrupted.
    ASSERT_GE(files.size(), 3);
    for (const QString& file : files) {
        const auto movie = test::discover(QDir(folder).filePath(file));
        EXPECT_TRUE(movie.readable) << file.toStdString();
        EXPECT_EQ(movie.channels, 1) << file.toStdString();
        EXPECT_EQ(movie.videoCodec, "video/x-h264");
    }
    const auto [video, audio] = test::trackSeconds(QDir(folder).filePath(files.first()));
    EXPECT_NEAR(video, audio, 0.5);
    session->dispose();
}

// The service on two server instances sharing one Redis, each station behind a balancer that prefers
// another instance: a baby station on one and a parent on the other pair; the cry alerts and a
// recording request cross; one instance killed and Redis restarted meanwhile lose nothing.
TEST_F(StationsTest, TwoServersOnOneRedisCarryASessionThroughAKilledInstanceAndARedisRestart) {
    // The whole setup is made here: one Redis, two servers on it, and in front of each station a
    // balancer with a different first choice. Nothing but Redis connects the two servers, so
    // whatever passes between the stations has to go through it.
    test::RedisServer redis(true);
    const int first = port + 1, second = port + 2, viaFirst = port + 3, viaSecond = port + 4;
    // Started without the quiet option and with its output unread, because the log of the
    // surviving server is examined at the end.
    auto instance = [&](int listen) {
        auto process = std::make_unique<QProcess>();
        process->start(CRIVANA_BUILD_DIR "/bin/crivana-signal",
                       {"--listen", QString("127.0.0.1:%1").arg(listen), "--token-file",
                        dir.filePath("token"), "--redis", QString::fromStdString(redis.uri())});
        process->waitForStarted(5000);
        return process;
    };
    auto balancer = [&](int listen, int preferred, int other) {
        auto process = std::make_unique<QProcess>();
        process->start("python3", {PROJECT_SOURCE_DIR "/tests/support/balancer.py", QString::number(listen),
                                   QString::number(preferred), QString::number(other)});
        process->waitForStarted(5000);
        return process;
    };
    auto one = instance(first), two = instance(second);
    // The preferences are crossed on purpose: the baby station reaches the first server and the
    // parent the second. If both met on one server, the exchange through Redis would go untested.
    auto toFirst = balancer(viaFirst, first, second), toSecond = balancer(viaSecond, second, first);
    spin(800);
    // The station cries again and again, which gives a steady row of alerts that can be counted on
    // both sides.
    auto settingsFor = [&](const QString& name, int endpointPort) {
        return writeSettings(name, QString("http://127.0.0.1:%1/signal.php").arg(endpointPort), {},
                             "[media]\ntest_sound=cry\n");
    };
    auto station = baby({"--pin", "424242"}, settingsFor("baby.conf", viaFirst));
    ASSERT_TRUE(station->waitFor("pin", {{"pin", "424242"}}));
    Program parent(CRIVANA_BUILD_DIR "/bin/crivana-watch",
                   {"--pin", "424242", "--config", settingsFor("parent.conf", viaSecond), "--duration", "150",
                    "--record", dir.filePath("recordings"), "--segment-seconds", "20"},
                   home);
    ASSERT_TRUE(parent.waitFor("status", {{"status", "connected"}}, 30'000));
    ASSERT_TRUE(parent.waitFor("cryAlert", {{"active", true}}, 20'000));
    EXPECT_TRUE(station->waitFor("recording", {{"active", true}, {"sink", "parentLocal"}}, 30'000));
    const Json cry{{"active", true}};
    // The parent may be one alert behind, for the one that is still on its way: 7 cries and 6
    // alerts are fine, 7 and 5 are not. Comparing the totals since the start reveals an alert lost
    // at any point.
    auto caughtUp = [&] { return parent.count("cryAlert", cry) + 1 >= station->count("cryAlert", cry); };

    // The baby station's instance dies: its next requests reach the other one.
    one->kill();
    one->waitForFinished(3000);
    // Three more cries after the server's death make sure that alerts are needed on the new way,
    // and only then are the totals compared.
    const std::size_t criesBefore = station->count("cryAlert", cry);
    ASSERT_TRUE(runUntil([&] { return station->count("cryAlert", cry) >= criesBefore + 3; }, 40'000));
    EXPECT_TRUE(runUntil(caughtUp, 10'000))
        << station->count("cryAlert", cry) << " cries, " << parent.count("cryAlert", cry) << " alerts";

    // Redis goes away for three seconds (requests get 503) and comes back with what it held.
    redis.stop(true);
    spin(3000);
    // Counting starts anew after Redis is back, so three cries must pass through it after the
    // interruption.
    redis.start();
    const std::size_t criesThen = station->count("cryAlert", cry);
    ASSERT_TRUE(runUntil([&] { return station->count("cryAlert", cry) >= criesThen + 3; }, 40'000));
    EXPECT_TRUE(runUntil(caughtUp, 10'000))
        << station->count("cryAlert", cry) << " cries, " << parent.count("cryAlert", cry) << " alerts";
    EXPECT_EQ(parent.last("status").value_or(Json())["status"], "connected");
    EXPECT_FALSE(parent.find("connectionLost", {{"active", true}}));
    // The second server lived through the Redis outage, the first was killed before it, so this is
    // the log that must name both the loss and the return.
    const QString log = QString::fromUtf8(two->readAllStandardError());
    EXPECT_TRUE(log.contains("redis: connection lost") && log.contains("redis: connected again"))
        << log.toStdString();
    // The first server is already dead; the rest are ended here in a fixed order, the server
    // before the balancers that lead to it.
    for (auto* process : {two.get(), toFirst.get(), toSecond.get()}) {
        process->kill();
        process->waitForFinished(3000);
    }
}

// Behind a path that lets nothing through directly, the stations meet through a TURN relay (coturn,
// with one static user as the settings name it) and the parent says so.
TEST_F(StationsTest, WithTheDirectPathBlockedTheSessionGoesThroughTheRelay) {
    if (QStandardPaths::findExecutable("setpriv").isEmpty() ||
        QStandardPaths::findExecutable("turnserver").isEmpty() || geteuid() != 0)
        GTEST_SKIP() << "needs setpriv, coturn's turnserver and root";
    QProcess relay;
    // Merged, so one read gives the relay's complete output for the message of a failed check.
    relay.setProcessChannelMode(QProcess::MergedChannels);
    // Everything runs on loopback here, and coturn must be told to accept peers there. The relay
    // keeps to a small port range and writes its process id file into the test's directory, so it
    // needs nothing outside it.
    relay.start("turnserver", {"--listening-ip",
                               "127.0.0.1",
                               "--relay-ip",
                               "127.0.0.1",
                               "--listening-port",
                               "3478",
                               "--min-port",
                               "49160",
                               "--max-port",
                               "49200",
                               "--lt-cred-mech",
                               "--user",
                               "crivana:relaytestcredential",
                               "--realm",
                               "crivana.test",
                               "--allow-loopback-peers",
                               "--no-cli",
                               "--no-tls",
                               "--no-dtls",
                               "--log-file",
                               "stdout",
                               "--simple-log",
                               "--pidfile",
                               dir.filePath("turnserver.pid")});
    ASSERT_TRUE(relay.waitForStarted(5000));
    spin(800);
    const QString settings = configWith(
        "relay.conf",
        "[ice]\nturn_host=127.0.0.1\nturn_username=crivana\nturn_credential=relaytestcredential\n");
    // The baby station reaches the signaling server and the relay on loopback, and nothing else: the
    // parent's own addresses answer it no more.
    ASSERT_EQ(std::system("ip rule add pref 10 uidrange 4242-4242 to 10.201.0.1 prohibit"), 0);
    // Removes the rule at the end of the test, also after a failed assertion; left in place it
    // would block the stations of later tests that run as this user.
    struct Unblock {
        ~Unblock() { std::system("ip rule del pref 10 uidrange 4242-4242 to 10.201.0.1 prohibit"); }
    } unblock;
    auto station = babyAsOwnUser(settings, "relaybabyhome", {"--pin", "141421"});
    ASSERT_TRUE(station->waitFor("pin"));
    Program watch(CRIVANA_BUILD_DIR "/bin/crivana-watch",
                  {"--pin", "141421", "--config", settings, "--duration", "60", "--frames-every", "1000"},
                  home);
    // The status must name the relay as the path. A connection alone would not show that the block
    // worked, because the stations could have met directly.
    EXPECT_TRUE(watch.waitFor("status", {{"status", "connected"}, {"path", "relay"}}, 40'000))
        << QString::fromUtf8(relay.readAll()).toStdString();
    ASSERT_TRUE(watch.waitFor("firstFrame", Json::object(), 20'000));
    EXPECT_TRUE(runUntil(
        [&] {
            const auto frames = watch.last("frames");
            return frames && frames->value("perSecond", 0) > 15;
        },
        10'000));
    // Looks through the whole run: the direct path must not have been reported even for a moment.
    EXPECT_FALSE(watch.find("status", {{"path", "LAN"}}));
    station->interrupt();
    EXPECT_TRUE(station->finished(10'000));
    relay.terminate();
    relay.waitForFinished(5000);
}

// A pairing tried while the server is down fails and leaves nothing behind: tried again with the same
// PIN once the server is back, it pairs. Then another parent in the room sends a cry alert of its own,
// and the first parent shows nothing.
TEST_F(StationsTest, APairingFailedWhileTheServerWasDownPairsLaterAndOnlyTheBabyStationRaisesAlerts) {
    // Made without talk-back, since this test is about pairing and alerts and needs no microphone.
    LocalParent parent(config, dir.filePath("parent.ini"), parentEngine(), false);
    SessionProvider& session = *parent.session;

    server->kill();
    server->waitForFinished(3000);
    auto failed = finish(session.addParentCam("414141"), 30'000);
    // The attempt has to end by itself with an error. An empty outer result would mean it was
    // still waiting after 30 seconds, which is a different failure.
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    // The failed attempt must not leave a half-made camera in the list, where the second attempt
    // with the same PIN would meet it.
    EXPECT_TRUE(session.parentCams().empty());

    server->start(
        CRIVANA_BUILD_DIR "/bin/crivana-signal",
        {"--listen", QString("127.0.0.1:%1").arg(port), "--token-file", dir.filePath("token"), "--quiet"});
    ASSERT_TRUE(server->waitForStarted(5000));
    spin(300);
    // A baby station that makes no sound of its own: any alert at the parent would be the other's.
    auto station = baby({"--pin", "414141"}, configWith("quiet.conf", "[media]\ntest_sound=silence\n"));
    ASSERT_TRUE(station->waitFor("pin"));
    auto paired = finish(session.addParentCam("414141"), 30'000);
    ASSERT_TRUE(paired && *paired) << (paired ? paired->error().message : "timed out");
    auto camera = **paired;
    ASSERT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 30'000));

    SignalingService other(SignalingEndpoint{parent.settings.stationConfig().signalingEndpoint,
                                             parent.settings.stationConfig().signalingToken});
    // This second client has the right token and PIN and joins as a parent, so the server lets it
    // into the room. What it sends must then be judged by the role it joined with.
    ASSERT_TRUE(finish(other.connect())->ok());
    ASSERT_TRUE(finish(other.joinRoom(DeviceRole::parent, "414141"))->ok());
    SignalingMessage alert;
    alert.type = PeerSignalType::cryAlert;
    alert.payload = Json{{"active", true}};
    // The sending succeeds; it is the receiving parent that has to ignore an alert that does not
    // come from the baby station.
    ASSERT_TRUE(finish(other.send(alert))->ok());
    // A check for absence needs time for the message to arrive, otherwise it would pass before
    // there was anything to ignore.
    spin(2000);
    EXPECT_FALSE(camera->cryAlertActive());
    finish(other.disconnect());
    finish(session.endSession());
}

// Every program checks the options they share alike: a bad PIN or language is a clear line under the
// program's own name and exit code 2, before anything starts.
TEST(CommandLines, ABadPinOrLanguageIsRefusedAlikeEverywhere) {
    // Each case is a program, its arguments and a piece of text that must appear in its standard
    // error. The text includes the program's own name, so a message printed under another name
    // fails too.
    struct Case {
        const char* program;
        QStringList arguments;
        const char* says;
    };
    // The PINs fail for different reasons: 12 is too short, 1234567 too long, and 12a456 has the
    // right length but a letter in it. In the case of --on-cry followed by --on-lost, the second
    // option must not be swallowed as the command.
    const Case cases[] = {
        {"bin/crivana-watch", {"--pin", "12"}, "crivana-watch: --pin takes the baby station's six digits"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--locale", "de"},
         "crivana-watch: --locale takes en or sk"},
        {"bin/crivana-baby",
         {"--headless", "--pin", "12a456"},
         "crivana-baby: --pin takes the baby station's six digits"},
        {"bin/crivana-baby", {"--headless", "--locale", "de"}, "crivana-baby: --locale takes en or sk"},
        {"bin/crivana",
         {"--pin", "1234567", "-platform", "offscreen"},
         "crivana: --pin takes the baby station's six digits"},
        {"bin/crivana", {"--locale", "xx", "-platform", "offscreen"}, "crivana: --locale takes en or sk"},
        // Numbers in their range, names among their choices, and a value where one is needed.
        {"bin/crivana-watch",
         {"--pin", "123456", "--duration", "0"},
         "crivana-watch: --duration takes seconds"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--duration", "abc"},
         "crivana-watch: --duration takes seconds"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--duration", "-5"},
         "crivana-watch: --duration takes seconds"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--duration", "99999999999"},
         "crivana-watch: --duration takes seconds"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--frames-every", "0"},
         "crivana-watch: --frames-every takes"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--record", "/tmp/x", "--quality", "ultra"},
         "crivana-watch: --quality takes low, medium or high"},
        {"bin/crivana-watch", {"--pin", "123456", "--on-cry"}, "crivana-watch: --on-cry needs a command"},
        {"bin/crivana-watch",
         {"--pin", "123456", "--on-cry", "--on-lost", "true"},
         "crivana-watch: --on-cry needs a command"},
        {"bin/crivana-watch", {"--pin", "123456", "--config"}, "crivana-watch: --config needs a value"},
        {"bin/crivana-baby", {"--headless", "--cry-after", "abc"}, "crivana-baby: --cry-after takes seconds"},
        {"bin/crivana-baby", {"--headless", "--cry-after", "-5"}, "crivana-baby: --cry-after takes seconds"},
        {"bin/crivana-baby", {"--headless", "--cry-for", "0"}, "crivana-baby: --cry-for takes seconds"},
    };
    for (const Case& c : cases) {
        QProcess process;
        process.start(QStringLiteral(CRIVANA_BUILD_DIR "/") + QString::fromLatin1(c.program), c.arguments);
        // The program must end by itself. One that accepted the bad option would start up and keep
        // running into the timeout.
        ASSERT_TRUE(process.waitForFinished(10000)) << c.program;
        EXPECT_EQ(process.exitCode(), 2) << c.program << " " << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QString::fromUtf8(c.says)))
            << c.program << " " << c.arguments.join(' ').toStdString();
    }
}

// Two starts with the same home stand for one user who opens the program twice; a third with
// another home stands for a different user. The offscreen platform lets the windows open without a
// display.
TEST(CommandLines, ASecondParentStationBringsTheFirstForwardAndEnds) {
    QTemporaryDir home;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    auto start = [&](QProcess& process, const QProcessEnvironment& env) {
        process.setProcessEnvironment(env);
        process.start(CRIVANA_BUILD_DIR "/bin/crivana", QStringList{});
        return process.waitForStarted(5000);
    };
    QProcess first;
    ASSERT_TRUE(start(first, environment));
    // The second start must find the first one listening, otherwise it would take itself for the
    // first and stay.
    spin(1500);  // it listens before its window opens

    QProcess second;
    ASSERT_TRUE(start(second, environment));
    ASSERT_TRUE(second.waitForFinished(10'000));
    // Finding another instance is not an error, so the exit code is 0 and the notice in the log
    // tells the two cases apart.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another user's settings are another parent station.
    QTemporaryDir otherHome;
    auto other = environment;
    other.insert("HOME", otherHome.path());
    other.insert("XDG_CONFIG_HOME", otherHome.filePath(".config"));
    QProcess third;
    ASSERT_TRUE(start(third, other));
    // Still running after 2 seconds means that it did not find the first station and end, as the
    // second one did.
    EXPECT_FALSE(third.waitForFinished(2000));
    third.kill();
    third.waitForFinished(3000);
    first.kill();
    first.waitForFinished(3000);
}
