/*
 * Keeps the paired stations in a vector and mirrors them as one JSON array in QSettings. load()
 * fills the vector from the store; remember(), seen() and forget() change it first, then save()
 * writes it out whole, then the signals go out. The lookups hand out pointers into the vector, so
 * such a pointer must not be held across load(), remember() or forget().
 */
#include "services/trust/remembered_stations.h"

#include "platform/json.h"
#include "platform/logging.h"

#include <QSettings>

#include <algorithm>

namespace crivana {

namespace {
Json toJson(const RememberedStation& station) {
    Json json{{"key", station.key}, {"name", station.name}};
    if (!station.pin.empty())
        json["pin"] = station.pin;
    json["pairedOn"] = station.pairedOn.toMSecsSinceEpoch();
    json["lastSeen"] = station.lastSeen.toMSecsSinceEpoch();
    return json;
}

// A key is the one thing an entry must have. A missing name or pin becomes empty, and a missing
// time becomes 0, the start of 1970 in UTC.
std::optional<RememberedStation> fromJson(const Json& json) {
    auto key = textMember(json, "key");
    if (!key || key->empty())
        return std::nullopt;
    RememberedStation station;
    station.key = *key;
    station.name = textMember(json, "name").value_or("");
    station.pin = textMember(json, "pin").value_or("");
    station.pairedOn =
        QDateTime::fromMSecsSinceEpoch(lenientInt(member(json, "pairedOn")).value_or(0), Qt::UTC);
    station.lastSeen =
        QDateTime::fromMSecsSinceEpoch(lenientInt(member(json, "lastSeen")).value_or(0), Qt::UTC);
    return station;
}
}  // namespace

RememberedStations::RememberedStations(std::function<QSettings*()> store, const char* storeKey, Clock& clock)
    : m_store(std::move(store)), m_storeKey(storeKey), m_clock(clock) {}

RememberedStations::~RememberedStations() = default;

void RememberedStations::load() {
    m_stations.clear();
    QSettings* store = m_store ? m_store() : nullptr;
    if (!store)
        return;
    const std::string text = store->value(QLatin1String(m_storeKey)).toString().toStdString();
    if (text.empty())
        return;
    // With exceptions off, broken text parses to a discarded value, which is no array, so it takes
    // the same way out as valid JSON of another shape.
    const Json all = Json::parse(text, nullptr, false);
    if (!all.is_array()) {
        logDebug(std::string("Paired stations unreadable (") + m_storeKey +
                 "): kept as they are, none known");
        return;
    }
    for (const auto& entry : all)
        if (auto station = fromJson(entry))
            m_stations.push_back(std::move(*station));
    Q_EMIT changed();
}

const RememberedStation* RememberedStations::byKey(const std::string& key) const {
    auto it = std::find_if(m_stations.begin(), m_stations.end(), [&](const auto& s) { return s.key == key; });
    return it == m_stations.end() ? nullptr : &*it;
}

const RememberedStation* RememberedStations::byPin(const std::string& pin) const {
    auto it = std::find_if(m_stations.begin(), m_stations.end(), [&](const auto& s) { return s.pin == pin; });
    return it == m_stations.end() ? nullptr : &*it;
}

Result<void> RememberedStations::remember(RememberedStation station) {
    if (!station.pairedOn.isValid())
        station.pairedOn = m_clock.now();
    station.lastSeen = m_clock.now();
    // This can remove two entries: one with the same key and one with the same room under another
    // key. With A in room 12 and B in room 34, remembering A in room 34 leaves only the new A. The
    // empty check keeps parents, which have no pin, from displacing each other.
    std::erase_if(m_stations, [&](const RememberedStation& s) {
        return s.key == station.key || (!station.pin.empty() && s.pin == station.pin);
    });
    m_stations.push_back(std::move(station));
    auto saved = save();
    Q_EMIT changed();
    return saved;
}

void RememberedStations::seen(const std::string& key) {
    auto it = std::find_if(m_stations.begin(), m_stations.end(), [&](const auto& s) { return s.key == key; });
    if (it == m_stations.end())
        return;
    it->lastSeen = m_clock.now();
    save();
    Q_EMIT changed();
}

Result<void> RememberedStations::forget(const std::string& key) {
    const auto before = m_stations.size();
    std::erase_if(m_stations, [&](const RememberedStation& s) { return s.key == key; });
    if (m_stations.size() == before)
        return Result<void>{};
    auto saved = save();
    // The entry is already gone from the list here, so byKey(key) gives null in a directly
    // connected slot.
    Q_EMIT forgotten(key);
    Q_EMIT changed();
    return saved;
}

Result<void> RememberedStations::save() {
    QSettings* store = m_store ? m_store() : nullptr;
    if (!store)
        return Result<void>{};
    Json all = Json::array();
    for (const auto& station : m_stations)
        all.push_back(toJson(station));
    store->setValue(QLatin1String(m_storeKey), QString::fromStdString(all.dump()));
    // setValue() may reach no further than QSettings' cache; sync() writes it now, so that
    // status() can tell of a failure.
    store->sync();
    if (store->status() != QSettings::NoError) {
        logDebug(std::string("Paired stations not saved (") + m_storeKey + ")");
        return Error{"Settings could not be saved"};
    }
    return Result<void>{};
}

}  // namespace crivana
