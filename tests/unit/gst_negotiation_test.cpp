// The description state of a connection: ICE restarts either way, the DTLS role across
// re-offers, and candidates of a generation that is not there yet.

#include "gst/gst_negotiation.h"

#include <gtest/gtest.h>

using namespace crivana;
using namespace crivana::engine;
using crivana::engine::gst::Negotiation;

namespace {

std::string description(const std::string& ufrag, const std::string& setup = "actpass",
                        const std::string& fingerprint = "sha-256 AA:BB") {
    return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE v0 a1\r\n"
           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:v0\r\na=ice-ufrag:" +
           ufrag + "\r\na=ice-pwd:password0000000000000000\r\na=fingerprint:" + fingerprint +
           "\r\na=setup:" + setup +
           "\r\na=msid:stream-b track-v\r\na=rtpmap:96 VP8/90000\r\n"
           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a1\r\na=ice-ufrag:" +
           ufrag + "\r\na=ice-pwd:password0000000000000000\r\na=setup:" + setup +
           "\r\na=rtpmap:111 OPUS/48000/2\r\n";
}

// Reads the first section only, which is enough because description() gives both the same ufrag;
// text without sections yields an empty string.
std::string ufragOf(const std::string& sdp) {
    const auto sections = sdp::parse(sdp);
    return sections.empty() ? "" : sections[0].iceUfrag;
}

std::string setupOf(const std::string& sdp) {
    const auto sections = sdp::parse(sdp);
    return sections.empty() ? "" : sections[0].setup;
}

// Has no ufrag extension, so it names no generation until one is appended.
constexpr const char* kHost = "candidate:1 1 UDP 2015363327 10.0.0.1 4000 typ host";

}  // namespace

TEST(Negotiation, OffererRestartAnnouncesItsCandidatesAgainUnderTheNewGeneration) {
    Negotiation n;
    // The first offer has no earlier credentials to differ from, so it does not count as a
    // restart.
    ASSERT_FALSE(n.restartsIceAsOfferer("offer", sdp::parse(description("old1"))));
    EXPECT_TRUE(n.localSet("offer", sdp::parse(description("old1"))).empty());
    // The index 0 is resolved against the local description just set: it supplies both the mid v0
    // and the ufrag that is appended to the text.
    const IceCandidate first = n.gathered(0, kHost);
    EXPECT_EQ(first.candidate, std::string(kHost) + " ufrag old1");
    EXPECT_EQ(first.sdpMid, "v0");
    // A remote description is applied in two steps: it is proposed first, and takes hold once
    // remoteSet confirms it.
    n.remoteProposed("answer", sdp::parse(description("peer", "active")));
    n.remoteSet("answer");

    // A re-offer with the same credentials restarts nothing; one asked to restart gets new ones.
    EXPECT_EQ(ufragOf(n.completeDescription(description("old1"), true, false)), "old1");
    // The second argument is true for an offer and false for an answer; the third asks for a
    // restart. The result has to be passed to localSet afterwards, as here.
    const std::string restart = n.completeDescription(description("old1"), true, true);
    ASSERT_NE(ufragOf(restart), "old1");
    EXPECT_TRUE(n.restartsIceAsOfferer("offer", sdp::parse(restart)));
    const auto again = n.localSet("offer", sdp::parse(restart));
    // The candidate gathered under old1 comes back from localSet relabelled with the new ufrag,
    // since the peer would otherwise tie it to the old generation.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].candidate, std::string(kHost) + " ufrag " + ufragOf(restart));
    EXPECT_EQ(n.signalingState(), "have-local-offer");
}

TEST(Negotiation, AnswererFollowsARestartingPeerAndKeepsItsDtlsRole) {
    Negotiation n;
    auto change = n.remoteProposed("offer", sdp::parse(description("peer1")));
    EXPECT_FALSE(change.restartsIce);
    n.remoteSet("offer");
    EXPECT_EQ(n.remoteOffer().size(), 2u);
    // The msid line reads "stream-b track-v", stream first, while the pair returned here has the
    // track first.
    EXPECT_EQ(n.remoteTrack(0), std::make_pair(std::string("track-v"), std::string("stream-b")));
    const std::string answer = n.completeDescription(description("mine", "active"), false, false);
    EXPECT_EQ(ufragOf(answer), "mine");
    n.localSet("answer", sdp::parse(answer));
    // Setting the local answer ends the exchange, so no remote offer is pending any more.
    EXPECT_TRUE(n.remoteOffer().empty());

    // The peer restarts (new credentials) and, as a browser may, offers actpass again.
    change = n.remoteProposed("offer", sdp::parse(description("peer2")));
    EXPECT_TRUE(change.restartsIce);
    // Both offers carry the default fingerprint, so new ICE credentials alone do not count as a
    // new certificate.
    EXPECT_FALSE(change.certificateChanged);
    n.remoteSet("offer");
    // The input imitates webrtcbin reusing its old ufrag and picking the other role; both have to
    // be corrected in the completed answer.
    const std::string second = n.completeDescription(description("mine", "passive"), false, false);
    EXPECT_NE(ufragOf(second), "mine");
    EXPECT_EQ(setupOf(second), "active");  // the role of the running session, not webrtcbin's pick
    n.localSet("answer", sdp::parse(second));
    // The next answer without a restart keeps webrtcbin's credentials.
    n.remoteProposed("offer", sdp::parse(description("peer2")));
    // The ufrag peer2 is already in force, so proposing it again restarts nothing.
    n.remoteSet("offer");
    EXPECT_EQ(ufragOf(n.completeDescription(description("mine"), false, false)), "mine");
}

