/*
 * Reduces a camera's link status, lost flag and frozen flag to one CameraState, and derives from
 * that state a rank, a style name and a label. The rank drives both the order of the chip's text
 * and the choice of the worst state, so the two agree on which camera comes first. The functions
 * keep nothing between calls; labels come back in through CameraSummary.
 */
#include "ui/camera_state.h"

#include "models/device_role.h"
#include "ui/monitor_views.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace crivana::ui {

CameraState cameraState(MonitorStatus status, bool lost, bool frozen) {
    // Tested before the status, so a lost watch wins even while the link still reports connected.
    if (lost)
        return CameraState::lost;
    switch (status) {
        case MonitorStatus::idle:
            return CameraState::idle;
        case MonitorStatus::waitingPeer:
            return CameraState::waiting;
        case MonitorStatus::negotiating:
            return CameraState::connecting;
        case MonitorStatus::connected:
            // Frozen counts only on a link that is up: reconnecting with frozen set stays
            // reconnecting.
            return frozen ? CameraState::frozen : CameraState::connected;
        case MonitorStatus::reconnecting:
            return CameraState::reconnecting;
        case MonitorStatus::error:
            return CameraState::error;
    }
    return CameraState::idle;
}

// The ranks run from 0 to 7 with no two alike, so cameras tie only when their states are the same.
int severity(CameraState state) {
    switch (state) {
        case CameraState::connected:
            return 0;
        case CameraState::idle:
            return 1;
        case CameraState::connecting:
            return 2;
        case CameraState::waiting:
            return 3;
        case CameraState::reconnecting:
            return 4;
        case CameraState::frozen:
            return 5;
        case CameraState::error:
            return 6;
        case CameraState::lost:
            return 7;
    }
    return 0;
}

// Connecting and waiting go by the MonitorStatus names, "negotiating" and "waitingPeer"; a style
// sheet rule written with the CameraState names would not match them.
const char* styleName(CameraState state) {
    switch (state) {
        case CameraState::connected:
            return "connected";
        case CameraState::idle:
            return "idle";
        case CameraState::connecting:
            return "negotiating";
        case CameraState::waiting:
            return "waitingPeer";
        case CameraState::reconnecting:
            return "reconnecting";
        case CameraState::frozen:
            return "frozen";
        case CameraState::error:
            return "error";
        case CameraState::lost:
            return "lost";
    }
    return "idle";
}

// The connection type reaches the text only in the connected state. Frozen and lost have no status
// label to borrow, so they are translated here.
QString stateLabel(CameraState state, const std::string& connectionType) {
    switch (state) {
        case CameraState::connected:
            return statusLabel(MonitorStatus::connected, connectionType, DeviceRole::parent);
        case CameraState::idle:
            return statusLabel(MonitorStatus::idle, {}, DeviceRole::parent);
        case CameraState::connecting:
            return statusLabel(MonitorStatus::negotiating, {}, DeviceRole::parent);
        case CameraState::waiting:
            return statusLabel(MonitorStatus::waitingPeer, {}, DeviceRole::parent);
        case CameraState::reconnecting:
            return statusLabel(MonitorStatus::reconnecting, {}, DeviceRole::parent);
        case CameraState::frozen:
            return QCoreApplication::translate("ConnectionStatusChip", "Picture frozen");
        case CameraState::error:
            return statusLabel(MonitorStatus::error, {}, DeviceRole::parent);
        case CameraState::lost:
            return QCoreApplication::translate("ConnectionStatusChip", "Connection lost");
    }
    return {};
}

QString summaryText(const std::vector<CameraSummary>& cameras) {
    // A lone camera needs no name in front. An empty list passes on through the loops and gives an
    // empty string.
    if (cameras.size() == 1)
        return cameras.front().label;
    // Worst first; cameras in the same state in pairing order, under one label.
    std::vector<const CameraSummary*> order;
    for (const auto& camera : cameras)
        order.push_back(&camera);
    // Nursery connected, Hall frozen and Attic connected rank 0, 5 and 0, so the order becomes
    // Hall, Nursery, Attic; the stable sort keeps Nursery ahead of Attic.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return severity(a->state) > severity(b->state); });
    std::vector<std::pair<QString, QStringList>> groups;
    for (const auto* camera : order) {
        // Groups go by label, not state, so two connected cameras whose labels name different
        // connection types stay apart.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == camera->label; });
        if (group == groups.end())
            groups.push_back({camera->label, {camera->name}});
        else
            group->second.push_back(camera->name);
    }
    QStringList parts;
    // Both values go into one arg call, so a camera name that happens to contain "%2" is not
    // itself filled in.
    for (const auto& [label, names] : groups)
        parts.push_back(QCoreApplication::translate("ConnectionStatusChip", "%1: %2")
                            .arg(names.join(QStringLiteral(", ")), label));
    return parts.join(QStringLiteral(" \u00B7 "));
}

CameraState worstState(const std::vector<CameraSummary>& cameras) {
    // Starts from the lowest rank: idle, frozen and waiting (1, 5, 3) end at frozen.
    CameraState worst = CameraState::connected;
    for (const auto& camera : cameras)
        if (severity(camera.state) > severity(worst))
            worst = camera.state;
    return worst;
}

}  // namespace crivana::ui
