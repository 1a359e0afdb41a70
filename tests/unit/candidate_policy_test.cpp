// Which of a peer's candidates a station checks, and how many.

#include "services/webrtc/candidate_policy.h"

#include <gtest/gtest.h>

using namespace crivana;

namespace {

LocalNetworks homeStation() {
    return LocalNetworks{{{QHostAddress("127.0.0.1"), 8},
                          {QHostAddress("::1"), 128},
                          {QHostAddress("192.168.1.20"), 24},
                          {QHostAddress("fe80::1"), 64}}};
}

LocalNetworks loopbackOnly() {
    return LocalNetworks{{{QHostAddress("127.0.0.1"), 8}}};
}

// Builds a well-formed component 1 UDP host candidate, so a case built with it turns on the
// address or port alone. The port is an int so that a case can pass 70000, beyond the 16-bit
// range.
std::string udp(const std::string& address, int port = 50000) {
    return "candidate:1 1 udp 2122252543 " + address + " " + std::to_string(port) + " typ host";
}

TEST(CandidatePolicy, OnlyAddressesAPathToThePeerCouldTake) {
    struct Case {
        std::string candidate;
        LocalNetworks local;
        bool used;
    };
    const std::vector<Case> cases = {
        {udp("192.168.1.7"), homeStation(), true},
        {udp("203.0.113.9"), homeStation(), true},
        {"a=candidate:1 1 UDP 1 198.51.100.4 3478 typ srflx raddr 0.0.0.0 rport 0", homeStation(), true},
        {"candidate:2 1 TCP 1518280447 192.168.1.7 9 typ host tcptype active", homeStation(), true},
        {udp("4d3c8a2e-91f0-4b7e-8f0e-7a3c2b1d0e9f.local"), homeStation(), true},
        {udp("::ffff:192.168.1.7"), homeStation(), true},
        // Loopback: only on a station that has nothing else, as libnice does.
        {udp("127.0.0.1"), homeStation(), false},
        {udp("::ffff:127.0.0.1"), homeStation(), false},
        {udp("127.0.0.1"), loopbackOnly(), true},
        {udp("::1"), homeStation(), false},
        // Link-local only on the station's own link.
        {udp("fe80::2"), homeStation(), true},
        {udp("169.254.10.10"), homeStation(), false},
        // Never: nobody's address, everybody's, or a name to look up.
        {udp("0.0.0.0"), homeStation(), false},
        {udp("::"), homeStation(), false},
        {udp("224.0.0.251"), homeStation(), false},
        {udp("ff02::1"), homeStation(), false},
        {udp("255.255.255.255"), homeStation(), false},
        {udp("192.168.1.255"), homeStation(), false},
        {udp("attacker.example.com"), homeStation(), false},
        {udp("2001:db8::5"), LocalNetworks{{{QHostAddress("192.168.1.20"), 24}}}, false},
        {udp("192.168.1.7", 0), homeStation(), false},
        {udp("192.168.1.7", 70000), homeStation(), false},
        // Only what bundled media uses.
        {"candidate:1 2 udp 2122252543 192.168.1.7 50001 typ host", homeStation(), false},
        {"candidate:1 1 sctp 2122252543 192.168.1.7 50001 typ host", homeStation(), false},
        {"candidate:1", homeStation(), false},
        {"candidate:1 x udp 1 192.168.1.7 5000 typ host", homeStation(), false},
        {"hello", homeStation(), false},
    };
    for (const auto& c : cases) {
        // The result is an optional reason: empty means the candidate is used, otherwise it holds
        // the text printed when a case fails.
        const auto refused = candidateRefusal(c.candidate, c.local);
        EXPECT_EQ(!refused, c.used) << c.candidate << ": " << refused.value_or("used");
    }
}

TEST(CandidatePolicy, AFewDozenPerDescriptionAndPerMinuteWhateverTheOffers) {
    CandidateAllowance allowance;
    const auto local = homeStation();
    auto nth = [](int n) {
        return udp("10.1." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1));
    };
    int used = 0, next = 0;
    // admit() also returns a refusal, so its negation adds one per admitted candidate. next
    // advances on refusals too, which keeps every later address new.
    for (int i = 0; i < 100; ++i)
        used += !allowance.admit(nth(next++), local, Millis(0));
    EXPECT_EQ(used, CandidateAllowance::kPerDescription);
    // New descriptions within the minute do not start the count of addresses over.
    used = 0;
    // Ten descriptions at 0 to 9 seconds offer 300 new addresses. The ones admitted before the
    // loop still count, so only the rest of the minute's allowance can be used.
    for (int offer = 0; offer < 10; ++offer) {
        allowance.newDescription();
        for (int i = 0; i < 30; ++i)
            used += !allowance.admit(nth(next++), local, Millis(1000 * offer));
    }
    EXPECT_EQ(used + CandidateAllowance::kPerDescription, CandidateAllowance::kEndpointsPerMinute);
    // The same addresses again in a new generation (an ICE restart) cost nothing new.
    allowance.newDescription();
    // The minute's allowance is spent by now, so this passes only because nth(0) was already
    // admitted at time 0 and is not counted again.
    EXPECT_FALSE(allowance.admit(nth(0), local, Millis(20'000)));
    // A minute later there is room again.
    allowance.newDescription();
    EXPECT_FALSE(allowance.admit(nth(next++), local, Millis(61'000)));
}

TEST(CandidatePolicy, ADescriptionKeepsOnlyTheCandidatesInTheAllowance) {
    CandidateAllowance allowance;
    std::string sdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n";
    for (int i = 0; i < 40; ++i)
        sdp += "a=" + udp("192.168.1." + std::to_string(i + 1)) + "\r\n";
    sdp += "a=" + udp("127.0.0.1") + "\r\na=end-of-candidates\r\n";
    int dropped = 0;
    const std::string kept = allowance.admitInDescription(sdp, homeStation(), Millis(0), &dropped);
    // 41 is the 40 host candidates plus the loopback one, and exactly kPerDescription of them
    // survive.
    EXPECT_EQ(dropped, 41 - CandidateAllowance::kPerDescription);
    // The first candidate offered is kept whole, line ending included.
    EXPECT_NE(kept.find("a=" + udp("192.168.1.1") + "\r\n"), std::string::npos);
    EXPECT_EQ(kept.find("127.0.0.1"), std::string::npos);
    EXPECT_NE(kept.find("m=video 9"), std::string::npos);
    // This line follows the dropped candidates, so its presence shows that filtering goes on to
    // the end of the description and removes only candidate lines.
    EXPECT_NE(kept.find("a=end-of-candidates\r\n"), std::string::npos);
}

}  // namespace
