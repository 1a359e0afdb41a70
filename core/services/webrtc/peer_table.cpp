/*
 * Keeps a session's links in the order they were made and lets overlapping requests for one peer
 * share a single connection attempt. `ensure` records the attempt in `m_creating`; later callers
 * wait on it and then look the link up again. `remove` hands a link to the caller without closing
 * its connection, and the baby station chosen by `resolveBabyPeerId` is remembered.
 */
#include "services/webrtc/peer_table.h"

#include "platform/completion.h"

#include <algorithm>

namespace crivana {

PeerTable::PeerTable() = default;
PeerTable::~PeerTable() = default;

PeerTable::Link PeerTable::find(const std::string& peerId) const {
    for (const auto& link : m_links)
        if (link->peerId == peerId)
            return link;
    return nullptr;
}

int PeerTable::connected() const {
    return int(
        std::count_if(m_links.begin(), m_links.end(), [](const auto& link) { return link->connected; }));
}

QCoro::Task<Result<PeerTable::Link>> PeerTable::ensure(std::string peerId, Connect connect,
                                                       std::function<void(const Link&)> made) {
    if (auto existing = find(peerId); existing && existing->pc)
        co_return existing;
    if (auto pending = m_creating.find(peerId); pending != m_creating.end()) {
        // Copied, for the map entry is erased while this caller still waits on it.
        auto creation = pending->second;
        co_await creation->wait();
        if (auto existing = find(peerId); existing && existing->pc)
            co_return existing;
        co_return Error{"the connection to " + peerId + " could not be made"};
    }
    auto creation = std::make_shared<Completion>();
    m_creating[peerId] = creation;
    auto pc = co_await connect();
    // Erased on failure too, so that a later call tries anew instead of waiting on a finished
    // attempt.
    m_creating.erase(peerId);
    if (!pc) {
        creation->finish();
        co_return pc.error();
    }
    auto link = std::make_shared<PeerLink>();
    link->peerId = peerId;
    link->pc = *pc;
    m_links.push_back(link);
    // Before `finish`, so that waiting callers get a link `made` has already seen.
    made(link);
    creation->finish();
    co_return link;
}

PeerTable::Link PeerTable::remove(const std::string& peerId) {
    auto it = std::find_if(m_links.begin(), m_links.end(),
                           [&](const auto& link) { return link->peerId == peerId; });
    if (it == m_links.end())
        return nullptr;
    Link link = *it;
    m_links.erase(it);
    return link;
}

std::optional<std::string> PeerTable::resolveBabyPeerId() {
    if (m_babyPeerId)
        return m_babyPeerId;
    for (const auto& link : m_links)
        if (link->connected) {
            m_babyPeerId = link->peerId;
            return m_babyPeerId;
        }
    // A first link picked here stays the choice even if another comes up later, until
    // `setBabyPeerId` changes it.
    if (!m_links.empty())
        m_babyPeerId = m_links.front()->peerId;
    return m_babyPeerId;
}

}  // namespace crivana
