/*
 * Lays out the start page of the viewer and leads from it to settings or to pairing. The
 * constructor stacks the widgets in one column, with stretches around the card that keep it
 * between the title block and the footer. The gear button pushes a settings screen on the
 * navigator, while the card runs goParent(), a coroutine that asks the session for permissions and
 * the role before it pushes the pairing screen. Both new screens get a copy of the same Screens
 * bundle, so they share its session and services.
 */
#include "ui/role_selection_screen.h"

#include "services/settings/settings_service.h"
#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/pairing_screen.h"
#include "ui/settings_screen.h"
#include "ui/widget_helpers.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace crivana::ui {

// ---- Role selection ----

RoleSelectionScreen::RoleSelectionScreen(Screens screens, QWidget* parent)
    : QWidget(parent), m_screens(std::move(screens)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    auto* settingsButton = iconButton(QStringLiteral("settings"), tr("Settings"), palette::ink, this);
    settingsButton->setObjectName(QStringLiteral("settings"));
    connect(settingsButton, &QToolButton::clicked, this,
            [this] { m_screens.navigator->push(new SettingsScreen(m_screens)); });
    top->addWidget(settingsButton);
    column->addLayout(top);
    auto* appIcon = new QLabel(this);
    appIcon->setPixmap(ui::appIcon(112, devicePixelRatioF()));
    appIcon->setAlignment(Qt::AlignCenter);
    column->addWidget(appIcon);
    auto* name = label(QStringLiteral("Crivana"), AppTheme::display(28), this);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    auto* line = label(tr("Free parent viewer - connect with the PIN from the baby station"),
                       AppTheme::text(11), this, "muted");
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    column->addStretch(1);

    auto* card = new QPushButton(this);
    card->setObjectName(QStringLiteral("roleCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setAccessibleName(tr("Connect to baby station"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 18, 18, 18);
    auto* circle = new QLabel(card);
    circle->setFixedSize(48, 48);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(iconPixmap(QStringLiteral("computer"), palette::ink, 26, devicePixelRatioF()));
    circle->setObjectName(QStringLiteral("roleCircle"));
    row->addWidget(circle);
    auto* texts = new QVBoxLayout;
    texts->addWidget(label(tr("Connect to baby station"), AppTheme::display(15), card));
    texts->addWidget(
        label(tr("Enter the PIN and watch live video on this computer"), AppTheme::text(10), card, "muted"));
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(card);
    chevron->setPixmap(iconPixmap(QStringLiteral("chevron_right"), palette::ink, 24, devicePixelRatioF()));
    row->addWidget(chevron);
    // The labels lie on top of the button and would otherwise be what the pointer hits. With this
    // attribute a press anywhere on the card reaches the button itself, so this has to run after
    // the last label is added.
    for (auto* child : card->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->setMinimumHeight(120);  // a push button does not take its size from the layout inside it
    connect(card, &QPushButton::clicked, this, &RoleSelectionScreen::goParent);
    column->addWidget(card);
    column->addStretch(1);

    // Without a web address the footer is its words alone, not words and a dangling dash.
    const QString footerText = m_screens.siteUrl.trimmed().isEmpty()
                                   ? tr("Free desktop viewer")
                                   : tr("Free desktop viewer - %1").arg(m_screens.siteUrl.trimmed());
    auto* footer = label(footerText, AppTheme::text(9, QFont::Bold), this);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    column->addSpacing(12);
}

void RoleSelectionScreen::goParent() {
    // The lambda captures nothing on purpose: its closure is a temporary that is gone once this
    // statement ends, while the coroutine may still be waiting. Parameters are copied into the
    // coroutine's own frame, so the guarded pointer and the Screens copy, with its shared session,
    // last until it finishes.
    [](QPointer<RoleSelectionScreen> self, Screens screens) -> QCoro::Task<> {
        auto session = screens.session;
        const bool granted = co_await session->requestPermissions(DeviceRole::parent);
        // The screen may have been destroyed during the wait, and QPointer is null then. In that
        // case no role is selected, and a refused permission likewise leaves the user on this
        // page.
        if (!self)
            co_return;
        if (!granted)
            co_return;
        // The role is settled before the pairing screen exists. This is a second wait, so the
        // screen's existence is checked again before anything is pushed.
        co_await session->selectRole(DeviceRole::parent);
        if (self)
            screens.navigator->push(new PairingScreen(screens, false));
    }(QPointer<RoleSelectionScreen>(this), m_screens);
}

}  // namespace crivana::ui
