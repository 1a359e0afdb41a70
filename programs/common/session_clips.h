#pragma once

// A clip of each cry of every camera a parent station watches, into its recordings folder.

#include "services/clips/clip_library.h"
#include "services/clips/cry_clips.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>

namespace crivana {
class SessionProvider;
class SettingsService;
namespace engine {
class WebRtcEngine;
}
}  // namespace crivana

namespace crivana::station {

class SessionClips {
public:
    /// `name`: a camera's name as the screens show it.
    SessionClips(std::shared_ptr<SessionProvider> session, SettingsService& settings,
                 std::weak_ptr<engine::WebRtcEngine> engine,
                 std::function<std::string(const std::shared_ptr<WebRtcController>&)> name);
    ~SessionClips();

    ClipLibrary& library() { return *m_library; }
    CryClips& clips() { return *m_clips; }
    /// The recordings folder the parent chose last, else the desktop's videos folder (…/Crivana).
    static QString folder(const SettingsService& settings);

private:
    void look();

    std::shared_ptr<SessionProvider> m_session;
    std::function<std::string(const std::shared_ptr<WebRtcController>&)> m_name;
    std::unique_ptr<ClipLibrary> m_library;
    std::unique_ptr<CryClips> m_clips;
    std::set<const void*> m_known;
    QObject m_context;
};

}  // namespace crivana::station
