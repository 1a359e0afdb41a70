/*
 * Support code the station programs share. SessionReporter compares a WebRtcController with what
 * it last printed and sends each difference through emit() as a JSON event, so it can be called
 * after every change. For signals, the handler only sets an atomic flag, and a 100 ms timer reads
 * it on the event loop, where the callbacks may use Qt. checkSharedOptions() has to run before the
 * values are used, since optionValue() does no checking of its own.
 */
#include "station_support.h"

#include "gst/gst_engine.h"
#include "services/settings/settings_service.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <malloc.h>

namespace crivana::station {

namespace {
// These sit at file level because a plain signal handler can't capture anything.
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_pairRequested{false};
}  // namespace

const char* trustStateName(ParentTrust::State state) {
    switch (state) {
        case ParentTrust::State::none:
            return "none";
        case ParentTrust::State::introducing:
            return "introducing";
        case ParentTrust::State::confirming:
            return "confirming";
        case ParentTrust::State::verified:
            return "verified";
        case ParentTrust::State::notVerified:
            return "notVerified";
        case ParentTrust::State::refused:
            return "refused";
        case ParentTrust::State::failed:
            return "failed";
    }
    return "none";
}

// An empty optional differs from any value, so the first look prints the status, cry alert, torch,
// display mode and camera in full. Later looks print only differences, and two changes that cancel
// out between looks leave no event. The returned flags tell what rose with this look alone.
SessionReporter::Rising SessionReporter::look(const WebRtcController& c) {
    Rising rising;
    if (m_status != c.status() || m_path != c.iceConnectionType()) {
        m_status = c.status();
        m_path = c.iceConnectionType();
        Json event{{"event", "status"}, {"status", std::string(name(c.status()))}};
        if (!m_path.empty())
            event["path"] = m_path;
        emit(event);
    }
    if (m_cry != c.cryAlertActive()) {
        // Worked out before m_cry is overwritten. An alert already active on the first look counts
        // as rising, since the empty value reads as false.
        rising.cry = c.cryAlertActive() && !m_cry.value_or(false);
        m_cry = c.cryAlertActive();
        emit({{"event", "cryAlert"}, {"active", *m_cry}});
    }
    if (const ParentTrust* trust = c.parentTrust(); trust && trust->state() != m_trust) {
        m_trust = trust->state();
        Json event{{"event", "pairing"}, {"state", trustStateName(*m_trust)}};
        if (*m_trust == ParentTrust::State::confirming && trust->code())
            event["code"] = *trust->code();
        if (*m_trust == ParentTrust::State::refused)
            event["reason"] = trust->refusal();
        emit(event);
    }
    if (const ParentTrust* trust = c.parentTrust(); trust && trust->lastStrangerTry() != m_strangerTry) {
        m_strangerTry = trust->lastStrangerTry();
        emit({{"event", "strangerTry"}, {"at", m_strangerTry->toString(Qt::ISODate).toStdString()}});
    }
    if (const BabyTrust* trust = c.babyTrust()) {
        std::vector<std::string> names;
        for (const auto& watcher : trust->watchers())
            names.push_back(watcher.name + (watcher.verified ? "" : " (not verified)"));
        // m_watchers starts without a list, so the first look prints even an empty one. The mark
        // is part of the name, so a watcher becoming verified also counts as a change.
        if (names != m_watchers) {
            m_watchers = names;
            emit({{"event", "watchers"}, {"names", names}});
        }
        // The counter is compared, not the name, so the same parent admitted again gives a new
        // event. It isn't stored until lastAdmitted() has a value, which keeps the event pending.
        if (trust->admissions() != m_admissions && trust->lastAdmitted()) {
            m_admissions = trust->admissions();
            Json event{{"event", "pairing"},
                       {"state", "admitted"},
                       {"name", trust->lastAdmitted()->name},
                       {"verified", trust->lastAdmitted()->verified}};
            if (trust->lastAdmittedCode())
                event["code"] = *trust->lastAdmittedCode();
            emit(event);
        }
        if (trust->refusedTries() != m_refused) {
            m_refused = trust->refusedTries();
            emit({{"event", "pairing"}, {"state", "refused"}, {"tries", m_refused}});
        }
        // Every change in the count lists all the open requests again: a drop from 2 to 1 repeats
        // the one that remains, and a drop to 0 prints nothing.
        if (trust->requests().size() != m_requests) {
            m_requests = trust->requests().size();
            for (const auto& request : trust->requests()) {
                Json event{{"event", "pairing"}, {"state", "asking"}, {"name", request.name}};
                if (request.code)
                    event["code"] = *request.code;
                emit(event);
            }
        }
    }
    // Only a parent watches its link; a first look that finds it fine says nothing.
    if (c.role == DeviceRole::parent && m_lost.value_or(false) != c.connectionLost()) {
        // This line is reached only on a change, so the flag is true when the link was just lost
        // and false when it came back.
        rising.connectionLost = c.connectionLost();
        m_lost = c.connectionLost();
        emit({{"event", "connectionLost"}, {"active", *m_lost}});
    }
    if (m_torch != c.torchOn()) {
        m_torch = c.torchOn();
        emit({{"event", "torch"}, {"on", *m_torch}});
    }
    if (m_mode != c.displayMode()) {
        m_mode = c.displayMode();
        emit({{"event", "displayMode"}, {"mode", std::string(name(*m_mode))}});
    }
    if (m_front != c.frontCamera()) {
        m_front = c.frontCamera();
        emit({{"event", "camera"}, {"front", *m_front}});
    }
    // A first look with nothing recording and no error says nothing.
    const auto recording = std::make_tuple(c.recording(), c.recordingSink(), c.recordingError());
    // Once something has been stored, the whole tuple is compared, so a stop is reported too, and
    // so is a change of sink or error alone.
    if (m_recording ? *m_recording != recording : (c.recording() || c.recordingError())) {
        m_recording = recording;
        Json event{{"event", "recording"},
                   {"active", c.recording()},
                   {"sink", std::string(name(c.recordingSink()))}};
        if (c.recordingError())
            event["error"] = c.recordingError()->message;
        emit(event);
    }
    return rising;
}

void limitMallocArenas() {
    mallopt(M_ARENA_MAX, 2);
}

engine::EngineOptions engineOptions(const StationConfig& config) {
    engine::EngineOptions options;
    options.source = config.mediaSource.toStdString();
    options.testSound = config.testSound.toStdString();
    options.testTorch = config.testTorch;
    options.testTimeCode = config.testTimeCode;
    options.audioOutput = config.audioOutput != QLatin1String("none");
    options.audioOutputFile = config.audioOutputFile.toStdString();
    options.videoCodec = config.videoCodec.toStdString();
    // A single test camera comes from replacing the discovery with a list of one; with another
    // source the setting changes nothing.
    if (options.source == "test" && config.testCameras == 1)
        options.discoverCameras = [] { return std::vector<std::string>{"rear"}; };
    return options;
}

void emit(const Json& event) {
    // The newline is joined on first so that the line goes out in one write. The flush is needed
    // because stdout to a pipe is normally fully buffered, and a reader would get the events late.
    const std::string line = event.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Needs the QCoreApplication to exist, as it owns the timer. Further signals only set the flag
// again, so they don't cut a shutdown short.
void onTerminationSignal(std::function<void()> onStop) {
    auto handler = [](int) { g_stopRequested = true; };
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
    // Checked on the event loop: nothing but an atomic store happens inside the handler.
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, onStop = std::move(onStop)] {
        if (!g_stopRequested)
            return;
        // Stopped before the call, so that an onStop that runs the event loop itself isn't entered
        // again.
        poll->stop();
        onStop();
    });
    poll->start(100);
}

