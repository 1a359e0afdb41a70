#pragma once

#include <QLoggingCategory>

// The application library's diagnostics: single debug lines with fixed prefixes, never shown to the user.
Q_DECLARE_LOGGING_CATEGORY(lcCrivana)
