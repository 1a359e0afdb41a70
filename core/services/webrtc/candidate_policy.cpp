/*
 * Decides which ICE candidates offered by a peer are taken. candidateRefusal() parses one line and
 * tests it against this machine's networks; CandidateAllowance adds limits on their number and
 * filters a whole description line by line through the same admit(). From both checks a returned
 * text is the reason for a refusal, and no value means accepted. Addresses on both sides are
 * brought to one form by plain() before they are compared.
 */
#include "services/webrtc/candidate_policy.h"

#include <QNetworkInterface>

#include <algorithm>
#include <sstream>

namespace crivana {

namespace {
constexpr Millis kMinute{60'000};

struct Fields {
    int component = 0;
    std::string transport;
    std::string address;
    int port = -1;
};

std::optional<Fields> fieldsOf(const std::string& text) {
    std::string_view body(text);
    if (body.rfind("a=", 0) == 0)
        body.remove_prefix(2);
    if (body.rfind("candidate:", 0) != 0)
        return std::nullopt;
    std::istringstream in{std::string(body.substr(10))};
    std::string foundation, component, transport, priority, address, port, typ;
    if (!(in >> foundation >> component >> transport >> priority >> address >> port >> typ) || typ != "typ")
        return std::nullopt;
    Fields fields;
    try {
        std::size_t used = 0;
        fields.component = std::stoi(component, &used);
        // stoi stops at the first character that is no digit: "50x" gives 50 with 2 of 3
        // characters used, and is refused. No digits at all, or a number too large, throws.
        if (used != component.size())
            return std::nullopt;
        fields.port = std::stoi(port, &used);
        if (used != port.size())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::transform(transport.begin(), transport.end(), transport.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    fields.transport = transport;
    fields.address = address;
    return fields;
}

bool isMdnsName(const std::string& name) {
    constexpr std::string_view suffix = ".local";
    // "cam-1.local" passes; ".local" alone has no name before the suffix and fails.
    if (name.size() <= suffix.size() || name.size() > 255 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

QHostAddress plain(QHostAddress address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

bool isLinkLocal(const QHostAddress& address) {
    return address.isLinkLocal();
}

bool isBroadcast(const QHostAddress& address, const LocalNetworks& local) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (address.isBroadcast())
        return true;
    // A network's own broadcast address reaches every machine on it.
    for (const auto& net : local.nets) {
        // Networks with a prefix of 31 or 32 have no broadcast address of their own, and a prefix
        // of 0 or less would shift by 32 or more.
        if (net.address.protocol() != QAbstractSocket::IPv4Protocol || net.prefixLength <= 0 ||
            net.prefixLength >= 31)
            continue;
        const quint32 mask = net.prefixLength >= 32 ? ~0u : ~0u << (32 - net.prefixLength);
        if (address.toIPv4Address() == ((net.address.toIPv4Address() & mask) | ~mask))
            return true;
    }
    return false;
}
}  // namespace

LocalNetworks LocalNetworks::ofThisMachine() {
    LocalNetworks local;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            local.nets.push_back({plain(entry.ip()), entry.prefixLength()});
    }
    return local;
}

bool LocalNetworks::has(QAbstractSocket::NetworkLayerProtocol family) const {
    return std::any_of(nets.begin(), nets.end(), [&](const Net& net) {
        // Loopback and link-local do not count: a machine whose only IPv6 address is fe80::1 has
        // no IPv6 here.
        return net.address.protocol() == family && !net.address.isLoopback() && !isLinkLocal(net.address);
    });
}

bool LocalNetworks::onSameNet(const QHostAddress& address) const {
    return std::any_of(nets.begin(), nets.end(),
                       [&](const Net& net) { return address.isInSubnet(net.address, net.prefixLength); });
}

std::optional<std::string> candidateRefusal(const std::string& text, const LocalNetworks& local) {
    const auto fields = fieldsOf(text);
    if (!fields)
        return "not a candidate";
    if (fields->component != 1)
        return "component " + std::to_string(fields->component) + " is not used";
    if (fields->transport != "udp" && fields->transport != "tcp")
        return "transport " + fields->transport + " is not used";
    if (fields->port < 0 || fields->port > 65535 || (fields->port == 0 && fields->transport == "udp"))
        return "port " + std::to_string(fields->port);
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(fields->address))) {
        // A name is accepted without the tests below, as there is no address yet to test.
        if (isMdnsName(fields->address))
            return std::nullopt;
        return "a name that is not an address of the peer's own network";
    }
    address = plain(address);
    if (address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return "an unspecified address";
    if (address.isMulticast())
        return "a multicast address";
    if (isBroadcast(address, local))
        return "a broadcast address";
    const bool loopback = address.isLoopback();
    // These two kinds are settled here either way, because has() leaves both out and could refuse
    // them below.
    if (loopback || isLinkLocal(address)) {
        // Loopback counts only where it is all this station has: that is when libnice uses it.
        const bool ours = loopback ? !local.has(QAbstractSocket::IPv4Protocol) &&
                                         !local.has(QAbstractSocket::IPv6Protocol) && local.onSameNet(address)
                                   : local.onSameNet(address);
        if (!ours)
            return loopback ? "a loopback address" : "a link-local address";
        return std::nullopt;
    }
    if (!local.has(address.protocol()))
        return address.protocol() == QAbstractSocket::IPv6Protocol ? "IPv6, which this station does not have"
                                                                   : "IPv4, which this station does not have";
    return std::nullopt;
}

std::optional<std::string> CandidateAllowance::admit(const std::string& text, const LocalNetworks& local,
                                                     Millis now) {
    // Refused candidates use up neither limit: both counts grow only further down.
    if (auto refused = candidateRefusal(text, local))
        return refused;
    if (m_inDescription >= kPerDescription)
        return "more than " + std::to_string(kPerDescription) + " candidates for one description";
    // Entries are added in order of time, so the oldest is in front; one exactly 60 s old is let
    // go.
    while (!m_recent.empty() && now - m_recent.front().first >= kMinute)
        m_recent.pop_front();
    // Used without a check, since candidateRefusal() has just parsed the same text.
    const auto fields = fieldsOf(text);
    const std::string endpoint =
        fields->transport + " " + fields->address + " " + std::to_string(fields->port);
    const bool known = std::any_of(m_recent.begin(), m_recent.end(),
                                   [&](const auto& recent) { return recent.second == endpoint; });
    // An address seen within the minute takes no new place and keeps its first time, yet still
    // counts for the description.
    if (!known) {
        if (int(m_recent.size()) >= kEndpointsPerMinute)
            return "more than " + std::to_string(kEndpointsPerMinute) + " addresses in a minute";
        m_recent.emplace_back(now, endpoint);
    }
    ++m_inDescription;
    return std::nullopt;
}

std::string CandidateAllowance::admitInDescription(const std::string& sdp, const LocalNetworks& local,
                                                   Millis now, int* dropped) {
    if (sdp.find("a=candidate:") == std::string::npos)
        return sdp;
    std::string kept;
    kept.reserve(sdp.size());
    int refused = 0;
    std::size_t at = 0;
    while (at < sdp.size()) {
        std::size_t end = sdp.find('\n', at);
        // The newline stays part of the line, so what is kept is copied exactly; a last line
        // without one ends with the text.
        end = end == std::string::npos ? sdp.size() : end + 1;
        const std::string_view line(sdp.data() + at, end - at);
        if (line.rfind("a=candidate:", 0) == 0) {
            std::string text(line);
            // Line endings are cut from the copy that is tested; kept lines still carry theirs.
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            // A reason means refused, and the line is left out while the rest keeps its order.
            if (admit(text, local, now)) {
                ++refused;
                at = end;
                continue;
            }
        }
        kept.append(line);
        at = end;
    }
    if (dropped)
        *dropped = refused;
    return kept;
}

}  // namespace crivana
