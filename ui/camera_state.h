#pragma once

// What one camera's pane says of it, and what the window's chip says of them all.

#include "models/monitor_status.h"

#include <QString>

#include <string>
#include <vector>

namespace crivana::ui {

/// A camera as the parent sees it: its link's status, and what the picture and the watch say.
enum class CameraState { connected, idle, connecting, waiting, reconnecting, frozen, error, lost };

/// The lost watch first, then the link; a link that is up over a picture that stopped is frozen.
CameraState cameraState(MonitorStatus status, bool lost, bool frozen);
/// How bad it is; the chip names the worst first.
int severity(CameraState state);
/// The style sheet's name of the state (`[status="lost"]`).
const char* styleName(CameraState state);
/// "Connected - LAN", "Picture frozen", "Connection lost"…
QString stateLabel(CameraState state, const std::string& connectionType);

struct CameraSummary {
    QString name;
    CameraState state;
    QString label;  ///< `stateLabel` of it
};
/// The chip's text for every camera, worst state first, cameras in the same words together:
/// "Kitchen: Connection lost · Nursery, Hall: Connected - LAN"; one camera's state alone.
QString summaryText(const std::vector<CameraSummary>& cameras);
/// The worst of them (the chip's colour); `connected` when there are none.
CameraState worstState(const std::vector<CameraSummary>& cameras);

}  // namespace crivana::ui
