/*
 * Keeps at most one note per camera and moves it from the banner to a line and then away.
 * setCrying() creates and updates notes from the camera's present state, dismissBanner() and
 * seen() turn banner notes into lines, and dismissLine() and keepOnly() remove them. The changing
 * methods report whether something changed, so a caller can skip a redraw. A camera's key is just
 * compared, not dereferenced.
 */
#include "ui/cry_notes.h"

#include <QCoreApplication>

#include <algorithm>

namespace crivana::ui {

CryNotes::CryNotes(Clock& clock) : m_clock(clock) {}

QDateTime CryNotes::now() const {
    return m_clock.now().toLocalTime();
}

bool CryNotes::setCrying(Key camera, const QString& name, bool crying, Millis join, bool* changed) {
    bool any = false;
    const auto it = m_notes.find(camera);
    Note* note = it == m_notes.end() ? nullptr : &it->second;
    // A new name counts as a change but not as a rise.
    if (note && note->name != name) {
        note->name = name;
        any = true;
    }
    bool rose = false;
    // Acts on the edges alone: repeating the same state leaves start and end as they are.
    if (crying && !(note && note->crying)) {
        // With a join time of 5 minutes and a cry from 03:12 to 03:15, a rise at 03:18 continues
        // it and keeps 03:12 as the start. A rise at 03:20 is exactly 5 minutes on, not less, and
        // starts a new note. A join time of zero turns joining off.
        const QDateTime at = now();
        // Only a close rise continues: an unseen cry of hours ago is not stretched over the night.
        const bool continues =
            note && join > Millis::zero() && note->end && note->end->msecsTo(at) < join.count();
        if (!continues) {
            m_notes[camera] = Note{name, at, std::nullopt, true, Stage::banner};
        } else {
            note->crying = true;
            note->end.reset();
            // A cry resumed while its note is still on the banner is a change but not a rise, as
            // the parent is already being told.
            rose = note->stage == Stage::line;
            note->stage = Stage::banner;
        }
        rose = rose || !continues;
        any = true;
    } else if (!crying && note && note->crying) {
        note->crying = false;
        note->end = now();
        any = true;
    }
    if (changed)
        *changed = any;
    return rose;
}

bool CryNotes::keepOnly(const std::vector<Key>& cameras) {
    return std::erase_if(m_notes, [&](const auto& entry) {
               return std::find(cameras.begin(), cameras.end(), entry.first) == cameras.end();
           }) > 0;
}

bool CryNotes::dismissBanner() {
    bool any = false;
    for (auto& [camera, note] : m_notes)
        if (note.stage == Stage::banner) {
            note.stage = Stage::line;
            any = true;
        }
    return any;
}

bool CryNotes::seen() {
    bool any = false;
    // A cry still going on keeps its place on the banner even though the parent has looked.
    for (auto& [camera, note] : m_notes)
        if (note.stage == Stage::banner && !note.crying) {
            note.stage = Stage::line;
            any = true;
        }
    return any;
}

bool CryNotes::dismissLine(Key camera) {
    const auto it = m_notes.find(camera);
    // A note on the banner is left alone; it has to become a line first.
    if (it == m_notes.end() || it->second.stage != Stage::line)
        return false;
    m_notes.erase(it);
    return true;
}

const CryNotes::Note* CryNotes::note(Key camera) const {
    const auto it = m_notes.find(camera);
    return it == m_notes.end() ? nullptr : &it->second;
}

QStringList CryNotes::bannerNames() const {
    std::vector<const Note*> shown;
    for (const auto& [camera, note] : m_notes)
        if (note.stage == Stage::banner)
            shown.push_back(&note);
    // The map is ordered by key, which says nothing about time, hence the sort by start.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Note* a, const Note* b) { return a->start < b->start; });
    QStringList names;
    for (const Note* note : shown)
        names << note->name;
    return names;
}

bool CryNotes::bannerHasEnded() const {
    return std::any_of(m_notes.begin(), m_notes.end(), [](const auto& entry) {
        return entry.second.stage == Stage::banner && !entry.second.crying;
    });
}

QString CryNotes::lineText(const Note& note) {
    const QString from = note.start.toString(QStringLiteral("HH:mm"));
    if (note.crying)
        return QCoreApplication::translate("CryNotes", "%1 crying since %2").arg(note.name, from);
    // A cry within one minute, such as 03:12:05 to 03:12:50, shows a single time.
    const QString to = note.end ? note.end->toString(QStringLiteral("HH:mm")) : from;
    if (to == from)
        return QCoreApplication::translate("CryNotes", "%1 cried %2").arg(note.name, from);
    return QCoreApplication::translate("CryNotes", "%1 cried %2-%3").arg(note.name, from, to);
}

}  // namespace crivana::ui
