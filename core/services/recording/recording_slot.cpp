/*
 * Grants, refuses and frees a single slot: the ask calls take it, and the release calls give it
 * back through clear(). An owner is stored only while a parent holds the slot.
 */
#include "services/recording/recording_slot.h"

namespace crivana {

RecordingSlot::Answer RecordingSlot::askForStation() {
    if (m_holder == Holder::parent)
        return Answer::refused;
    m_holder = Holder::station;
    m_owner.reset();
    return Answer::granted;
}

RecordingSlot::Answer RecordingSlot::askForParent(const std::string& peerId) {
    // The parent already holding the slot may ask again: with owner "a", a request from "a" is
    // granted and one from "b" refused.
    if (m_holder == Holder::station || (m_holder == Holder::parent && m_owner && *m_owner != peerId))
        return Answer::refused;
    m_holder = Holder::parent;
    m_owner = peerId;
    return Answer::granted;
}

RecordingSlot::Answer RecordingSlot::releaseParent(const std::optional<std::string>& peerId) {
    if (m_holder != Holder::parent || (peerId && m_owner && *peerId != *m_owner))
        return Answer::ignored;
    clear();
    return Answer::granted;
}

RecordingSlot::Answer RecordingSlot::releaseStation() {
    if (m_holder != Holder::station)
        return Answer::ignored;
    clear();
    return Answer::granted;
}

void RecordingSlot::clear() {
    m_holder = Holder::none;
    m_owner.reset();
}

}  // namespace crivana
