/*
 * Takes the user from a PIN to a running session, or starts a baby station when m_babyMode is set.
 * A press of the button runs start(), which either hands over to pair() or starts the baby
 * session; both finish in coroutines that replace or pop this screen on success and show an error
 * on failure. m_busy, m_pairing and m_attempt carry the state of the attempt: showRetry() and
 * showCode() redraw from it when the pairing, the cameras or their trust change. The screen can go
 * away during a wait, so the coroutines work on their own copies and check for it afterwards.
 */
#include "ui/pairing_screen.h"

#include "providers/parent_pairing.h"
#include "providers/parent_session_flow.h"
#include "services/settings/settings_service.h"
#include "services/trust/remembered_stations.h"
#include "ui/app_theme.h"
#include "ui/baby_screen.h"
#include "ui/camera_signals.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/parent_monitor_screen.h"
#include "ui/settings_screen.h"
#include "ui/trust_texts.h"
#include "ui/widget_helpers.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace crivana::ui {

namespace {

/// The PIN field's rule: digits only, pasted text filtered, six at most.
class PinValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the text instead of refusing it, and moves the cursor to match: "12-34" with the
    // cursor at 3 becomes "1234" with it at 2. Digits of other scripts pass isDigit(), so the
    // ASCII check keeps them out. A short PIN counts as acceptable too; otherwise QLineEdit would
    // hold back returnPressed and the Enter key would do nothing.
    State validate(QString& input, int& position) const override {
        QString digits;
        int before = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i].isDigit() && input[i].unicode() < 128 && digits.size() < 6) {
                digits += input[i];
                if (i < position)
                    ++before;
            }
        }
        input = digits;
        position = before;
        return Acceptable;
    }
};

}  // namespace

// ---- Pairing ----

