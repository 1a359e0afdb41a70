/*
 * Builds three chips that act on one camera and mirror its state, as a row or a column. The camera
 * is not stored: a function given through setCamera() is called at each refresh and tap, so the
 * chips follow the current choice. Taps change the camera, and refresh() redraws the chips when
 * the session signals a change of controls. Until setCamera() is called, or while the function
 * returns null, taps do nothing.
 */
#include "ui/baby_light_controls.h"

#include "ui/app_theme.h"
#include "ui/camera_signals.h"
#include "ui/icons.h"
#include "ui/screen_mode_sheet.h"
#include "ui/widget_helpers.h"

#include <QBoxLayout>
#include <QPushButton>

namespace crivana::ui {

BabyLightControls::BabyLightControls(std::shared_ptr<SessionProvider> session, Form form, QWidget* sheetHost,
                                     QWidget* parent)
    : QWidget(parent), m_session(std::move(session)), m_form(form), m_sheetHost(sheetHost) {
    auto* layout =
        new QBoxLayout(form == Form::light ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dark column keeps the default spacing of the widget style.
    if (form == Form::light)
        layout->setSpacing(8);  // as the strip around it
    // Both forms may be in one window, so each gives its chips object names of its own.
    auto named = [&](const char* light, const char* dark) {
        return form == Form::light ? QString::fromLatin1(light) : QString::fromLatin1(dark);
    };
    m_switchCamera = chip(QStringLiteral("cameraswitch"), tr("Switch baby camera"),
                          named("switchCamera", "fullSwitchCamera"));
    connect(m_switchCamera, &QPushButton::clicked, this, [this] {
        if (const auto camera = m_camera ? m_camera() : nullptr)
            camera->switchCamera();
    });
    m_torch = chip(QStringLiteral("flashlight_off"), tr("Flashlight"), named("torch", "fullTorch"));
    connect(m_torch, &QPushButton::clicked, this, [this] {
        // Asks for the opposite of the camera's present state, not of what the chip shows. The
        // chip itself is redrawn in refresh().
        if (const auto camera = m_camera ? m_camera() : nullptr)
            camera->setTorch(!camera->torchOn());
    });
    m_screenMode =
        chip(QStringLiteral("smartphone"), tr("Baby phone screen"), named("screenMode", "fullScreenMode"));
    connect(m_screenMode, &QPushButton::clicked, this, &BabyLightControls::openScreenModes);
    for (QPushButton* button : {m_switchCamera, m_torch, m_screenMode})
        layout->addWidget(button);
    // Uses the member, because the session parameter was moved from in the initialiser list.
    auto* watch = new CameraSignals(m_session, this);
    // The chosen camera may be any of them.
    watch->on({CameraSignals::Aspect::controls}, [this] { refresh(); });
}

// chip() and refresh() both take the icon colour from here, so a redrawn torch icon keeps the
// colour of its form.
QColor BabyLightControls::ink() const {
    return m_form == Form::light ? palette::ink : QColor(Qt::white);
}

QPushButton* BabyLightControls::chip(const QString& iconName, const QString& tip, const QString& name) {
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setIcon(icon(iconName, ink(), 22));
    button->setIconSize({22, 22});
    button->setFixedSize(m_form == Form::light ? QSize(44, 44) : QSize(40, 40));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    // The form is fixed at construction, so this is set once, while "active" changes with the
    // camera.
    button->setProperty("babyControl", m_form == Form::light ? "light" : "dark");
    setStyleState(button, "active", false);
    return button;
}

void BabyLightControls::setCamera(std::function<SessionProvider::ControllerPtr()> camera) {
    m_camera = std::move(camera);
    refresh();
}

void BabyLightControls::refresh() {
    const auto camera = m_camera ? m_camera() : nullptr;
    // Without a camera the chips keep the state they last showed.
    if (!camera)
        return;
    const bool torchOn = camera->torchOn();
    m_torch->setIcon(
        icon(torchOn ? QStringLiteral("flashlight_on") : QStringLiteral("flashlight_off"), ink(), 22));
    // Lit means the front camera is in use, so this chip shows which camera is chosen, not that
    // something was switched on.
    setStyleState(m_switchCamera, "active", camera->frontCamera());
    setStyleState(m_torch, "active", torchOn);
    // A screen reader says the state, not only the control.
    m_torch->setAccessibleName(torchOn ? tr("Flashlight: on") : tr("Flashlight: off"));
    m_switchCamera->setAccessibleName(camera->frontCamera() ? tr("Switch baby camera: front camera")
                                                            : tr("Switch baby camera: back camera"));
    // Lit for every mode other than normal.
    setStyleState(m_screenMode, "active", camera->displayMode() != BabyDisplayMode::normal);
}

void BabyLightControls::openScreenModes() {
    const auto camera = m_camera ? m_camera() : nullptr;
    if (!camera)
        return;
    // The sheet may stay open after the session has ended. A weak pointer keeps it from holding
    // the controller alive, and a choice made too late is dropped.
    std::weak_ptr<WebRtcController> weak = camera;
    new ScreenModeSheet(m_sheetHost, camera->displayMode(), [weak](BabyDisplayMode mode) {
        if (auto chosen = weak.lock())
            chosen->setDisplayMode(mode);
    });
}

}  // namespace crivana::ui
