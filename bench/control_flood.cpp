// A parent station that floods its baby station with control requests, for bench/control_flood.py.
//   control_flood --pin PIN [--config FILE] [--kind quality|torch|displayMode|switchCamera|recording|mixed]
//                 [--rate PER_SECOND] [--wait SECONDS] [--hold SECONDS] [--seconds SECONDS] [--settle
//                 SECONDS]
// It pairs as crivana-watch does (the same application object, key and trust), so the baby station
// admits it and sends it pictures. After --wait seconds of pictures it asks once for the other state
// of each control flooded and holds it for --hold seconds, then asks back and waits 2 s (what each
// state costs by itself), then sends --rate requests a second for --seconds through its own signaling link,
// reports what it sent and, --settle seconds later, the state its baby station reported. One JSON
// line per event.

#include "application.h"
#include "providers/session_provider.h"
#include "station_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace crivana;

namespace {

constexpr const char* kUsage =
    "usage: control_flood --pin PIN [--config FILE] [--kind "
    "quality|torch|displayMode|switchCamera|recording|mixed] [--rate PER_SECOND] [--wait SECONDS] "
    "[--hold SECONDS] [--seconds SECONDS] [--settle SECONDS]\n";

const std::vector<PeerSignalType> kKinds{PeerSignalType::videoQuality, PeerSignalType::torch,
                                         PeerSignalType::displayMode, PeerSignalType::switchCamera,
                                         PeerSignalType::recording};

/// The n-th request of a flood of `type`: each value differs from the one before.
std::optional<Json> requestPayload(PeerSignalType type, std::uint64_t n) {
    const bool odd = n % 2 == 1;
    switch (type) {
        case PeerSignalType::videoQuality:
            return Json{{"quality", odd ? "low" : "high"}};
        case PeerSignalType::torch:
            return Json{{"active", odd}};
        case PeerSignalType::displayMode:
            return Json{{"mode", odd ? "black" : "nightLight"}};
        case PeerSignalType::recording:
            return Json{{"active", odd}, {"quality", "low"}, {"sink", "baby"}};
        default:
            return std::nullopt;
    }
}

struct Flood {
    std::shared_ptr<SessionProvider> session;
    std::shared_ptr<WebRtcController> camera;
    std::vector<PeerSignalType> kinds;
    double rate = 45;
    double seconds = 20;
    double settle = 3;
    double hold = 0;
    static constexpr int kInFlight = 4;
    int inFlight = 0;
    std::uint64_t sent = 0, failed = 0;
    std::map<PeerSignalType, std::optional<Json>> last;
    std::map<PeerSignalType, int> reports;
    bool counting = false;

    SignalingMessage request(PeerSignalType type, std::optional<Json> payload) const {
        SignalingMessage out;
        out.type = type;
        out.roomId = camera->pin().value_or("");
        out.fromRole = "parent";
        out.fromPeerId = camera->signaling().peerId();
        out.toPeerId = camera->babyPeerId();
        out.payload = std::move(payload);
        return out;
    }

    static QCoro::Task<> send(std::shared_ptr<Flood> self, SignalingMessage out) {
        auto sent = co_await self->camera->signaling().send(out);
        ++(sent ? self->sent : self->failed);
        --self->inFlight;
    }

    /// Each control flooded in its other state for a while, then back as it was.
    static QCoro::Task<> holdOtherStates(std::shared_ptr<Flood> self) {
        for (const bool other : {true, false}) {
            for (const PeerSignalType type : self->kinds) {
                SignalingMessage out = self->request(type, requestPayload(type, other ? 1 : 0));
                auto sent = co_await self->camera->signaling().send(out);
                Q_UNUSED(sent);
            }
            station::emit({{"event", "holding"}, {"state", other ? "other" : "first"}});
            // Back as it was needs only the time to take effect.
            co_await Clock::system().sleep(Millis(std::int64_t((other ? self->hold : 2.0) * 1000)));
        }
    }

