#pragma once

// Every remote candidate a station uses makes it send STUN checks (or open a TCP connection) to
// the address the peer names. So a station uses only addresses a path to that peer could take,
// and only a few dozen of them: a peer cannot make it scan a network or send to a third party.

#include "platform/clock.h"

#include <QHostAddress>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace crivana {

/// The networks this station is on, as far as a remote candidate is concerned.
struct LocalNetworks {
    struct Net {
        QHostAddress address;
        int prefixLength = 0;
    };
    std::vector<Net> nets;

    /// The interfaces that are up, now.
    static LocalNetworks ofThisMachine();
    bool has(QAbstractSocket::NetworkLayerProtocol family) const;
    bool onSameNet(const QHostAddress& address) const;
};

/// Why a candidate is not used; none when it may be. Only component 1 over UDP or TCP (media is
/// bundled with its control packets), never an unspecified, multicast or broadcast address,
/// loopback and link-local only when this station has such an address itself (libnice gathers
/// loopback only where there is nothing else), a family only when the station has it, and names
/// only as the ".local" names browsers use for their own addresses.
std::optional<std::string> candidateRefusal(const std::string& text, const LocalNetworks& local);

/// A connection's allowance of remote candidates: at most `kPerDescription` for each remote
/// description (each ICE generation) and `kEndpointsPerMinute` distinct addresses in any minute,
/// so new offers do not start the count over.
class CandidateAllowance {
public:
    static constexpr int kPerDescription = 24;
    static constexpr int kEndpointsPerMinute = 48;

    /// A new remote description: a new generation of candidates.
    void newDescription() {
        m_inDescription = 0;
        m_refusalTold = false;
    }
    /// True once for each description: the first refusal is logged, the rest are not.
    bool firstRefusal() { return !std::exchange(m_refusalTold, true); }
    /// Why the candidate is not used, or none, and then it is counted.
    std::optional<std::string> admit(const std::string& text, const LocalNetworks& local, Millis now);
    /// A description's candidates line by line: the refused ones left out.
    std::string admitInDescription(const std::string& sdp, const LocalNetworks& local, Millis now,
                                   int* dropped = nullptr);

private:
    int m_inDescription = 0;
    bool m_refusalTold = false;
    std::deque<std::pair<Millis, std::string>> m_recent;  // endpoints first used in the last minute
};

}  // namespace crivana
