/*
 * Turns the rise and fall of a camera's cry alert into clip files written by the engine. update()
 * compares a camera's state with the one held under its key: a rise starts a clip or extends the
 * one still being written, a fall stops holding it open. The handle and the record stay in the
 * camera's entry until the one-second check finds the clip finished; the check then passes on its
 * thumbnail, tells onClip and prunes the library.
 */
#include "services/clips/cry_clips.h"

#include "platform/logging.h"
#include "services/webrtc/webrtc_controller.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace crivana {

CryClips::Camera CryClips::of(const WebRtcController& camera, QString name) {
    Camera now;
    now.key = &camera;
    now.crying = camera.cryAlertActive();
    now.onset = camera.cryAlerts().onset();
    // Stays unset without a peer connection to the baby, and rise() then reports the camera as not
    // connected.
    if (const auto& baby = camera.babyPeerId())
        if (auto link = camera.peer(*baby); link && link->pc)
            now.connectionId = link->pc->id();
    now.roomPin = camera.pin();
    now.name = std::move(name);
    return now;
}

CryClips::CryClips(Clock& clock, std::weak_ptr<engine::WebRtcEngine> engine, ClipLibrary& library,
                   std::function<std::optional<QString>()> folder)
    : m_clock(clock), m_engine(std::move(engine)), m_library(library), m_folder(std::move(folder)) {
    m_check = m_clock.periodic(Millis(1000), [this] { check(); });
    applySettings();
    keepOldClips();
}

CryClips::~CryClips() {
    finishAll();
}

void CryClips::applySettings() {
    m_applied = m_library.enabled();
    // With the defaults this asks for 10 s + 3 s = 13 s; zero while clips are off.
    if (auto engine = m_engine.lock())
        engine->keepRecent(m_applied ? before + kLateAllowance : Millis(0));
}

void CryClips::update(const Camera& camera) {
    if (m_library.enabled() != m_applied)
        applySettings();
    // A camera seen for the first time gets an entry that is not crying, so one that arrives
    // crying counts as a rise.
    Open& open = m_open[camera.key];
    if (camera.crying && !open.crying)
        rise(open, camera);
    else if (!camera.crying && open.crying && open.clip)
        open.clip->holdOpen(false);
    // Set even when rise() got no clip, so the same cry is not tried again at the next update.
    open.crying = camera.crying;
}

void CryClips::forget(const void* key) {
    if (auto it = m_open.find(key); it != m_open.end()) {
        if (it->second.clip)
            it->second.clip->finish();
        // Kept until it is complete, so that it is told.
        it->second.crying = false;
    }
}

void CryClips::finishAll() {
    for (auto& [key, open] : m_open)
        if (open.clip)
            open.clip->finish();
}

void CryClips::rise(Open& open, const Camera& camera) {
    if (open.clip && !open.clip->finished()) {
        // A new rise while the last cry's clip is still written: the same clip goes on.
        open.clip->holdOpen(true);
        // Leaves the new cry its full time after: with the defaults, a clip with 25 s written
        // becomes max(30, 45) = 45 s long, one with 5 s stays at 30 s.
        open.clip->setLength(std::max(before + after, open.clip->written() + after));
        // A second record with the new onset and the same path lets the library find this file for
        // the later cry too.
        ClipRecord again = open.record;
        again.at = camera.onset.value_or(m_clock.now().toMSecsSinceEpoch());
        m_library.add(again);
        return;
    }
    if (!m_library.enabled())
        return;
    auto fail = [&](const std::string& why) {
        qCWarning(lcCrivana) << "[Clips] no clip of this cry:" << why.c_str();
        if (onFailure)
            onFailure(why);
    };
    const std::optional<QString> folder = m_folder ? m_folder() : std::nullopt;
    auto engine = m_engine.lock();
    if (!folder || folder->isEmpty())
        return fail("no recordings folder has been chosen");
    if (!engine || !camera.connectionId)
        return fail("the camera is not connected");
    const std::int64_t now = m_clock.now().toMSecsSinceEpoch();
    const std::int64_t onset = std::min(camera.onset.value_or(now), now);
    // An alert 1.2 s late reaches back 11.2 s, still 10 s before the onset; one 8 s late counts as
    // 3 s, since the engine is asked to keep no more, and its clip begins 5 s before the onset.
    const Millis late = std::clamp(Millis(now - onset), Millis(0), kLateAllowance);
    const QString base = ClipLibrary::basePath(*folder, camera.name, QDateTime::fromMSecsSinceEpoch(onset));
    if (!QDir().mkpath(QFileInfo(base).absolutePath()))
        return fail("the clips folder could not be made");
    engine::ClipRequest request;
    request.peerConnectionId = *camera.connectionId;
    request.basePath = QFile::encodeName(base).toStdString();
    request.back = before + late;
    request.length = before + after;
    request.longest = longest;
    auto clip = engine->startClip(request);
    if (!clip)
        return fail(clip.error().message);
    (*clip)->holdOpen(true);
    open.clip = *clip;
    open.record = ClipRecord{camera.roomPin,
                             camera.name.toStdString(),
                             onset,
                             QFile::decodeName(QByteArray::fromStdString((*clip)->path())),
                             {}};
    // What is already written less the time since the onset: 11,200 ms written and an onset 1,200
    // ms ago leave 10,000 ms.
    open.record.leadMs = (*clip)->written().count() - (now - onset);
    m_library.add(open.record);
    if (onClip)
        onClip(open.record, false);
}

void CryClips::check() {
    bool completed = false;
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        Open& open = it->second;
        if (!open.clip || !open.clip->finished())
            continue;
        if (open.clip->failed()) {
            qCWarning(lcCrivana) << "[Clips] a clip could not be written:" << open.record.path;
            if (onFailure)
                onFailure("the clip could not be written");
            open.clip.reset();
            continue;
        }
        open.record.thumbnail = QFile::decodeName(QByteArray::fromStdString(open.clip->thumbnailPath()));
        open.clip.reset();
        completed = true;
        if (!open.record.thumbnail.isEmpty())
            m_library.setThumbnail(open.record.path, open.record.thumbnail);
        if (onClip)
            onClip(open.record, true);
    }
    // Once, after the loop: the finished clips have given up their handles by then and no longer
    // count as busy.
    if (completed)
        keepOldClips();
}

void CryClips::keepOldClips() {
    const std::optional<QString> folder = m_folder ? m_folder() : std::nullopt;
    if (!folder || folder->isEmpty())
        return;
    std::set<QString> busy;
    for (const auto& [key, open] : m_open)
        if (open.clip)
            busy.insert(QFileInfo(open.record.path).absoluteFilePath());
    if (const int removed = m_library.keep(*folder, busy))
        qCInfo(lcCrivana) << "[Clips]" << removed << "old clips deleted";
}

}  // namespace crivana
