// The desktop parent station.

#include "application.h"
#include "platform/version.h"
#include "providers/parent_session_flow.h"
#include "services/settings/settings_service.h"
#include "services/trust/remembered_stations.h"
#include "session_clips.h"
#include "single_instance.h"
#include "station_support.h"
#include "ui/app_theme.h"
#include "ui/camera_pane.h"
#include "ui/desktop_alert.h"
#include "ui/localization.h"
#include "ui/main_window.h"
#include "ui/monitor_views.h"
#include "ui/navigator.h"
#include "ui/pairing_screen.h"
#include "ui/parent_monitor_screen.h"
#include "ui/sound_output.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace crivana;

namespace {

constexpr const char* kUsage =
    "usage: crivana [--config FILE] [--pin PIN [--name NAME]] [--pin PIN]... [--locale en|sk] "
    "[--view mini|night] [--report-painted]\n";

/// Frames painted per second by each pane of the parent station screen, once a second (benchmarks).
void reportPainted(ui::MainWindow* window) {
    auto* timer = new QTimer(window);
    auto last = std::make_shared<std::vector<std::uint64_t>>();
    QObject::connect(timer, &QTimer::timeout, window, [window, last] {
        auto* monitor = qobject_cast<ui::ParentMonitorScreen*>(window->navigator()->top());
        if (!monitor)
            return;
        Json panes = Json::array();
        std::vector<std::uint64_t> now;
        std::vector<ui::VideoView*> videos;
        if (monitor->miniMonitor())
            videos = monitor->miniMonitor()->videos();
        else
            for (ui::CameraPane* pane : monitor->panes())
                videos.push_back(pane->video());
        for (ui::VideoView* video : videos) {
            now.push_back(video->paintedFrames());
            const std::uint64_t before = now.size() <= last->size() ? (*last)[now.size() - 1] : now.back();
            panes.push_back(now.back() - before);
        }
        *last = now;
        station::emit({{"event", "painted"}, {"panes", panes}});
    });
    timer->start(1000);
}

QCoro::Task<> run(QStringList arguments, std::unique_ptr<station::Application>* application,
                  std::unique_ptr<station::SessionClips>* clips, ui::MainWindow** window) {
    station::Application::Options options;
    options.configFile = station::optionValue(arguments, "--config");
    options.levelHistory = true;
    auto started = co_await station::Application::start(std::move(options));
    if (!started) {
        std::fprintf(stderr, "crivana: %s\n", started.error().message.c_str());
        QCoreApplication::exit(1);
        co_return;
    }
    *application = std::move(*started);
    station::Application* app = application->get();
    const auto session = app->session();
    ui::Screens screens;
    screens.session = session;
    screens.settings = &app->settings();
    screens.timeline = &app->timeline();
    screens.levels = app->levels();
    screens.siteUrl = app->settings().stationConfig().siteUrl.toString();
    screens.identity = &app->identity();
    screens.remembered = &app->remembered();
    screens.soundOutput = new ui::SoundOutput({}, qApp);
    // One flow for every screen: the diary's levels are kept whichever screen shows.
    screens.flow =
        std::make_shared<ParentSessionFlow>(session, &app->settings(), &app->remembered(), app->levels());
    *clips = std::make_unique<station::SessionClips>(
        session, app->settings(), app->engine(), [session](const SessionProvider::ControllerPtr& camera) {
            return session->cameraLabel(camera, [](int n) { return ui::defaultCameraName(n).toStdString(); });
        });
    screens.clips = &(*clips)->library();
    *window = new ui::MainWindow(screens);
    (*window)->setShutdownHook([app](std::function<void()> done) {
        [](station::Application* app, std::function<void()> done) -> QCoro::Task<> {
            co_await app->shutDown();
            done();
        }(app, std::move(done));
    });
    (*window)->show();

    // Opened with cameras being paired (--pin, again for each further camera), else on the baby stations
    // it paired with before: the parent role, each paired on the pairing screen, one after the other.
    std::vector<std::pair<QString, std::optional<QString>>> cameras;  // PIN and name
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--pin")
            cameras.emplace_back(arguments[i + 1],
                                 cameras.empty() ? station::optionValue(arguments, "--name") : std::nullopt);
    if (cameras.empty())
        for (const RememberedStation& baby : app->remembered().all())
            if (!baby.pin.empty())
                cameras.emplace_back(QString::fromStdString(baby.pin), QString::fromStdString(baby.name));
    if (!cameras.empty())
        co_await session->selectRole(DeviceRole::parent);
    for (std::size_t i = 0; i < cameras.size() && *window; ++i) {
        auto* pairing = new ui::PairingScreen((*window)->screens(), i > 0);
        (*window)->navigator()->push(pairing);
        QPointer<ui::PairingScreen> waiting(pairing);
        auto ended = std::make_shared<std::optional<bool>>();
        QObject::connect(pairing, &ui::PairingScreen::finished, pairing,
                         [ended](bool paired) { *ended = paired; });
        pairing->pair(cameras[i].first, cameras[i].second.value_or(QString()));
        // Ends with the screen (paired, or the parent left it) or when it says why not.
        while (waiting && !ended->has_value())
            co_await qCoro(waiting.data(), &ui::PairingScreen::finished, std::chrono::milliseconds(500));
        if (waiting && ended->has_value() && !**ended)
            break;  // the parent sees why; the rest waits
    }
    // Opened as the parent left it for the night: the mini monitor, or night view.
    if (auto* monitor =
            *window ? qobject_cast<ui::ParentMonitorScreen*>((*window)->navigator()->top()) : nullptr) {
        const auto view = station::optionValue(arguments, "--view");
        if (view == "mini")
            monitor->setMiniMonitor(true);
        else if (view == "night")
            monitor->setNightView(true);
    }
    if (arguments.contains("--report-painted"))
        reportPainted(*window);
}

}  // namespace

int main(int argc, char** argv) {
    station::limitMallocArenas();
    // Read before Qt sees them: on X11 Qt takes "--name NAME" out as the window's resource name.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("crivana"));
    QApplication::setApplicationDisplayName(QStringLiteral("Crivana"));
    // The window is known by the installed launcher's name (Wayland's app id), so docks match the two.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ui::kDesktopFileName));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    station::logAs("crivana");
    if (arguments.contains("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (auto wrong = station::checkSharedOptions(arguments)) {
        std::fprintf(stderr, "crivana: %s\n%s", wrong->c_str(), kUsage);
        return 2;
    }
    if (auto view = station::optionValue(arguments, "--view"); view && *view != "mini" && *view != "night") {
        std::fprintf(stderr, "crivana: --view is mini or night, not \"%s\"\n%s", qPrintable(*view), kUsage);
        return 2;
    }
    QString language = ui::resolveLanguage(QLocale::system());
    if (auto forced = station::optionValue(arguments, "--locale"))
        language = *forced;
    std::unique_ptr<station::Application> application;
    std::unique_ptr<station::SessionClips> clips;
    ui::MainWindow* window = nullptr;
    // Started again: the running window comes forward instead of a second one.
    ui::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (instance.askRunning()) {
        std::fputs("crivana: already running; its window is brought forward\n", stderr);
        return 0;
    }
    instance.listen([&window] {
        if (window)
            window->showFromTray(true);
    });
    ui::Localization localization(language);
    ui::AppTheme::apply(app);
    QTimer::singleShot(0, &app, [&] { run(arguments, &application, &clips, &window); });
    const int code = app.exec();
    delete window;
    clips.reset();
    application.reset();
    return code;
}
