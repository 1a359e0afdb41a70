#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace crivana {

/// Ordered listeners called synchronously, in registration order, on every notification.
template <class... Args>
class Listeners {
public:
    using Id = std::uint64_t;
    using Function = std::function<void(Args...)>;

    Id add(Function listener) {
        m_entries.push_back({++m_lastId, std::move(listener)});
        return m_lastId;
    }

    void remove(Id id) {
        std::erase_if(m_entries, [id](const Entry& entry) { return entry.id == id; });
    }

    void clear() { m_entries.clear(); }
    bool empty() const { return m_entries.empty(); }

    /// Listeners added or removed by a listener take effect from the next notification.
    void notify(Args... args) const {
        const auto snapshot = m_entries;
        for (const Entry& entry : snapshot)
            entry.listener(args...);
    }

private:
    struct Entry {
        Id id;
        Function listener;
    };
    Id m_lastId = 0;
    std::vector<Entry> m_entries;
};

}  // namespace crivana
