/*
 * Keeps each camera's picture fit, mute and volume in the settings store, under keys that end in
 * the camera's PIN. Reads and writes go through store(), which can be null: reads then give the
 * defaults and nothing is written.
 */
#include "ui/camera_choices.h"

#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QSettings>

namespace crivana::ui {

namespace {
// "view/fill" for PIN 1234 gives "view/fill_1234", so a camera with a new PIN starts from the
// defaults.
QString key(const char* what, const WebRtcController& camera) {
    return QStringLiteral("%1_%2").arg(QLatin1String(what),
                                       QString::fromStdString(camera.pin().value_or("")));
}
}  // namespace

QSettings* CameraChoices::store() const {
    return m_settings ? m_settings->store() : nullptr;
}

VideoView::Fit CameraChoices::fit(const WebRtcController& camera) const {
    return store() && store()->value(key("view/fill", camera), false).toBool() ? VideoView::Fit::fill
                                                                               : VideoView::Fit::whole;
}

void CameraChoices::setFit(const WebRtcController& camera, VideoView::Fit fit) {
    if (store())
        store()->setValue(key("view/fill", camera), fit == VideoView::Fit::fill);
}

// A choice not stored yet plays unmuted at full volume.
void CameraChoices::restoreSound(WebRtcController& camera) const {
    camera.sound().setMuted(store() && store()->value(key("sound/muted", camera), false).toBool());
    camera.sound().setVolume(store() ? store()->value(key("sound/volume", camera), 1.0).toDouble() : 1.0);
}

// The sound changes first, with or without a store.
void CameraChoices::setSound(WebRtcController& camera, bool muted, double volume) {
    camera.sound().setMuted(muted);
    camera.sound().setVolume(volume);
    if (QSettings* kept = store()) {
        kept->setValue(key("sound/muted", camera), muted);
        kept->setValue(key("sound/volume", camera), volume);
    }
}

}  // namespace crivana::ui