PairingScreen::PairingScreen(Screens screens, bool addAnother, QWidget* parent)
    : QWidget(parent),
      m_screens(std::move(screens)),
      m_addAnother(addAnother),
      m_babyMode(!addAnother && (m_screens.session->role() == DeviceRole::baby || m_screens.babyStation)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 28);

    auto* bar = new QHBoxLayout;
    auto* back = iconButton(QStringLiteral("arrow_back"), QCoreApplication::translate("QShortcut", "Back"),
                            palette::ink, this);
    back->setObjectName(QStringLiteral("back"));  // Esc and Alt+Left press it
    connect(back, &QToolButton::clicked, this, [this] { m_screens.navigator->pop(); });
    bar->addWidget(back);
    bar->addWidget(label(m_babyMode   ? tr("Start baby station")
                         : addAnother ? tr("Add another camera")
                                      : tr("Connect with PIN"),
                         AppTheme::display(16), this),
                   1);
    if (m_babyMode) {
        // Its parents are listed there, each with its Remove.
        auto* settings = iconButton(QStringLiteral("settings"), tr("Settings"), palette::ink, this);
        settings->setObjectName(QStringLiteral("settings"));
        connect(settings, &QToolButton::clicked, this,
                [this] { m_screens.navigator->push(new SettingsScreen(m_screens)); });
        bar->addWidget(settings);
    }
    column->addLayout(bar);
    column->addSpacing(12);
    column->addWidget(
        label(m_babyMode ? tr("This phone stays near the baby. After you start, you\u2019ll get a 6-digit "
                              "PIN. Parents enter that PIN on their phones to watch.")
                         : tr("Type the 6-digit PIN shown on the baby station. Extra cameras can be "
                              "added later."),
              AppTheme::text(11), this, "muted"));
    column->addSpacing(16);
    if (m_babyMode) {
        auto* note = label(tr("The PIN will appear on the next screen. Share it with whoever should watch."),
                           AppTheme::display(15), this, "muted");
        column->addWidget(note);
    }

    // The PIN and name fields are made in both modes and only hidden for a baby station, so code
    // that reads them needs no null check.
    m_pin = new QLineEdit(this);
    m_pin->setObjectName(QStringLiteral("pin"));
    m_pin->setValidator(new PinValidator(m_pin));
    m_pin->setAlignment(Qt::AlignCenter);
    QFont pinFont = AppTheme::display(26);
    pinFont.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    m_pin->setFont(pinFont);
    m_pin->setPlaceholderText(QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022"));
    m_pin->setInputMethodHints(Qt::ImhDigitsOnly);
    m_pin->setAccessibleName(tr("PIN"));
    column->addWidget(m_pin);
    column->addSpacing(12);
    auto* nameLabel = label(tr("Camera name (optional)"), AppTheme::text(10), this, "muted");
    column->addWidget(nameLabel);
    m_pin->setVisible(!m_babyMode);
    nameLabel->setVisible(!m_babyMode);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(tr("Nursery / crib"));
    m_name->setAccessibleName(tr("Camera name (optional)"));
    column->addWidget(m_name);
    m_name->setVisible(!m_babyMode);
    m_error = label({}, AppTheme::text(12, QFont::DemiBold), this, "error");
    m_error->setObjectName(QStringLiteral("error"));
    m_error->hide();
    column->addSpacing(8);
    column->addWidget(m_error);
    m_retry = label({}, AppTheme::display(13), this);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->hide();
    column->addWidget(m_retry);
    m_code = label({}, AppTheme::display(17), this, "pairingCode");
    m_code->hide();
    column->addWidget(m_code);
    column->addStretch(1);

    m_button = new QPushButton(idleText(), this);
    m_button->setObjectName(QStringLiteral("filled"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAccessibleName(m_button->text());
    connect(m_button, &QPushButton::clicked, this, &PairingScreen::start);
    // click() does nothing on a disabled button, so Enter cannot start a second attempt while one
    // is running.
    connect(m_pin, &QLineEdit::returnPressed, m_button, &QPushButton::click);
    connect(m_name, &QLineEdit::returnPressed, m_button, &QPushButton::click);
    column->addWidget(m_button);
    setFocusProxy(m_pin);
    // Both pop() and replace() emit topChanged after taking the screen off, so indexOf() is
    // already -1 here. A screen pushed above this one leaves it in the stack, and the pairing is
    // not cancelled here.
    if (m_screens.navigator)
        // Taken off the screens (back, or another screen in its place): no further try goes on unseen.
        connect(m_screens.navigator, &Navigator::topChanged, this, [this] {
            if (m_pairing && m_screens.navigator->indexOf(this) < 0)
                m_pairing->cancel();
        });
    if (!m_babyMode) {
        auto* watch = new CameraSignals(m_screens.session, this);
        connect(watch, &CameraSignals::camerasChanged, this, &PairingScreen::showCode);
        watch->on({CameraSignals::Aspect::trust}, [this] { showCode(); });
    }
}

PairingScreen::~PairingScreen() {
    if (m_pairing)
        m_pairing->cancel();  // no further try for a screen that is gone
}

// Only a full PIN is split, 123456 into 123 456; other lengths come back unchanged.
QString PairingScreen::spacedPin(const QString& pin) {
    return pin.size() == 6 ? pin.left(3) + QLatin1Char(' ') + pin.mid(3) : pin;
}

// Three states count while busy: a first try shows only the waiting button, a pause before the
// next try shows the countdown and a button that can be pressed, and a later try under way shows
// that it is trying again. When not busy the retry line is hidden and, with no countdown, the
// error is left as it stands.
void PairingScreen::showRetry() {
    const auto seconds = m_pairing ? m_pairing->secondsToRetry() : std::nullopt;
    const bool retrying = m_pairing && m_pairing->tries() > 1;
    if (seconds)
        m_retry->setText(tr("No connection to the server. Trying again in %1 s\u2026").arg(*seconds));
    else if (retrying && m_busy)
        m_retry->setText(tr("Trying again\u2026"));
    m_retry->setVisible(m_busy && (seconds || retrying));
    m_retry->setAccessibleName(m_retry->text());
    // The failure stays in view while the next try is awaited.
    if (seconds && m_pairing->waitingAfter())
        setError(tr("Couldn\u2019t start the connection. Check the internet and try again.") + "\n" +
                 QString::fromStdString(m_pairing->waitingAfter()->message));
    else if (m_busy)
        setError({});
    m_button->setEnabled(!m_busy || seconds.has_value());
    m_button->setText(seconds ? tr("Try again now") : m_busy ? QStringLiteral("\u2026") : idleText());
    m_button->setAccessibleName(m_button->text());
}

void PairingScreen::showCode() {
    // The camera this screen is adding, once its baby station asks its user.
    std::optional<std::string> code;
    // Cameras are matched by the PIN in the field, so the field must keep the attempt's PIN for
    // the code to show. Outside an attempt the code stays empty and the label is hidden.
    if (m_busy)
        for (const auto& camera : m_screens.session->parentCams())
            if (const ParentTrust* trust = camera->parentTrust();
                trust && camera->pin() == m_pin->text().toStdString() &&
                trust->state() == ParentTrust::State::confirming)
                code = trust->code();
    m_code->setText(code ? TrustTexts::checkCode(*code) : QString());
    m_code->setVisible(code.has_value());
}

QString PairingScreen::errorText() const {
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

// m_busy must be set before showCode(), which reads it. The disabled button is enabled again by
// showRetry() once a countdown runs.
void PairingScreen::setBusy(bool busy) {
    m_busy = busy;
    showCode();
    m_button->setEnabled(!busy);
    m_button->setText(busy ? QStringLiteral("\u2026") : idleText());
}

QString PairingScreen::idleText() const {
    return m_babyMode ? tr("Start baby station") : m_addAnother ? tr("Add camera") : tr("Connect");
}

void PairingScreen::setError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void PairingScreen::start() {
    // A press while busy counts only during a countdown; without one it is ignored.
    if (m_busy) {
        if (!m_pairing || !m_pairing->secondsToRetry())
            return;
        // While waiting to try again: the same PIN and name now, other ones as a new attempt.
        if (m_pin->text().trimmed() == m_attempt.first && m_name->text().trimmed() == m_attempt.second) {
            m_pairing->retryNow();
            return;
        }
        // Dropping m_pairing makes the old coroutine see that its pairing is no longer the
        // screen's, so it ends without touching the new attempt.
        m_pairing->cancel();
        m_pairing.reset();
        setBusy(false);
    }
    setBusy(true);
    setError({});
    const QString failed = tr("Couldn\u2019t start the connection. Check the internet and try again.");
    if (m_babyMode) {
        // The lambda captures nothing and takes copies as parameters: these live in the
        // coroutine's frame, while captures would be gone with the temporary lambda once the
        // coroutine is suspended. The QPointer turns null if the screen is deleted meanwhile.
        [](QPointer<PairingScreen> self, Screens screens, QString failed) -> QCoro::Task<> {
            auto session = screens.session;
            auto started = co_await session->startAsBaby();
            if (!self)
                co_return;
            if (started) {
                screens.navigator->replace(new BabyStationScreen(screens));
                co_return;
            }
            self->setError(failed + "\n" + QString::fromStdString(started.error().message));
            self->setBusy(false);
        }(QPointer<PairingScreen>(this), m_screens, failed);
        return;
    }
    pair(m_pin->text().trimmed(), m_name->text().trimmed());
}

void PairingScreen::pair(const QString& pin, const QString& name) {
    setBusy(true);
    setError({});
    // The values may not come from the fields, so they are written there: showCode() compares the
    // PIN field with the cameras, and start() compares both fields with m_attempt.
    if (m_pin->text().trimmed() != pin)
        m_pin->setText(pin);
    if (m_name->text().trimmed() != name)
        m_name->setText(name);
    const QString failed = tr("Couldn\u2019t start the connection. Check the internet and try again.");
    const QString duplicate =
        tr("This camera is already connected. Enter a different PIN for another baby station.");
    using AddError = SessionProvider::AddError;
    ParentSessionFlow& flow = parentFlow(m_screens);
    // Refused before any network: the parent sees why at once.
    if (const auto refused = flow.refusal(pin.toStdString())) {
        setError(*refused == AddError::invalidPin ? tr("PIN must be 6 digits.") : duplicate);
        setBusy(false);
        Q_EMIT finished(false);
        return;
    }
    // Kept for start(), which retries at once if the fields still hold this pair and otherwise
    // begins anew.
    m_attempt = {pin, name};
    if (m_pairing)
        m_pairing->cancel();
    m_pairing = flow.newPairing();
    connect(m_pairing.get(), &ParentPairing::changed, this, &PairingScreen::showRetry);
    const QString noBaby =
        tr("No baby station answered on PIN %1. Check the number on the baby station.").arg(spacedPin(pin));
    // The coroutine holds its own shared_ptr, so the pairing outlives a change of m_pairing and
    // can be compared with it afterwards.
    [](QPointer<PairingScreen> self, Screens screens, std::shared_ptr<ParentPairing> pairing, bool addAnother,
       std::string pin, std::optional<std::string> name, QString duplicate, QString failed,
       QString noBaby) -> QCoro::Task<> {
        auto session = screens.session;
        auto added = co_await parentFlow(screens).pair(pairing, pin, name);
        // A screen taken off is deleted later, so self can still be set; the check of the top
        // screen catches that gap. The session comes from the copied screens, since self may be
        // null.
        if (!self || screens.navigator->top() != self) {
            // The parent left the pairing while it was on its way: no session goes on unseen.
            if (added)
                co_await session->removeParentCam(*added);
            co_return;
        }
        if (self->m_pairing != pairing)
            co_return;  // given up for a new attempt, which has the screen now
        if (added) {
            // The signal goes out first, while the screen is still on the stack; after pop() or
            // replace() it is only waiting to be deleted.
            Q_EMIT self->finished(true);
            if (addAnother)
                screens.navigator->pop();
            else
                screens.navigator->replace(new ParentMonitorScreen(screens));
            co_return;
        }
        const Error& error = added.error();
        // Order matters: with m_busy still true and no countdown, showRetry() would clear the
        // error just set. With it false and no countdown, it only hides the retry line and resets
        // the button.
        self->setBusy(false);
        self->setError(error.code == int(AddError::alreadyConnected) ? duplicate
                       : error.code == int(AddError::noBabyStation)
                           ? noBaby
                           : failed + "\n" + QString::fromStdString(error.message));
        self->showRetry();
        Q_EMIT self->finished(false);
    }(QPointer<PairingScreen>(this), m_screens, m_pairing, m_addAnother, pin.toStdString(),
                       name.isEmpty() ? std::nullopt : std::optional<std::string>(name.toStdString()),
                       duplicate, failed, noBaby);
}

}  // namespace crivana::ui
