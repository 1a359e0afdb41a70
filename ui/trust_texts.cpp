/*
 * Composes the translated sentences on pairing and trust from static functions that keep no state,
 * so that codes and times look the same wherever they appear.
 */
#include "ui/trust_texts.h"

namespace crivana::ui {

QString TrustTexts::code(const std::string& digits) {
    QString text = QString::fromStdString(digits);
    // "482913" becomes "482 913"; a code of another length is returned as it came.
    if (text.size() == 6)
        text.insert(3, QLatin1Char(' '));
    return text;
}

QString TrustTexts::time(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("hh:mm"));
}

QString TrustTexts::checkCode(const std::string& digits) {
    return tr("Check that the baby station shows %1").arg(code(digits));
}

QString TrustTexts::waitingForAllow() {
    return tr("Waiting for the baby station to allow this station\u2026");
}

QString TrustTexts::refused(const std::string& reason) {
    if (reason == "denied")
        return tr("The baby station did not allow this station.");
    if (reason == "removed")
        return tr("This station was removed on the baby station.");
    // Any reason other than the two above ends here, an empty or unknown one too.
    return tr(
        "This baby station is not accepting new parents. Press 'Add a parent' on the baby station, "
        "then try again.");
}

QString TrustTexts::failed() {
    return tr("Could not verify the baby station. It may not be yours.");
}

QString TrustTexts::notVerified() {
    return tr("Baby station not verified");
}

QString TrustTexts::strangerTried(const QString& camera, const QDateTime& at) {
    // Both values go in with one arg() call, so a "%2" inside a camera's name is not taken for the
    // time's place.
    return tr("A station that is not paired tried to connect to %1, %2").arg(camera, time(at));
}

}  // namespace crivana::ui
