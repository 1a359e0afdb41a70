#pragma once

#include "platform/clock.h"
#include "platform/result.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace crivana {

/// A station this one paired with: known by its public key from then on.
struct RememberedStation {
    std::string key;
    std::string name;
    std::string pin;  // a baby station's room; empty for a parent
    QDateTime pairedOn;
    QDateTime lastSeen;
};

/// The stations this one paired with, kept in the preferences store under `storeKey`: a baby station
/// keeps its parents, a parent its baby stations. A removed station is refused from then on.
class RememberedStations : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kParentsKey = "paired_parents_v1";
    static constexpr const char* kBabiesKey = "paired_babies_v1";

    RememberedStations(std::function<QSettings*()> store, const char* storeKey, Clock& clock);
    ~RememberedStations() override;

    /// Reads the store; an entry that cannot be read is left out (and the rest kept).
    void load();
    const std::vector<RememberedStation>& all() const { return m_stations; }
    const RememberedStation* byKey(const std::string& key) const;
    /// A parent's baby station of that room.
    const RememberedStation* byPin(const std::string& pin) const;

    /// Keeps `station`, in place of one with its key (or, for a baby station, its room).
    Result<void> remember(RememberedStation station);
    /// It connected now.
    void seen(const std::string& key);
    Result<void> forget(const std::string& key);

Q_SIGNALS:
    void changed();
    /// Told before `changed()`: links that stand on this key end now.
    void forgotten(const std::string& key);

private:
    Result<void> save();

    std::function<QSettings*()> m_store;
    const char* m_storeKey;
    Clock& m_clock;
    std::vector<RememberedStation> m_stations;
};

}  // namespace crivana
