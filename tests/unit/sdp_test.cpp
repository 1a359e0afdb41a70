/*
 * Runs the SDP helpers and the ICE-restart check on fixed text, with no server involved. One
 * sample offer feeds both the parsing test and the credential test, so a change to it has to
 * satisfy both. The credential test reads its rewritten text back through the parser and so leans
 * on the rules the first test pins down. The other tests cover input that is empty, malformed or
 * spelled in several ways.
 */
#include "sdp.h"
#include "engine.h"

#include <gtest/gtest.h>

using namespace crivana;
using namespace crivana::engine;

namespace {

// A browser-style offer: session-level credentials overridden per section, msid both ways.
constexpr const char* kOffer =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "a=ice-ufrag:sess\r\na=ice-pwd:sessionpassword0000000000\r\na=fingerprint:sha-256 AA:BB\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\na=mid:0\r\na=sendrecv\r\n"
    "a=msid:stream1 audio1\r\na=rtpmap:111 opus/48000/2\r\na=rtpmap:0 PCMU/8000\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 100 96\r\na=bundle-only\r\na=mid:1\r\na=recvonly\r\n"
    "a=ice-ufrag:vid1\r\na=ice-pwd:videopassword000000000000\r\n"
    "a=rtpmap:100 VP8/90000\r\na=rtpmap:96 H264/90000\r\na=rtpmap:97 vp8/90000\r\n"
    "a=ssrc:42 msid:stream1 video1\r\n"
    "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\n";

TEST(Sdp, ReadsSectionsCodecsStreamsAndCredentials) {
    const auto sections = sdp::parse(kOffer);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].kind, "audio");
    EXPECT_EQ(sections[0].mid, "0");
    // The offer writes "opus", yet the lookup uses "OPUS": codec names have to be found by their
    // upper-case form. at() throws for a missing codec, which fails the test.
    EXPECT_EQ(sections[0].payloadTypes.at("OPUS"), 111);
    EXPECT_EQ(sections[0].streamId, "stream1");
    EXPECT_EQ(sections[0].trackId, "audio1");
    EXPECT_EQ(sections[0].iceUfrag, "sess");  // inherited from the session
    EXPECT_EQ(sections[0].fingerprint, "sha-256 AA:BB");
    EXPECT_FALSE(sections[0].rejected);

    EXPECT_EQ(sections[1].direction, "recvonly");
    EXPECT_EQ(sections[1].payloadTypes.at("VP8"), 100);  // the first of two VP8 entries
    EXPECT_EQ(sections[1].trackId, "video1");            // from a=ssrc ... msid:
    EXPECT_EQ(sections[1].iceUfrag, "vid1");
    EXPECT_FALSE(sections[1].rejected);  // port 0 with bundle-only is bundled, not refused

    // Port 0 without a=bundle-only means refused, unlike the video section. With no direction line
    // either, the section takes the default, sendrecv.
    EXPECT_TRUE(sections[2].rejected);
    EXPECT_EQ(sections[2].direction, "sendrecv");
}

TEST(Sdp, NewCredentialsReplaceEveryOccurrence) {
    const std::string ufrag = sdp::newIceUfrag();
    const std::string pwd = sdp::newIcePwd();
    EXPECT_EQ(ufrag.size(), 16u);
    EXPECT_EQ(pwd.size(), 32u);
    EXPECT_NE(ufrag, sdp::newIceUfrag());
    const std::string rewritten = sdp::withIceCredentials(kOffer, ufrag, pwd);
    for (const auto& section : sdp::parse(rewritten)) {
        EXPECT_EQ(section.iceUfrag, ufrag);
        EXPECT_EQ(section.icePwd, pwd);
    }
    // A session-level ufrag left in place would go unnoticed by the loop if sections carried their
    // own, so the raw text is searched too.
    EXPECT_EQ(rewritten.find("sess\r\n"), std::string::npos);
    EXPECT_NE(rewritten.find("a=rtpmap:111 opus/48000/2\r\n"), std::string::npos);
}

TEST(Sdp, EmptyOrGarbledTextHasNoSections) {
    EXPECT_TRUE(sdp::parse("").empty());
    EXPECT_TRUE(sdp::parse("not sdp at all\nreally").empty());
    // The m= line alone makes a section; the rtpmap without a codec adds no entry and must not
    // throw.
    const auto sections = sdp::parse("m=video\r\na=rtpmap:x\r\na=msid:\r\n");
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections[0].payloadTypes.empty());
}

TEST(IceRestartFlag, AcceptsTheSpellingsOfOfferConstraints) {
    // The flag counts at the top level or inside a "mandatory" object, as a boolean or the string
    // "true". An array that merely names it, or null, means no restart.
    struct Case {
        const char* constraints;
        bool restart;
    };
    for (
        const Case& c : {
            Case{R"({"mandatory": {"OfferToReceiveAudio": true, "IceRestart": true}})", true},
            Case{R"({"mandatory": {"IceRestart": "true"}})", true},
            Case{R"({"iceRestart": true})", true},
            Case{
                R"({"mandatory": {"OfferToReceiveAudio": true}, "optional": [{"DtlsSrtpKeyAgreement": true}]})",
                false},
            Case{R"({"mandatory": {"IceRestart": false}})", false},
            Case{R"({"mandatory": ["IceRestart"]})", false},
            Case{R"(null)", false},
        })
        EXPECT_EQ(wantsIceRestart(Json::parse(c.constraints)), c.restart) << c.constraints;
}

}  // namespace
