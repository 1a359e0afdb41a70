#pragma once

#include "ui/screens.h"

#include <QWidget>

namespace crivana::ui {

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(Screens screens, QWidget* parent = nullptr);
    /// Opens a page of the maker's site outside the program.
    void open(const QString& path);

private:
    Screens m_screens;
};

}  // namespace crivana::ui
