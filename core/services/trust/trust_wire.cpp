/*
 * Three text helpers that keep no state: one reads the fingerprint out of an SDP, one lays out the
 * bytes of a proof, and one tidies a name.
 */
#include "services/trust/trust_wire.h"

#include <QString>

namespace crivana::trust {

// No fingerprint line gives an empty string, while nullopt means that two lines disagree. Upper
// case makes "sha-256 ab" and "SHA-256 AB" count as the same.
std::optional<std::string> dtlsFingerprint(const std::string& sdp) {
    std::string found;
    std::size_t at = 0;
    while ((at = sdp.find("a=fingerprint:", at)) != std::string::npos) {
        at += 14;
        const auto end = sdp.find_first_of("\r\n", at);
        std::string value = sdp.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        for (char& c : value)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (!found.empty() && found != value)
            return std::nullopt;
        found = std::move(value);
    }
    return found;
}

std::string proofData(DeviceRole signer, std::string_view otherNonce, std::string_view fingerprint) {
    std::string data = "crivana proof v1\n";
    data += name(signer);
    data += '\n';
    data += otherNonce;
    data += '\n';
    data += fingerprint;
    return data;
}

std::string cleanName(std::string_view name) {
    QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    QString clean;
    // Surrogate halves count as unprintable, so characters outside the basic plane drop out and
    // the cut at 40 cannot split a pair.
    for (const QChar c : text)
        if (c.isPrint() || c == QLatin1Char(' '))
            clean.append(c);
    clean = clean.simplified();
    if (clean.size() > 40)
        clean = clean.left(40).trimmed();
    return clean.toStdString();
}

}  // namespace crivana::trust
