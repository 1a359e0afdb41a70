/*
 * Condenses the session's cameras into one state and shows it as a tray icon, a tooltip and a
 * menu. Camera signals, a change of the sound output and the opening of the menu all lead to
 * refresh(), which works the state out afresh instead of tracking changes. The menu and icon act
 * on nothing themselves: they emit signals, and the owner carries out the wish and reports the
 * window's visibility back through setWindowShown().
 */
#include "ui/tray_status.h"

#include "providers/session_provider.h"
#include "services/settings/settings_service.h"
#include "ui/app_theme.h"
#include "ui/camera_signals.h"
#include "ui/icons.h"
#include "ui/localization.h"
#include "ui/monitor_views.h"
#include "ui/sound_output.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>

namespace crivana::ui {

namespace {

/// The program's icon with the state's mark in its corner; a cry is the whole icon red.
QIcon stateIcon(TrayStatus::State state) {
    QIcon result;
    // One pixmap for each size, so that the mark is drawn for that size and not scaled with the
    // icon.
    for (const int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap = appIcon(size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        if (state == TrayStatus::State::crying) {
            pixmap.fill(Qt::transparent);
            painter.setBrush(palette::error);
            painter.drawEllipse(QRectF(0, 0, size, size));
            // The glyph takes two thirds of the icon, centred: at size 48 it is 32 wide with 8
            // left on each side.
            painter.drawPixmap(QRect(size / 6, size / 6, size * 2 / 3, size * 2 / 3),
                               iconPixmap(QStringLiteral("child_care"), Qt::white, size * 2 / 3));
        } else {
            const QColor mark = state == TrayStatus::State::connected ? palette::linkUp
                                : state == TrayStatus::State::lost    ? palette::error
                                                                      : QColor(0x9E, 0x9E, 0x9E);
            // The white disc is one pixel larger towards the upper left and leaves a rim round the
            // mark. At size 32, d is 14.4: the disc starts at 16.6 and the mark at 17.6.
            const double d = size * 0.45;
            painter.setBrush(Qt::white);
            painter.drawEllipse(QRectF(size - d - 1, size - d - 1, d + 1, d + 1));
            painter.setBrush(mark);
            painter.drawEllipse(QRectF(size - d, size - d, d - 1, d - 1));
        }
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace

TrayStatus::TrayStatus(std::shared_ptr<SessionProvider> session, SettingsService* settings, QObject* parent)
    : QObject(parent),
      m_session(std::move(session)),
      m_settings(settings),
      m_menu(std::make_unique<QMenu>()) {
    m_noSound = m_menu->addAction(SoundOutput::warning());
    m_noSound->setObjectName(QStringLiteral("trayNoSound"));
    // A notice, not a command, so it cannot be chosen; refresh() decides when it is seen.
    m_noSound->setEnabled(false);
    m_noSound->setVisible(false);
    m_show = m_menu->addAction(tr("Hide window"));
    m_show->setObjectName(QStringLiteral("trayShow"));
    connect(m_show, &QAction::triggered, this, [this] { Q_EMIT showWindowWanted(!m_windowShown); });
    m_mute = m_menu->addAction(tr("Mute sound"));
    m_mute->setObjectName(QStringLiteral("trayMute"));
    m_mute->setCheckable(true);
    // triggered comes from the user only. The setChecked() in refresh() does not emit it, so
    // updating the tick cannot ask for another mute.
    connect(m_mute, &QAction::triggered, this, [this] { Q_EMIT muteWanted(); });
    auto* night = m_menu->addAction(tr("Night view"));
    night->setObjectName(QStringLiteral("trayNight"));
    connect(night, &QAction::triggered, this, [this] { Q_EMIT nightViewWanted(); });
    m_menu->addSeparator();
    auto* quit = m_menu->addAction(tr("Quit"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(quit, &QAction::triggered, this, [this] { Q_EMIT quitWanted(); });

    m_icon = new QSystemTrayIcon(this);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT showWindowWanted(!m_windowShown);
    });
    using Aspect = CameraSignals::Aspect;
    auto* watch = new CameraSignals(m_session, this);
    connect(watch, &CameraSignals::camerasChanged, this, &TrayStatus::refresh);
    watch->on({Aspect::status, Aspect::cry, Aspect::lost}, [this] { refresh(); });
    // Muting is not among the aspects watched above, so the tick is brought up to date just before
    // the menu is seen.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayStatus::refresh);
    // Needs the icon and the menu entries made above, since it writes to them.
    refresh();
    if (available())
        m_icon->show();
}

// Defined here, where QMenu is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
TrayStatus::~TrayStatus() = default;

bool TrayStatus::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// The output is not owned, and its pointer is read at each refresh: it must outlive this object or
// be replaced by null first. Null takes the warning away.
void TrayStatus::watchSoundOutput(SoundOutput* output) {
    m_soundOutput = output;
    if (output)
        connect(output, &SoundOutput::availableChanged, this, &TrayStatus::refresh);
    refresh();
}

void TrayStatus::setWindowShown(bool shown) {
    m_windowShown = shown;
    m_show->setText(shown ? tr("Hide window") : tr("Show window"));
}

QString TrayStatus::toolTip() const {
    QString state;
    switch (m_state) {
        case State::idle:
            // Idle covers two cases: no cameras at all, or cameras of which none is connected or
            // lost.
            state = m_session->parentCams().empty() ? tr("No camera") : tr("Waiting for baby station");
            break;
        case State::connected:
            state = tr("Connected");
            break;
        case State::lost:
            state = tr("Connection lost: %1").arg(m_detail);
            break;
        case State::crying:
            state = CryAlertBanner::text();
            break;
    }
    QString tip = QStringLiteral("Crivana - ") + state;
    if (m_soundOutput && !m_soundOutput->available())
        tip += QLatin1Char('\n') + SoundOutput::warning();
    return tip;
}

// The most urgent state wins: crying, then lost, then connected, then idle.
void TrayStatus::refresh() {
    const auto& cams = m_session->parentCams();
    State state = State::idle;
    m_detail.clear();
    // Without a settings service, alerts count as wanted.
    const bool alertsWanted = !m_settings || m_settings->cryAlertsEnabled();
    if (alertsWanted && m_session->anyCryAlert()) {
        state = State::crying;
    } else {
        // The first lost camera ends the search and gives its name to the tooltip. A connected one
        // does not, because a later one may be lost: connected followed by lost yields lost.
        for (const auto& camera : cams) {
            if (camera->connectionLost()) {
                state = State::lost;
                m_detail = cameraName(*m_session, camera);
                break;
            }
            if (camera->status() == MonitorStatus::connected)
                state = State::connected;
        }
    }
    m_noSound->setVisible(m_soundOutput && !m_soundOutput->available());
    m_mute->setEnabled(!cams.empty());
    // all_of is true for an empty list, so without the first test the entry would be ticked when
    // there are no cameras.
    m_mute->setChecked(!cams.empty() && std::all_of(cams.begin(), cams.end(), [](const auto& camera) {
        return camera->sound().muted();
    }));
    // The first call finds idle equal to the initial m_state; the null icon makes it draw one all
    // the same. Later the icon is redrawn only when the state changes.
    const bool changed = state != m_state || m_icon->icon().isNull();
    m_state = state;
    if (changed)
        m_icon->setIcon(stateIcon(state));
    // toolTip() reads m_state and m_detail, so both must be set by now.
    m_icon->setToolTip(toolTip());
}

}  // namespace crivana::ui
