#pragma once

// A clip of every cry: when one rises on a camera, the seconds before it (kept by the engine as
// they came) and the seconds after it go into a file of their own; while the cry goes on the clip
// goes on, up to a limit. Clips that are old or too many go, oldest first.

#include "engine.h"
#include "platform/clock.h"
#include "services/clips/clip_library.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace crivana {

class WebRtcController;

class CryClips {
public:
    /// What the clips read of one camera at a moment.
    struct Camera {
        const void* key = nullptr;  // the same camera, the same key
        bool crying = false;
        /// When the cry in force began (ms since the epoch), as its baby station said.
        std::optional<std::int64_t> onset;
        std::optional<std::string> connectionId;
        std::optional<std::string> roomPin;
        QString name;
    };
    static Camera of(const WebRtcController& camera, QString name);

    /// `folder`: the recordings folder, none while there is none.
    CryClips(Clock& clock, std::weak_ptr<engine::WebRtcEngine> engine, ClipLibrary& library,
             std::function<std::optional<QString>()> folder);
    ~CryClips();

    /// The camera's state changed (or may have).
    void update(const Camera& camera);
    /// The camera is gone: its clip ends with what it holds.
    void forget(const void* key);
    /// Ends every clip with what it holds (the program ends).
    void finishAll();
    /// Applies the preferences (on or off) to what the engine keeps.
    void applySettings();

    /// Told when a clip begins, and again when it is complete.
    std::function<void(const ClipRecord& clip, bool complete)> onClip;
    /// Told when a cry could not get its clip.
    std::function<void(const std::string& why)> onFailure;

    /// How much before the cry's onset, and after it, a clip holds; the most it holds while the
    /// cry goes on. Shorter in tests.
    Millis before{10'000}, after{20'000}, longest{120'000};
    /// An alert arrives a little after its cry began: the engine keeps this much more.
    static constexpr Millis kLateAllowance{3'000};

private:
    struct Open {
        bool crying = false;
        engine::ClipPtr clip;
        ClipRecord record;
    };
    void rise(Open& open, const Camera& camera);
    void check();
    void keepOldClips();

    Clock& m_clock;
    std::weak_ptr<engine::WebRtcEngine> m_engine;
    ClipLibrary& m_library;
    std::function<std::optional<QString>()> m_folder;
    std::map<const void*, Open> m_open;
    std::unique_ptr<Timer> m_check;
    bool m_applied = false;  // what the engine was told to keep
};

}  // namespace crivana
