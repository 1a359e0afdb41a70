#pragma once

#include "platform/result.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace crivana {

/// The settings supplied with the program: where the signaling server is, the ICE servers, the web site.
/// Read from an INI file installed with the program, then the user's own file (or one named on the
/// command line) on top. Its keys are a contract with the scripts that write it.
struct StationConfig {
    QUrl signalingEndpoint;  // the "/signal.php" address, without the token
    QString signalingToken;
    QString signalingCaFile;  // PEM authorities trusted besides the system's; relative to its config file
    QString turnHost;
    QString turnUsername;
    QString turnCredential;
    QStringList stunUrls;
    QUrl siteUrl;
    QString mediaSource = QStringLiteral("system");  // "system" or "test"
    QString testSound =
        QStringLiteral("tone");  // the test source's sound: "silence", "tone", "cry" or "clicks"
    bool testTorch = true;       // the test camera has a torch
    bool testTimeCode = false;   // the test camera's pictures carry their capture time
    int testCameras = 2;         // the test source's cameras: 1 or 2
    QString audioOutput = QStringLiteral("default");  // received sound: "default" output or "none"
    QString audioOutputFile;  // or the sound as played, into this file (raw S16LE 48 kHz stereo)
    QString videoCodec = QStringLiteral("vp8");  // sending codec: "vp8" or "h264"
    int connectionLostAfterSeconds = 20;         // nothing from the baby station this long: alarm
    QString recordingDir;                        // a baby station's own recordings; empty: ~/Videos/Crivana
    int pairingWindowSeconds = 180;              // a baby station admits new parents this long after it
                                                 // starts, and after "Add a parent"
    QString pairingApprove;  // "tap" or "auto"; empty: tap with a screen, auto without one
    QString stationName;     // how this station introduces itself; empty: the machine's name

    /// Defaults, then `file` if given (it must exist), else the user's file if present.
    static Result<StationConfig> load(const std::optional<QString>& file = std::nullopt);
    /// Reads one file over `base`; keys absent from the file keep the value of `base`.
    static Result<StationConfig> overlay(StationConfig base, const QString& file);

    static QString defaultsFile();
    static QString userFile();
};

}  // namespace crivana
