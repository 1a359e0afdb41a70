/*
 * Keeps a parent station's cry clips in step with its session: each change notice runs look(),
 * which hands the present state of every watched camera to CryClips and has it forget the cameras
 * that have gone.
 */
#include "session_clips.h"

#include "providers/session_provider.h"
#include "services/settings/settings_service.h"
#include "services/webrtc/webrtc_controller.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace crivana::station {

QString SessionClips::folder(const SettingsService& settings) {
    if (QSettings* store = settings.store()) {
        const QString chosen =
            store->value(QLatin1String(SettingsService::kParentLocalRecordingsDir)).toString();
        if (!chosen.isEmpty())
            return chosen;
    }
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return (videos.isEmpty() ? QDir::homePath() : videos) + QStringLiteral("/Crivana");
}

SessionClips::SessionClips(std::shared_ptr<SessionProvider> session, SettingsService& settings,
                           std::weak_ptr<engine::WebRtcEngine> engine,
                           std::function<std::string(const std::shared_ptr<WebRtcController>&)> name)
    : m_session(std::move(session)), m_name(std::move(name)) {
    // CryClips is handed the library, so the library is made first; members are freed in reverse
    // order, so it also outlives the clips.
    m_library = std::make_unique<ClipLibrary>(m_session->clock(), settings.store());
    m_clips =
        std::make_unique<CryClips>(m_session->clock(), std::move(engine), *m_library,
                                   [&settings]() -> std::optional<QString> { return folder(settings); });
    // m_context is the last member and so the first to go, which cuts this connection before the
    // clips are freed.
    QObject::connect(m_session->notifier(), &Notifier::changed, &m_context, [this] { look(); });
}

SessionClips::~SessionClips() {
    m_clips->finishAll();
}

void SessionClips::look() {
    std::set<const void*> now;
    for (const auto& camera : m_session->parentCams()) {
        now.insert(camera.get());
        m_clips->update(CryClips::of(*camera, QString::fromStdString(m_name(camera))));
    }
    // The stored pointers serve as keys and are never followed, since a camera that left may
    // already be freed.
    for (const void* gone : m_known)
        if (!now.count(gone))
            m_clips->forget(gone);
    m_known = std::move(now);
}

}  // namespace crivana::station
