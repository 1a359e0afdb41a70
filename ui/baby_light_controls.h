#pragma once

#include "providers/session_provider.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace crivana::ui {

/// The baby station's controls for one camera: switch its camera, its torch, and what its screen
/// shows (the screen-mode sheet). Each chip shows the camera's state (lit while on, and so to a
/// screen reader) and calls the camera's operation. Light: a row on the page; dark: a column over
/// the picture. The style sheet draws each form by the chips' `babyControl` property.
class BabyLightControls : public QWidget {
    Q_OBJECT
public:
    enum class Form { light, dark };

    /// `sheetHost`: what the screen-mode sheet opens over.
    BabyLightControls(std::shared_ptr<SessionProvider> session, Form form, QWidget* sheetHost,
                      QWidget* parent);

    /// The camera the chips act on, asked anew at each show and tap (a screen's selection).
    void setCamera(std::function<SessionProvider::ControllerPtr()> camera);
    /// Shows the camera's state now (another camera was chosen).
    void refresh();
    void openScreenModes();

    QPushButton* switchCameraChip() const { return m_switchCamera; }
    QPushButton* torchChip() const { return m_torch; }
    QPushButton* screenModeChip() const { return m_screenMode; }

private:
    QPushButton* chip(const QString& iconName, const QString& tip, const QString& name);
    QColor ink() const;

    std::shared_ptr<SessionProvider> m_session;
    Form m_form;
    QWidget* m_sheetHost;
    std::function<SessionProvider::ControllerPtr()> m_camera;
    QPushButton* m_switchCamera;
    QPushButton* m_torch;
    QPushButton* m_screenMode;
};

}  // namespace crivana::ui