void onPairingSignal(std::function<void()> onPair) {
    std::signal(SIGUSR1, [](int) { g_pairRequested = true; });
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [onPair = std::move(onPair)] {
        // exchange() reads and clears in one step, so a signal landing just then isn't lost;
        // several within one 100 ms tick become one call.
        if (g_pairRequested.exchange(false))
            onPair();
    });
    poll->start(100);
}

std::optional<QString> optionValue(const QStringList& arguments, const QString& option) {
    // The first occurrence counts, and the next argument is returned whatever it looks like:
    // "--config --headless" yields "--headless". An option that comes last gives the same empty
    // result as an absent one.
    const int at = int(arguments.indexOf(option));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<std::string> checkSharedOptions(const QStringList& arguments) {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    for (int i = 1; i < arguments.size(); ++i) {
        const bool last = i + 1 >= arguments.size();
        const bool command =
            arguments[i] == QLatin1String("--on-cry") || arguments[i] == QLatin1String("--on-lost");
        // Example: in "--on-cry play --pin x --on-lost beep" the loop below moves i to "x", so
        // that --pin isn't checked here, and the next turn starts at --on-lost.
        if (command) {
            if (last || arguments[i + 1] == QLatin1String("--on-cry") ||
                arguments[i + 1] == QLatin1String("--on-lost"))
                return arguments[i].toStdString() + " needs a command to run";
            // The rest, up to the other one, is the command's own.
            while (i + 1 < arguments.size() && arguments[i + 1] != QLatin1String("--on-cry") &&
                   arguments[i + 1] != QLatin1String("--on-lost"))
                ++i;
            continue;
        }
        if (arguments[i] == QLatin1String("--pin") && (last || !sixDigits.match(arguments[i + 1]).hasMatch()))
            return "--pin takes the baby station's six digits" +
                   (last ? std::string() : ", not \"" + arguments[i + 1].toStdString() + "\"");
        if (arguments[i] == QLatin1String("--locale") &&
            (last || (arguments[i + 1] != QLatin1String("en") && arguments[i + 1] != QLatin1String("sk"))))
            return "--locale takes en or sk";
        // Each number an option takes, wherever it appears: a timer of a wrong length never stops, and
        // text read as 0 stops the program at once.
        static const struct {
            const char* option;
            double min, max;
            const char* what;
        } numbers[] = {
            {"--duration", 1, 2'000'000, "seconds from 1 to 2000000"},
            {"--frames-every", 50, 10'000, "milliseconds from 50 to 10000"},
            {"--segment-seconds", 1, 3600, "seconds from 1 to 3600"},
            {"--clip-before", 1, 60, "seconds from 1 to 60"},
            {"--clip-after", 1, 600, "seconds from 1 to 600"},
            {"--cry-after", 0, 86'400, "seconds from 0 to 86400"},
            {"--cry-for", 0.1, 3600, "seconds from 0.1 to 3600"},
            {"--cry-again-after", 0, 86'400, "seconds from 0 to 86400"},
        };
        // The longest --duration, 2000000 s, is 2000000000 ms, which still fits a 32-bit int (at
        // most 2147483647).
        for (const auto& number : numbers) {
            if (arguments[i] != QLatin1String(number.option))
                continue;
            bool ok = false;
            const double value = last ? 0 : arguments[i + 1].toDouble(&ok);
            if (!ok || !(value >= number.min && value <= number.max))
                return std::string(number.option) + " takes " + number.what +
                       (last ? std::string() : ", not \"" + arguments[i + 1].toStdString() + "\"");
        }
        if (arguments[i] == QLatin1String("--quality") &&
            (last || !QStringList{"low", "medium", "high"}.contains(arguments[i + 1])))
            return "--quality takes low, medium or high";
        // A value starting with "--" is taken for the next option, so "--config --headless" is
        // refused rather than read as a file name.
        for (const char* option : {"--config", "--name", "--record"})
            if (arguments[i] == QLatin1String(option) &&
                (last || arguments[i + 1].startsWith(QLatin1String("--"))))
                return std::string(option) + " needs a value";
    }
    return std::nullopt;
}

void logAs(const char* program) {
    qSetMessagePattern(QString::fromLatin1(program) + QStringLiteral(": %{message}"));
}

}  // namespace crivana::station
