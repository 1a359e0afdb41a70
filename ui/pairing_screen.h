#pragma once

#include "ui/screens.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace crivana::ui {

class PairingScreen : public QWidget {
    Q_OBJECT
public:
    PairingScreen(Screens screens, bool addAnother, QWidget* parent = nullptr);

    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* button() const { return m_button; }
    QString errorText() const;
    bool busy() const { return m_busy; }
    void start();

private:
    void setBusy(bool busy);
    void setError(const QString& text);
    QString idleText() const;
    void showCode();

    Screens m_screens;
    bool m_addAnother;
    bool m_babyMode;
    QLineEdit* m_pin;
    QLineEdit* m_name;
    QLabel* m_error;
    QLabel* m_code;
    QPushButton* m_button;
    bool m_busy = false;
};

}  // namespace crivana::ui
