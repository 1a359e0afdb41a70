#pragma once

#include "ui/monitor_views.h"

class QSettings;

namespace crivana {
class SettingsService;
class WebRtcController;
}  // namespace crivana

namespace crivana::ui {

/// What the parent chose for each camera, remembered by its PIN in the settings store: whether its
/// picture fills its pane, and how its sound plays. Without a store the choices last for the run.
class CameraChoices {
public:
    explicit CameraChoices(SettingsService* settings) : m_settings(settings) {}

    VideoView::Fit fit(const WebRtcController& camera) const;
    void setFit(const WebRtcController& camera, VideoView::Fit fit);
    /// Applies the remembered mute and volume to the camera's sound.
    void restoreSound(WebRtcController& camera) const;
    /// Sets the camera's sound and remembers it.
    void setSound(WebRtcController& camera, bool muted, double volume);

private:
    QSettings* store() const;

    SettingsService* m_settings;
};

}  // namespace crivana::ui
