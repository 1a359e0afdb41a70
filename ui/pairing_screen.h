#pragma once

#include "ui/screens.h"

#include <QWidget>

#include <memory>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

namespace crivana {
class ParentPairing;
}

namespace crivana::ui {

class PairingScreen : public QWidget {
    Q_OBJECT
public:
    PairingScreen(Screens screens, bool addAnother, QWidget* parent = nullptr);
    ~PairingScreen() override;

    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* button() const { return m_button; }
    QString errorText() const;
    bool busy() const { return m_busy; }
    /// Pressing the button: a new attempt, or during the countdown to the next try, that try now.
    void start();
    /// A new attempt to pair the baby station of `pin` (the fields show it); `finished` tells how it
    /// ended unless the parent left the screen or began another attempt meanwhile.
    void pair(const QString& pin, const QString& name);
    /// The line that counts down to the next try while the server cannot be reached.
    QLabel* retryLine() const { return m_retry; }
    /// "111 111": a PIN as the parent reads it off the baby station.
    static QString spacedPin(const QString& pin);

Q_SIGNALS:
    /// The camera was added (the monitor shows it now), or the screen says why not.
    void finished(bool paired);

private:
    void setBusy(bool busy);
    void setError(const QString& text);
    QString idleText() const;
    void showCode();
    void showRetry();

    Screens m_screens;
    bool m_addAnother;
    bool m_babyMode;
    QLineEdit* m_pin;
    QLineEdit* m_name;
    QLabel* m_error;
    QLabel* m_code;
    QLabel* m_retry;
    std::shared_ptr<ParentPairing> m_pairing;
    std::pair<QString, QString> m_attempt;  // the PIN and name being paired
    QPushButton* m_button;
    bool m_busy = false;
};

}  // namespace crivana::ui
