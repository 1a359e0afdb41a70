#include "platform/secure_random.h"

#include <QRandomGenerator>

namespace crivana {

std::string secureRandomDigits(int length, int base) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Rejection sampling: values past the largest multiple of `base` would favour the low digits.
    const quint32 limit = 0xFFFFFFFFu - (0xFFFFFFFFu % quint32(base) + 1) % quint32(base);
    std::string result;
    result.reserve(std::size_t(length));
    while (int(result.size()) < length) {
        const quint32 r = QRandomGenerator::system()->generate();
        if (r > limit)
            continue;
        result.push_back(kDigits[r % quint32(base)]);
    }
    return result;
}

}  // namespace crivana