TEST(Negotiation, OffererTakesTheRoleOppositeTheAnswer) {
    Negotiation n;
    n.localSet("offer", sdp::parse(description("mine")));
    // The peer answers as active, which leaves this side passive for the DTLS session.
    n.remoteProposed("answer", sdp::parse(description("peer", "active")));
    n.remoteSet("answer");
    // The peer re-offers later; our answer must stay passive.
    n.remoteProposed("offer", sdp::parse(description("peer", "actpass")));
    n.remoteSet("offer");
    // The input says active, and the completed answer must turn it into passive, because the
    // running session has already fixed the roles.
    EXPECT_EQ(setupOf(n.completeDescription(description("mine", "active"), false, false)), "passive");
}

TEST(Negotiation, RejectedRemoteDescriptionLeavesTheOldOneInForce) {
    Negotiation n;
    n.remoteProposed("offer", sdp::parse(description("peer1")));
    n.remoteSet("offer");
    n.localSet("answer", sdp::parse(description("mine", "active")));
    // Both the ufrag and the fingerprint differ from the accepted offer, so this proposal would be
    // a restart with a new certificate if it were accepted.
    const auto change =
        n.remoteProposed("offer", sdp::parse(description("peer2", "actpass", "sha-256 CC:DD")));
    EXPECT_TRUE(change.certificateChanged);
    n.remoteRejected();
    // Neither the restart nor the new generation took hold.
    EXPECT_EQ(ufragOf(n.completeDescription(description("mine"), false, false)), "mine");
    // A candidate for peer1 can still be used at once; had peer2 taken hold, peer1 would no longer
    // be the current generation.
    auto placed = n.placeRemoteCandidate({std::string(kHost) + " ufrag peer1", std::nullopt, 1});
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->now);
}

TEST(Negotiation, PlacesRemoteCandidatesByGeneration) {
    Negotiation n;
    EXPECT_FALSE(n.placeRemoteCandidate({kHost, std::string("v0"), std::nullopt}));  // no description yet
    n.remoteProposed("offer", sdp::parse(description("peer1")));
    n.remoteSet("offer");

    // `ok` says whether the candidate is accepted at all, `now` whether it can be used at once or
    // is held for a later description. `mline` is the section it belongs to, whether it was named
    // by mid or by index.
    struct Case {
        const char* what;
        IceCandidate candidate;
        bool ok, now;
        unsigned mline;
    };
    const Case cases[] = {
        {"by m-line", {kHost, std::nullopt, 1}, true, true, 1},
        {"by mid", {kHost, std::string("a1"), std::nullopt}, true, true, 1},
        {"this generation", {std::string(kHost) + " ufrag peer1", std::nullopt, 0}, true, true, 0},
        {"a later generation", {std::string(kHost) + " ufrag peer2", std::nullopt, 0}, true, false, 0},
        {"an unknown mid", {kHost, std::string("x9"), std::nullopt}, false, false, 0},
        {"an m-line past the end", {kHost, std::nullopt, 2}, false, false, 0},
        {"not a candidate", {std::string("hello"), std::nullopt, 0}, false, false, 0},
    };
    // The cases share one Negotiation, so the peer2 candidate held in this loop is still waiting
    // when the loop ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto placed = n.placeRemoteCandidate(c.candidate);
        ASSERT_EQ(bool(placed), c.ok);
        if (placed) {
            EXPECT_EQ(placed->now, c.now);
            EXPECT_EQ(placed->mline, c.mline);
            EXPECT_EQ(placed->text.find(" ufrag "), std::string::npos);  // libnice reads the standard fields
        }
    }
    // The held one is due with its own generation's offer.
    n.remoteProposed("offer", sdp::parse(description("peer2")));
    const auto due = n.remoteSet("offer");
    // Of the seven cases only the peer2 one was held, so exactly one candidate falls due, with its
    // ufrag extension removed.
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].second, kHost);
}
