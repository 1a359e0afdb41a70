/*
 * Chooses the language, installs the Slovak translators for the lifetime of a Localization object,
 * and gives cameras their names for display.
 */
#include "ui/localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace crivana::ui {

QString resolveLanguage(const std::optional<QLocale>& system) {
    if (!system)
        return QStringLiteral("en");
    return system->language() == QLocale::Slovak ? QStringLiteral("sk") : QStringLiteral("en");
}

Localization::Localization(const QString& language) : m_language(language) {
    if (language != QLatin1String("sk"))
        return;
    m_texts = std::make_unique<QTranslator>();
    // QCoreApplication does not take ownership of a translator, so this object must live as long
    // as its texts are wanted. When a load fails, the texts it would have given stay in English.
    if (m_texts->load(QStringLiteral(":/i18n/crivana_sk.qm")))
        QCoreApplication::installTranslator(m_texts.get());
    m_qt = std::make_unique<QTranslator>();
    if (m_qt->load(QStringLiteral("qtbase_sk"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_qt.get());
}

Localization::~Localization() {
    // Removing a translator that was never installed does nothing, so a failed load needs no test
    // here.
    if (m_texts)
        QCoreApplication::removeTranslator(m_texts.get());
    if (m_qt)
        QCoreApplication::removeTranslator(m_qt.get());
}

QString defaultCameraName(int n) {
    return QCoreApplication::translate("Crivana", "Camera %1").arg(n);
}

QString cameraName(const SessionProvider& session, const SessionProvider::ControllerPtr& camera) {
    return QString::fromStdString(
        session.cameraLabel(camera, [](int n) { return defaultCameraName(n).toStdString(); }));
}

}  // namespace crivana::ui
