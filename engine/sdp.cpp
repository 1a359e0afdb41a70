/*
 * Reads SDP line by line into media sections, rewrites ICE credentials and DTLS roles, reduces
 * trickled candidates to their standard fields and makes new credentials. parse and the two
 * rewriters share the same line splitter, which drops line endings; the rewriters put CRLF back
 * after each line, so their output has uniform endings whatever came in.
 */
#include "sdp.h"

#include "platform/secure_random.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace crivana::engine::sdp {

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The caller must have checked the prefix first: substr throws when the text is shorter than it.
std::string after(const std::string& text, std::string_view prefix) {
    return text.substr(prefix.size());
}

// toupper is undefined for negative values, so the characters pass through unsigned char.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// ice-char allows letters and digits; 36 symbols keep 16 characters above 80 bits.
std::string credentialText(int length) {
    return secureRandomDigits(length, 36);
}

}  // namespace

std::vector<MediaSection> parse(const std::string& text) {
    std::vector<MediaSection> sections;
    std::string sessionUfrag, sessionPwd, sessionFingerprint;
    bool bundleOnly = false;
    int port = 0;
    // Completes the last section once all its lines are read, filling gaps from the session's
    // values. It runs at the next "m=" line and at the end of the text, and must run before port
    // and bundleOnly are overwritten, since they still describe that section.
    auto finish = [&] {
        if (sections.empty())
            return;
        auto& section = sections.back();
        // A bundle-only section is offered with port 0 but is still wanted; port 0 without that
        // line means it is refused.
        section.rejected = port == 0 && !bundleOnly;
        if (section.iceUfrag.empty())
            section.iceUfrag = sessionUfrag;
        if (section.icePwd.empty())
            section.icePwd = sessionPwd;
        if (section.fingerprint.empty())
            section.fingerprint = sessionFingerprint;
        if (section.direction.empty())
            section.direction = "sendrecv";
    };
    for (const std::string& line : lines(text)) {
        // Looked up again for every line, because push_back may move the sections. While it is
        // null, credentials and fingerprints go to the session.
        MediaSection* section = sections.empty() ? nullptr : &sections.back();
        if (startsWith(line, "m=")) {
            finish();
            MediaSection next;
            next.index = static_cast<int>(sections.size());
            std::istringstream fields(after(line, "m="));
            fields >> next.kind >> port;
            bundleOnly = false;
            sections.push_back(next);
        } else if (startsWith(line, "a=ice-ufrag:")) {
            (section ? section->iceUfrag : sessionUfrag) = after(line, "a=ice-ufrag:");
        } else if (startsWith(line, "a=ice-pwd:")) {
            (section ? section->icePwd : sessionPwd) = after(line, "a=ice-pwd:");
        } else if (startsWith(line, "a=fingerprint:")) {
            (section ? section->fingerprint : sessionFingerprint) = after(line, "a=fingerprint:");
        } else if (!section) {
            // Other lines ahead of the first section are ignored.
            continue;
        } else if (startsWith(line, "a=setup:")) {
            section->setup = after(line, "a=setup:");
        } else if (startsWith(line, "a=mid:")) {
            section->mid = after(line, "a=mid:");
        } else if (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" ||
                   line == "a=inactive") {
            section->direction = after(line, "a=");
        } else if (line == "a=bundle-only") {
            bundleOnly = true;
        } else if (startsWith(line, "a=msid:")) {
            std::istringstream fields(after(line, "a=msid:"));
            fields >> section->streamId >> section->trackId;
        } else if (startsWith(line, "a=ssrc:") && line.find(" msid:") != std::string::npos &&
                   section->streamId.empty()) {
            // The older form of the same ids, read only while the section has no stream id, so the
            // first such line wins. The 6 skips " msid:".
            std::istringstream fields(line.substr(line.find(" msid:") + 6));
            fields >> section->streamId >> section->trackId;
        } else if (startsWith(line, "a=rtpmap:")) {
            std::istringstream fields(after(line, "a=rtpmap:"));
            int pt = -1;
            std::string encoding;
            fields >> pt >> encoding;
            // "opus/48000/2" becomes "OPUS".
            const std::string codec = upper(encoding.substr(0, encoding.find('/')));
            // emplace keeps an existing entry: with H264 at 96 and again at 97, the map holds 96.
            if (pt >= 0 && !codec.empty())
                section->payloadTypes.emplace(codec, pt);
        }
    }
    finish();
    return sections;
}

std::string withIceCredentials(const std::string& text, const std::string& ufrag, const std::string& pwd) {
    std::string out;
    // Matches session and section lines alike, so all sections end up with the same credentials.
    // Lines are replaced but never added: a text without them gets none.
    for (const std::string& line : lines(text)) {
        if (startsWith(line, "a=ice-ufrag:"))
            out += "a=ice-ufrag:" + ufrag;
        else if (startsWith(line, "a=ice-pwd:"))
            out += "a=ice-pwd:" + pwd;
        else
            out += line;
        out += "\r\n";
    }
    return out;
}

std::string withDtlsSetup(const std::string& text, const std::string& role) {
    std::string out;
    for (const std::string& line : lines(text)) {
        out += startsWith(line, "a=setup:") ? "a=setup:" + role : line;
        out += "\r\n";
    }
    return out;
}

std::optional<Candidate> readCandidate(const std::string& input) {
    std::string text = input;
    // Accepts the attribute form "a=candidate:..." as well as the bare one.
    if (startsWith(text, "a="))
        text.erase(0, 2);
    if (!startsWith(text, "candidate:"))
        return std::nullopt;
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;)
        tokens.push_back(token);
    // foundation component transport priority address port "typ" type
    if (tokens.size() < 8 || tokens[6] != "typ")
        return std::nullopt;
    Candidate candidate;
    std::string out = tokens[0];
    for (std::size_t i = 1; i < 8; ++i)
        out += " " + tokens[i];
    // What follows the type comes in pairs of name and value; a last name without a value is left
    // out.
    for (std::size_t i = 8; i + 1 < tokens.size(); i += 2) {
        const std::string& key = tokens[i];
        // Other pairs, such as "generation 0", are dropped. ufrag is kept apart from the text, so
        // the caller can tell which ICE generation the candidate belongs to.
        if (key == "raddr" || key == "rport" || key == "tcptype")
            out += " " + key + " " + tokens[i + 1];
        else if (key == "ufrag")
            candidate.ufrag = tokens[i + 1];
    }
    candidate.text = out;
    return candidate;
}

std::string newIceUfrag() {
    return credentialText(16);
}
std::string newIcePwd() {
    return credentialText(32);
}

}  // namespace crivana::engine::sdp
