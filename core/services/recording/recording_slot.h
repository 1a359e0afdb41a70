#pragma once

// A baby station records one thing at a time: itself, or one parent station on that parent's
// computer. Whoever holds the slot keeps it until it stops or leaves; everyone else is refused.

#include <optional>
#include <string>

namespace crivana {

class RecordingSlot {
public:
    enum class Holder { none, station, parent };
    enum class Answer { granted, refused, ignored };

    /// The station itself is asked to record (from its own screen or by a parent).
    Answer askForStation();
    /// A parent station asks to record on its computer.
    Answer askForParent(const std::string& peerId);
    /// A parent station says its recording ended: only the holder's word counts. Without a sender
    /// (an old parent station) the parent recording ends.
    Answer releaseParent(const std::optional<std::string>& peerId);
    /// The station's own recording ended.
    Answer releaseStation();
    void clear();

    Holder holder() const { return m_holder; }
    const std::optional<std::string>& owner() const { return m_owner; }

private:
    Holder m_holder = Holder::none;
    std::optional<std::string> m_owner;  // the parent that holds it
};

}  // namespace crivana
