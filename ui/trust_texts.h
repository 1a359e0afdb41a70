#pragma once

// What the screens say of trust between the stations: the code two people compare, why a baby
// station does not show, and the tries of stations that are not paired.

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <string>

namespace crivana::ui {

class TrustTexts {
    Q_DECLARE_TR_FUNCTIONS(crivana::ui::TrustTexts)
public:
    /// "482 913": six digits read as two halves.
    static QString code(const std::string& digits);
    /// Local time, "02:14".
    static QString time(const QDateTime& at);
    static QString checkCode(const std::string& digits);
    static QString waitingForAllow();
    /// Why the baby station refused this parent ("closed", "denied", "removed", "proof").
    static QString refused(const std::string& reason);
    static QString failed();
    static QString notVerified();
    static QString strangerTried(const QString& camera, const QDateTime& at);
};

}  // namespace crivana::ui
