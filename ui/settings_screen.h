#pragma once

#include "ui/screens.h"

#include <QWidget>

#include <string>

class QVBoxLayout;

namespace crivana::ui {

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(Screens screens, QWidget* parent = nullptr);
    /// Opens a page of the maker's site outside the program.
    void open(const QString& path);
    /// Asks first, then removes the paired station of `key`.
    void askToRemove(const std::string& key);

private:
    void showPaired();
    void remove(const std::string& key);

    Screens m_screens;
    QVBoxLayout* m_paired = nullptr;
};

}  // namespace crivana::ui
