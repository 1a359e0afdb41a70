#pragma once

// Just enough SDP reading and rewriting for the engine: media sections, their codecs and
// stream ids, and the ICE credentials.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace crivana::engine::sdp {

struct MediaSection {
    int index = 0;
    std::string kind;  // "audio", "video", "application"
    std::string mid;
    std::string direction;  // "sendrecv" when absent
    std::string streamId;   // from a=msid or a=ssrc ... msid:
    std::string trackId;
    std::string iceUfrag;  // the section's or the session's
    std::string icePwd;
    std::string fingerprint;
    std::string setup;                        // DTLS role: "actpass", "active" or "passive"
    bool rejected = false;                    // port 0 without bundle-only
    std::map<std::string, int> payloadTypes;  // upper-case encoding name -> first payload type
};

std::vector<MediaSection> parse(const std::string& sdp);

/// Every ice-ufrag and ice-pwd line rewritten to the given credentials.
std::string withIceCredentials(const std::string& sdp, const std::string& ufrag, const std::string& pwd);

/// Every a=setup line rewritten to the given DTLS role.
std::string withDtlsSetup(const std::string& sdp, const std::string& role);

/// A trickled candidate as libnice reads it ("candidate:" and the standard fields only) and the
/// ICE generation it names with "ufrag", if any. None when the text is not a candidate.
struct Candidate {
    std::string text;
    std::string ufrag;
};
std::optional<Candidate> readCandidate(const std::string& text);

/// Random ICE credentials of the lengths browsers use (ufrag 4+, pwd 22+ characters).
std::string newIceUfrag();
std::string newIcePwd();

}  // namespace crivana::engine::sdp
