#pragma once

#include <QLoggingCategory>

#include <string>

// The application library's diagnostics: single debug lines with fixed prefixes, never shown to the user.
Q_DECLARE_LOGGING_CATEGORY(lcCrivana)

namespace crivana {
/// One diagnostic line, as it stands.
void logDebug(const std::string& line);
}  // namespace crivana
