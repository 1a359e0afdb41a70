#pragma once

#include "ui/screens.h"

#include <QWidget>

namespace crivana::ui {

class RoleSelectionScreen : public QWidget {
    Q_OBJECT
public:
    explicit RoleSelectionScreen(Screens screens, QWidget* parent = nullptr);
    /// The parent card: permissions, the parent role, then pairing.
    void goParent();

private:
    Screens m_screens;
};

}  // namespace crivana::ui