    /// Requests at their times, a few on their way at once so a slow answer does not slow the flood;
    /// the last one goes after all the others are answered, so it is the last the baby station gets.
    static QCoro::Task<> run(std::shared_ptr<Flood> self) {
        if (self->hold > 0)
            co_await holdOtherStates(self);
        QElapsedTimer since;
        since.start();
        self->counting = true;
        station::emit(
            {{"event", "flooding"}, {"rate", self->rate}, {"peerId", self->camera->signaling().peerId()}});
        const auto total = std::max<std::uint64_t>(1, std::uint64_t(self->rate * self->seconds));
        for (std::uint64_t n = 0; n < total; ++n) {
            const auto due = std::int64_t(double(n) * 1000.0 / self->rate);
            if (const auto wait = due - since.elapsed(); wait > 0)
                co_await Clock::system().sleep(Millis(wait));
            const bool last = n + 1 == total;
            while (self->inFlight >= (last ? 1 : kInFlight))
                co_await Clock::system().sleep(Millis(1));
            const PeerSignalType type = self->kinds[n % self->kinds.size()];
            std::optional<Json> payload = requestPayload(type, n / self->kinds.size());
            self->last[type] = payload;
            ++self->inFlight;
            send(self, self->request(type, std::move(payload)));
        }
        while (self->inFlight > 0)
            co_await Clock::system().sleep(Millis(1));
        Json last = Json::object();
        for (const auto& [type, payload] : self->last)
            last[std::string(name(type))] = payload ? *payload : Json{};
        station::emit({{"event", "flooded"},
                       {"sent", self->sent},
                       {"failed", self->failed},
                       {"ms", since.elapsed()},
                       {"last", last}});
        co_await Clock::system().sleep(Millis(std::int64_t(self->settle * 1000)));
        self->counting = false;
        Json reports = Json::object();
        for (const auto& [type, count] : self->reports)
            reports[std::string(name(type))] = count;
        station::emit({{"event", "state"},
                       {"displayMode", std::string(name(self->camera->displayMode()))},
                       {"torch", self->camera->torchOn()},
                       {"frontCamera", self->camera->frontCamera()},
                       {"recording", self->camera->recording()},
                       {"reports", reports}});
        co_await self->session->endSession();
        QCoreApplication::exit(0);
    }
};

QCoro::Task<> run(QStringList arguments, std::unique_ptr<station::Application>* application) {
    const auto pin = station::optionValue(arguments, "--pin");
    if (!pin || pin->trimmed().isEmpty()) {
        std::fputs(kUsage, stderr);
        QCoreApplication::exit(2);
        co_return;
    }
    auto flood = std::make_shared<Flood>();
    const std::string kind = station::optionValue(arguments, "--kind").value_or("quality").toStdString();
    if (kind == "mixed") {
        flood->kinds = kKinds;
    } else if (const auto type =
                   kind == "quality" ? PeerSignalType::videoQuality : peerSignalTypeFromName(kind);
               std::find(kKinds.begin(), kKinds.end(), type) != kKinds.end()) {
        flood->kinds = {type};
    } else {
        std::fprintf(stderr, "control_flood: unknown kind \"%s\"\n%s", kind.c_str(), kUsage);
        QCoreApplication::exit(2);
        co_return;
    }
    flood->rate =
        std::clamp(station::optionValue(arguments, "--rate").value_or("45").toDouble(), 0.1, 2000.0);
    flood->seconds =
        std::clamp(station::optionValue(arguments, "--seconds").value_or("20").toDouble(), 0.0, 3600.0);
    flood->settle =
        std::clamp(station::optionValue(arguments, "--settle").value_or("3").toDouble(), 0.0, 600.0);
    flood->hold = std::clamp(station::optionValue(arguments, "--hold").value_or("0").toDouble(), 0.0, 600.0);
    const double wait =
        std::clamp(station::optionValue(arguments, "--wait").value_or("10").toDouble(), 0.0, 3600.0);

    station::Application::Options options;
    options.configFile = station::optionValue(arguments, "--config");
    options.playSound = false;
    options.talkBack = false;
    options.movieWriter = false;
    auto started = co_await station::Application::start(std::move(options));
    if (!started) {
        station::emit({{"event", "error"}, {"message", started.error().message}});
        QCoreApplication::exit(1);
        co_return;
    }
    *application = std::move(*started);
    flood->session = (*application)->session();
    auto added = co_await flood->session->addParentCam(pin->trimmed().toStdString());
    if (!added) {
        station::emit({{"event", "error"}, {"message", added.error().message}});
        co_await flood->session->endSession();
        QCoreApplication::exit(1);
        co_return;
    }
    flood->camera = *added;
    // What the baby station reports back: each is one more message it had to send.
    flood->camera->signaling().addListener([weak = std::weak_ptr<Flood>(flood)](const SignalingMessage& m) {
        auto self = weak.lock();
        if (self && self->counting && m.fromRole == "baby" &&
            std::find(kKinds.begin(), kKinds.end(), m.type) != kKinds.end())
            ++self->reports[m.type];
    });
    auto firstFrame = std::make_shared<bool>(false);
    flood->camera->remoteRenderer()->onFrame.add([weak = std::weak_ptr<Flood>(flood), firstFrame, wait] {
        if (std::exchange(*firstFrame, true))
            return;
        station::emit({{"event", "firstFrame"}});
        QTimer::singleShot(int(wait * 1000), QCoreApplication::instance(), [weak] {
            if (auto self = weak.lock())
                Flood::run(self);
        });
    });
    // Held by the stop below for the life of the program; the events above only look it up.
    station::onTerminationSignal([flood] {
        [](std::shared_ptr<Flood> flood) -> QCoro::Task<> {
            co_await flood->session->endSession();
            QCoreApplication::exit(0);
        }(flood);
    });
}

}  // namespace

int main(int argc, char** argv) {
    station::limitMallocArenas();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("crivana");
    station::logAs("control_flood");
    const QStringList arguments = app.arguments();
    if (arguments.contains("--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::unique_ptr<station::Application> application;
    QTimer::singleShot(0, &app, [&] { run(arguments, &application); });
    const int code = app.exec();
    application.reset();
    return code;
}
