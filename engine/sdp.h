#pragma once

// Just enough SDP reading and rewriting for the engine: media sections, their codecs and
// stream ids, and the ICE credentials.

#include <map>
#include <string>
#include <vector>

namespace crivana::engine::sdp {

struct MediaSection {
    int index = 0;
    std::string kind;       // "audio", "video", "application"
    std::string mid;
    std::string direction;  // "sendrecv" when absent
    std::string streamId;   // from a=msid or a=ssrc ... msid:
    std::string trackId;
    std::string iceUfrag;   // the section's or the session's
    std::string icePwd;
    std::string fingerprint;
    bool rejected = false;  // port 0 without bundle-only
    std::map<std::string, int> payloadTypes;  // upper-case encoding name -> first payload type
};

std::vector<MediaSection> parse(const std::string& sdp);

/// Every ice-ufrag and ice-pwd line rewritten to the given credentials.
std::string withIceCredentials(const std::string& sdp, const std::string& ufrag, const std::string& pwd);

/// Random ICE credentials of the lengths browsers use (ufrag 4+, pwd 22+ characters).
std::string newIceUfrag();
std::string newIcePwd();

}  // namespace crivana::engine::sdp
