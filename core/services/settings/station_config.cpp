/*
 * Builds the station's configuration by laying INI files over built-in defaults. `load()` starts
 * from a default `StationConfig`, overlays the installed file when there is one, then either the
 * file it was given or the user's own. Each pass goes through `overlay()`, which checks values as
 * it reads them and returns an error at the first bad one, so a caller gets a complete
 * configuration or none. An absent key keeps the value from the layer below, while a key that is
 * present but empty replaces it.
 */
#include "services/settings/station_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>

namespace crivana {

namespace {

// QSettings reads a comma-separated value as a list; the key is the same contract either way.
QStringList listValue(const QSettings& ini, const QString& key) {
    // An absent key gives an invalid variant, whose empty text splits into one empty item that is
    // dropped below, so the result is an empty list. "a, ,b" gives "a" and "b".
    const QVariant value = ini.value(key);
    QStringList items = value.typeId() == QMetaType::QStringList ? value.toStringList()
                                                                 : value.toString().split(QLatin1Char(','));
    QStringList result;
    for (const QString& item : items) {
        if (!item.trimmed().isEmpty())
            result << item.trimmed();
    }
    return result;
}

QString textValue(const QSettings& ini, const QString& key, const QString& fallback) {
    // Testing for the key, not for empty text, lets a later file clear a value that an earlier one
    // set.
    if (!ini.contains(key))
        return fallback;
    const QVariant value = ini.value(key);
    // An unquoted value with a comma arrives as a list; glue it back.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).trimmed();
    return value.toString().trimmed();
}

}  // namespace

QString StationConfig::defaultsFile() {
    // Installed, and in the build tree alike, beside the programs' folder.
    const QString file =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/crivana/station.conf");
    // The canonical path removes the ".." and resolves links. An empty string tells `load()` that
    // there is no installed file to read.
    return QFileInfo::exists(file) ? QFileInfo(file).canonicalFilePath() : QString();
}

QString StationConfig::userFile() {
    // The generic location has no application name in it, so programs with different names share
    // this one file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/crivana/station.conf");
}

Result<StationConfig> StationConfig::overlay(StationConfig base, const QString& file) {
    // QSettings takes a nonexistent file for an empty one and reports no error, so a mistyped path
    // would pass unnoticed without this check.
    if (!QFileInfo(file).isReadable())
        return Error{"Cannot read config file " + file.toStdString()};
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return Error{"Config file " + file.toStdString() + " is malformed"};

    // Works on its own copy: an error return below drops whatever was already changed.
    StationConfig config = std::move(base);
    if (ini.contains(QStringLiteral("signaling/endpoint"))) {
        const QString text = textValue(ini, QStringLiteral("signaling/endpoint"), {});
        const QUrl url(text, QUrl::StrictMode);
        // Empty text skips the check and clears the endpoint from the layer below. Plain http
        // passes here for any host, but the signaling client's `endpointError()` later refuses it
        // unless the host is loopback.
        if (!text.isEmpty() &&
            (!url.isValid() || url.host().isEmpty() ||
             (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))) {
            return Error{"Config file " + file.toStdString() +
                         ": [signaling] endpoint is not an http(s) address"};
        }
        // The client's `requestUrl()` sets the whole query itself to carry the token, so a query
        // written here would be lost.
        if (url.hasQuery()) {
            return Error{"Config file " + file.toStdString() +
                         ": [signaling] endpoint must not carry a query; the token has its own key"};
        }
        config.signalingEndpoint = url;
    }
    config.signalingToken = textValue(ini, QStringLiteral("signaling/token"), config.signalingToken);
    if (ini.contains(QStringLiteral("signaling/ca_file"))) {
        QString caFile = textValue(ini, QStringLiteral("signaling/ca_file"), {});
        if (!caFile.isEmpty()) {
            // A relative path counts from the config file's folder, not the working directory:
            // "ca.pem" in /etc/x/station.conf becomes /etc/x/ca.pem. Being absolute from here on,
            // it stays right when another file is laid on top.
            caFile = QFileInfo(file).dir().absoluteFilePath(caFile);
            // FixedString keeps characters such as * or [ in the path literal. A file that does
            // not exist also yields an empty list and ends in the same error.
            if (QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString)
                    .isEmpty())
                return Error{"Config file " + file.toStdString() + ": [signaling] ca_file " +
                             caFile.toStdString() + " holds no PEM certificate"};
        }
        config.signalingCaFile = caFile;
    }
    config.turnHost = textValue(ini, QStringLiteral("ice/turn_host"), config.turnHost);
    config.turnUsername = textValue(ini, QStringLiteral("ice/turn_username"), config.turnUsername);
    config.turnCredential = textValue(ini, QStringLiteral("ice/turn_credential"), config.turnCredential);
    // `listValue()` has no fallback, so this test is what keeps the list from the layer below. A
    // present but empty key leaves no STUN servers.
    if (ini.contains(QStringLiteral("ice/stun_urls")))
        config.stunUrls = listValue(ini, QStringLiteral("ice/stun_urls"));
    config.recordingDir = textValue(ini, QStringLiteral("recording/dir"), config.recordingDir);
    config.audioOutputFile =
        textValue(ini, QStringLiteral("media/audio_output_file"), config.audioOutputFile);
    if (ini.contains(QStringLiteral("site/url")))
        config.siteUrl = QUrl(textValue(ini, QStringLiteral("site/url"), {}));
    // Each media key takes one of a few words; anything else is a mistake worth stopping for.
    const struct {
        const char* key;
        QString* value;
        QStringList allowed;
    } choices[] = {
        {"source", &config.mediaSource, {QStringLiteral("system"), QStringLiteral("test")}},
        {"test_sound",
         &config.testSound,
         {QStringLiteral("silence"), QStringLiteral("tone"), QStringLiteral("cry"),
          QStringLiteral("clicks")}},
        {"audio_output", &config.audioOutput, {QStringLiteral("default"), QStringLiteral("none")}},
        {"video_codec", &config.videoCodec, {QStringLiteral("vp8"), QStringLiteral("h264")}},
    };
    // Each entry points into `config`, so the value is stored first and checked after. The match
    // is exact: "VP8" or an empty value is refused.
    for (const auto& choice : choices) {
        *choice.value = textValue(ini, QStringLiteral("media/") + QLatin1String(choice.key), *choice.value);
        if (!choice.allowed.contains(*choice.value)) {
            return Error{"Config file " + file.toStdString() + ": [media] " + choice.key +
                         " must be one of " + choice.allowed.join(QStringLiteral(", ")).toStdString()};
        }
    }
    // The current value goes in as text, so an absent key passes the same check as a written one
    // and comes out unchanged.
    const QString torch =
        textValue(ini, QStringLiteral("media/test_torch"), config.testTorch ? "true" : "false");
    if (torch != QLatin1String("true") && torch != QLatin1String("false"))
        return Error{"Config file " + file.toStdString() + ": [media] test_torch must be true or false"};
    config.testTorch = torch == QLatin1String("true");
    const QString timeCode =
        textValue(ini, QStringLiteral("media/test_time_code"), config.testTimeCode ? "true" : "false");
    if (timeCode != QLatin1String("true") && timeCode != QLatin1String("false"))
        return Error{"Config file " + file.toStdString() + ": [media] test_time_code must be true or false"};
    config.testTimeCode = timeCode == QLatin1String("true");
    const QString cameras =
        textValue(ini, QStringLiteral("media/test_cameras"), QString::number(config.testCameras));
    // Compared as text, so "01" is refused too, and the `toInt()` below cannot fail.
    if (cameras != QLatin1String("1") && cameras != QLatin1String("2"))
        return Error{"Config file " + file.toStdString() + ": [media] test_cameras must be 1 or 2"};
    config.testCameras = cameras.toInt();
    const QString lostAfter = textValue(ini, QStringLiteral("alerts/connection_lost_after"),
                                        QString::number(config.connectionLostAfterSeconds));
    bool number = false;
    const int seconds = lostAfter.toInt(&number);
    // `toInt()` clears `number` for text that is not a whole number, such as "20s" or an empty
    // value. Both bounds are allowed: 5 and 600 pass, 4 and 601 do not.
    if (!number || seconds < 5 || seconds > 600)
        return Error{"Config file " + file.toStdString() +
                     ": [alerts] connection_lost_after must be a number of seconds from 5 to 600"};
    config.connectionLostAfterSeconds = seconds;
    const QString window = textValue(ini, QStringLiteral("pairing/window_seconds"),
                                     QString::number(config.pairingWindowSeconds));
    // `toInt()` sets `number` anew, so nothing carries over from the check above.
    const int windowSeconds = window.toInt(&number);
    if (!number || windowSeconds < 10 || windowSeconds > 3600)
        return Error{"Config file " + file.toStdString() +
                     ": [pairing] window_seconds must be a number of seconds from 10 to 3600"};
    config.pairingWindowSeconds = windowSeconds;
    config.pairingApprove = textValue(ini, QStringLiteral("pairing/approve"), config.pairingApprove);
    // Empty is accepted because it has its own meaning: the choice then depends on whether the
    // station has a screen.
    if (!config.pairingApprove.isEmpty() && config.pairingApprove != QLatin1String("tap") &&
        config.pairingApprove != QLatin1String("auto"))
        return Error{"Config file " + file.toStdString() + ": [pairing] approve must be tap or auto"};
    config.stationName = textValue(ini, QStringLiteral("station/name"), config.stationName);
    return config;
}

Result<StationConfig> StationConfig::load(const std::optional<QString>& file) {
    StationConfig config;
    const QString defaults = defaultsFile();
    if (!defaults.isEmpty() && QFileInfo::exists(defaults)) {
        // Passes a copy, since `config` is replaced only on success. A broken installed file fails
        // the whole load, even when another file would follow.
        auto base = overlay(config, defaults);
        if (!base)
            return base;
        config = std::move(*base);
    }
    // A named file takes the place of the user's file, which is then not read at all; the
    // installed defaults still lie beneath it.
    if (file)
        return overlay(std::move(config), *file);
    if (QFileInfo::exists(userFile()))
        return overlay(std::move(config), userFile());
    return config;
}

}  // namespace crivana
