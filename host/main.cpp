// The desktop parent station.

#include "main_window.h"
#include "station_support.h"
#include "ui/app_theme.h"
#include "ui/localization.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace crivana;

namespace {

constexpr const char* kUsage =
    "usage: crivana [--config FILE] [--pin PIN [--name NAME]] [--locale en|sk]\n";

// Takes the arguments by value because a coroutine keeps its parameters in its frame, and this one
// outlives the timer callback that starts it. The caller's window pointer stays null until set-up
// has succeeded.
QCoro::Task<> run(QStringList arguments, ui::MainWindow** window) {
    const auto config = station::optionValue(arguments, "--config");
    auto ready = co_await station::setUp(config, false, true);
    if (!ready) {
        std::fprintf(stderr, "crivana: %s\n", ready.error().message.c_str());
        // The event loop is already running here, so app.exec() returns 1 and main() deletes a
        // null window.
        QCoreApplication::exit(1);
        co_return;
    }
    const std::shared_ptr<station::Services> services = *ready;
    auto session = station::sessionOn(services);
    ui::Screens screens;
    screens.session = session;
    screens.settings = services->settings.get();
    screens.timeline = services->timeline.get();
    screens.siteUrl = services->settings->stationConfig().siteUrl.toString();
    *window = new ui::MainWindow(screens);
    (*window)->setShutdownHook([session, services](std::function<void()> done) {
        // The inner coroutine captures nothing, since its closure goes at the end of this
        // statement while it may still be suspended. What it needs travels as parameters, which
        // live in its frame; the unnamed one keeps the services alive until the session has ended.
        [](std::shared_ptr<SessionProvider> session, std::shared_ptr<station::Services>,
           std::function<void()> done) -> QCoro::Task<> {
            co_await session->endSession();
            session->dispose();
            // Comes last, since closeEvent() passes a callback here that quits the program.
            done();
        }(session, services, std::move(done));
    });
    (*window)->show();

    if (auto pin = station::optionValue(arguments, "--pin")) {
        // Opened with a camera being paired: the parent role, the PIN typed, the button pressed.
        co_await session->selectRole(DeviceRole::parent);
        // Uses the window's screens because the MainWindow constructor fills the navigator into
        // its own copy; the local one still has none.
        auto* pairing = new ui::PairingScreen((*window)->screens(), false);
        (*window)->navigator()->push(pairing);
        pairing->pinField()->setText(*pin);
        if (auto name = station::optionValue(arguments, "--name"))
            pairing->nameField()->setText(*name);
        pairing->start();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("crivana"));
    QApplication::setApplicationDisplayName(QStringLiteral("Crivana"));
    QApplication::setApplicationVersion(QStringLiteral(CRIVANA_VERSION));
    const QStringList arguments = app.arguments();
    if (arguments.contains("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QString language = ui::resolveLanguage(QLocale::system());
    if (auto forced = station::optionValue(arguments, "--locale")) {
        if (*forced != "en" && *forced != "sk") {
            std::fprintf(stderr, "crivana: --locale takes en or sk\n%s", kUsage);
            return 2;
        }
        language = *forced;
    }
    ui::Localization localization(language);
    ui::AppTheme::apply(app, QStringLiteral(CRIVANA_FONTS_DIR));
    ui::MainWindow* window = nullptr;
    // Queued rather than called directly, so that run() starts inside app.exec() and its exit(1)
    // takes effect. The captured references hold because main() stays in exec() meanwhile.
    QTimer::singleShot(0, &app, [&] { run(arguments, &window); });
    const int code = app.exec();
    // Widgets must go before the QApplication, which is the first local and so is destroyed last.
    delete window;
    return code;
}
