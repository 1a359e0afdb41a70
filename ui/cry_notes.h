#pragma once

// What the monitor keeps of each camera's cries until the parent has seen them.

#include "platform/clock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace crivana::ui {

/// Per camera, its latest cry: on the banner until the parent dismisses it or looks at the monitor
/// after it ended, then a line on the camera's pane until dismissed. A rise closer than the join time
/// to the end of the camera's last cry continues that cry (back on the banner with its first start);
/// a later one replaces it.
class CryNotes {
public:
    enum class Stage { banner, line };
    struct Note {
        QString name;
        QDateTime start;  // local time
        std::optional<QDateTime> end;
        bool crying = false;
        Stage stage = Stage::banner;
    };
    using Key = const void*;

    explicit CryNotes(Clock& clock);

    /// A camera's alert as it stands now. True when its note rose (a cry began or came back to the
    /// banner); `changed` says whether anything else of the note changed.
    bool setCrying(Key camera, const QString& name, bool crying, Millis join, bool* changed = nullptr);
    /// Notes of cameras no longer shown go.
    bool keepOnly(const std::vector<Key>& cameras);
    /// The parent dismissed the banner: each of its notes becomes its camera's line.
    bool dismissBanner();
    /// The parent has looked at the monitor: each note on the banner whose cry ended becomes a line.
    bool seen();
    bool dismissLine(Key camera);

    const Note* note(Key camera) const;
    /// The cameras on the banner, in the order their cries began.
    QStringList bannerNames() const;
    /// Some note on the banner belongs to a cry that ended.
    bool bannerHasEnded() const;

    /// "Nursery cried 03:12-03:15", "Nursery cried 03:12", or "Nursery crying since 03:12".
    static QString lineText(const Note& note);

private:
    QDateTime now() const;

    Clock& m_clock;
    std::map<Key, Note> m_notes;
};

}  // namespace crivana::ui
