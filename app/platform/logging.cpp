#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcCrivana, "crivana")
