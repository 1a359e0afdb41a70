/*
 * Builds the services of a station in order of dependence, puts a session on top of them and takes
 * it all down again. start() hands back an Application only when the configuration and the
 * identity key have loaded; otherwise it returns the error and what was built so far is released.
 * The session works with plain pointers into the shared parts, so it holds a reference to them.
 * shutDown() is the orderly end, to be awaited before the object is destroyed.
 */
#include "application.h"

#include "gst/gst_engine.h"
#include "providers/session_provider.h"
#include "recorder/recorder_channel.h"
#include "services/settings/settings_service.h"
#include "services/timeline/level_history.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "station_support.h"

#include <QSysInfo>

#include <QCoroTimer>
#include <QFileInfo>
#include <QSettings>

namespace crivana::station {

// Defined where the service headers are included, since a unique_ptr needs the complete type to
// delete what it holds.
Application::Parts::~Parts() = default;

Application::Application()
    : m_parts(std::make_shared<Parts>()), m_recorderChannel(QString::fromLatin1(desktopRecorderChannel)) {}

Application::~Application() {
    // In reverse: the sessions before the writer they record to, the writer before the engine.
    m_session.reset();
    // The reference to the parts goes after this body, with the other members.
    m_writer.reset();
}

QCoro::Task<Result<std::unique_ptr<Application>>> Application::start(Options options) {
    auto config = StationConfig::load(options.configFile);
    if (!config)
        co_return config.error();
    if (options.testSource)
        config->mediaSource = QStringLiteral("test");
    engine::EngineOptions engineOptions = station::engineOptions(*config);
    if (!options.playSound) {
        // Both are cleared, so a configured output file does not bring the sound back.
        engineOptions.audioOutput = false;
        engineOptions.audioOutputFile.clear();
    }
    std::unique_ptr<Application> app(new Application);
    Parts& parts = *app->m_parts;
    parts.settings = std::make_unique<SettingsService>(&SettingsService::openUserStore, *config);
    SettingsService* settings = parts.settings.get();
    parts.timeline =
        std::make_unique<SleepTimelineService>([settings] { return settings->store(); }, Clock::system());
    parts.engine = engine::createGstEngine(engineOptions);
    // The order counts: the timeline gets its store through the settings.
    co_await parts.settings->init();
    co_await parts.timeline->init();
    // Beside the settings, one key for each role this account plays.
    const QString keyFile = QFileInfo(settings->store()->fileName()).absolutePath() +
                            (options.role == DeviceRole::baby ? "/baby.key" : "/parent.key");
    auto identity = StationIdentity::loadOrCreate(keyFile);
    if (!identity)
        co_return identity.error();
    parts.identity = std::make_unique<StationIdentity>(std::move(*identity));
    parts.remembered = std::make_unique<RememberedStations>(
        [settings] { return settings->store(); },
        options.role == DeviceRole::baby ? RememberedStations::kParentsKey : RememberedStations::kBabiesKey,
        Clock::system());
    parts.remembered->load();
    // Only a baby station has a pairing window, open from the start; for a parent the pointer
    // passed to the session below stays null. The setting is in seconds, so 120 becomes 120000 ms.
    if (options.role == DeviceRole::baby) {
        parts.window =
            std::make_unique<PairingWindow>(Clock::system(), Millis(config->pairingWindowSeconds * 1000));
        parts.window->open();
    }
    if (options.levelHistory) {
        // Beside the settings, as the diary is.
        parts.levels =
            std::make_unique<LevelHistory>(QFileInfo(settings->store()->fileName()).absolutePath());
        parts.levels->load();
    }
    if (options.movieWriter) {
        app->m_writer = std::make_unique<recorder::RecorderHost>(app->m_recorderChannel, parts.engine);
        app->m_writer->registerChannel();
    }
    SessionServices services;
    services.engine = parts.engine;
    services.settings = settings;
    services.timeline = parts.timeline.get();
    services.talkBack = options.talkBack;
    // The session finds the movie writer by this channel name, the same one the writer registered
    // above.
    services.recorder = app->m_recorderChannel;
    services.identity = parts.identity.get();
    services.remembered = parts.remembered.get();
    services.pairingWindow = parts.window.get();
    // "auto" approves on any station, and an empty setting only on one without a screen. Any other
    // value leaves approval to somebody.
    services.autoApprove = config->pairingApprove == QLatin1String("auto") ||
                           (config->pairingApprove.isEmpty() && !options.screen);
    services.stationName =
        (config->stationName.isEmpty() ? QSysInfo::machineHostName() : config->stationName).toStdString();
    // The callback gets an Application whose parts and writer are ready but whose session is still
    // null.
    if (options.ownRecording)
        services.ownRecording = options.ownRecording(*app);
    // The deleter's copy of the parts keeps the services alive while anybody still holds the
    // session, even after the Application is gone.
    app->m_session = std::shared_ptr<SessionProvider>(
        new SessionProvider(std::move(services)),
        [parts = app->m_parts](SessionProvider* session) { delete session; });
    co_return app;
}

QCoro::Task<> Application::shutDown() {
    // Files first: whatever is still being written is finished before anything else can hold the
    // program up.
    if (m_writer)
        m_writer->finalizeAll(6);
    // The hang-ups tell the server and the baby stations; an unreachable server gets about two
    // seconds for all of them together, not a connect time-out per camera.
    auto ended = std::make_shared<bool>(false);
    // The flag is shared, not a local, because this coroutine may still be running when the wait
    // below gives up and shutDown() returns.
    [](std::shared_ptr<SessionProvider> session, std::shared_ptr<bool> ended) -> QCoro::Task<> {
        co_await session->endSession();
        *ended = true;
    }(m_session, ended);
    // At most 40 waits of 50 ms; the sleeps let the event loop carry the hang-ups forward.
    for (int waited = 0; !*ended && waited < 2000; waited += 50)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // After a time-out endSession() is still under way, so the session is not disposed of beneath
    // it.
    if (*ended)
        m_session->dispose();
}

}  // namespace crivana::station
