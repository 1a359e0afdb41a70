/*
 * Writes single diagnostic lines, unquoted, to the program's Qt logging category.
 */
#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcCrivana, "crivana")

namespace crivana {
void logDebug(const std::string& line) {
    qCDebug(lcCrivana).noquote() << QString::fromStdString(line);
}
}  // namespace crivana
