#pragma once

// The program's language: English or Slovak, chosen by the system's language alone.

#include "providers/session_provider.h"

#include <QLocale>
#include <QString>

#include <memory>
#include <optional>

class QCoreApplication;
class QTranslator;

namespace crivana::ui {

/// "sk" for Slovak with any country or script; "en" for every other language, and for none.
QString resolveLanguage(const std::optional<QLocale>& system);

/// Installs the program's texts and Qt's own (standard buttons) for `language` ("en" or "sk").
/// English needs nothing: it is the source language.
class Localization {
public:
    explicit Localization(const QString& language);
    ~Localization();
    const QString& language() const { return m_language; }

private:
    QString m_language;
    std::unique_ptr<QTranslator> m_texts, m_qt;
};

/// The fallback label of the n-th paired camera, counted from 1.
QString defaultCameraName(int n);
/// A paired camera's name as the screens show it: the parent's, else its fallback label.
QString cameraName(const SessionProvider& session, const SessionProvider::ControllerPtr& camera);

}  // namespace crivana::ui
