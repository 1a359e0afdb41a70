/*
 * Builds the settings page and writes a change to the settings service as soon as the user makes
 * it; there is no save button. The constructor reads the current values into the controls, then
 * connects handlers that pass the returned write task to a shared helper, which shows or hides one
 * error line. The page also works without a settings service: the controls show defaults and their
 * handlers do nothing. The list of paired stations is separate: a Remove button leads through
 * askToRemove() to remove(), and the store's changed signal makes showPaired() build the rows
 * anew.
 */
#include "ui/settings_screen.h"

#include "platform/version.h"
#include "services/settings/settings_service.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "ui/app_theme.h"
#include "ui/clip_settings.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/snack.h"
#include "ui/widget_helpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
namespace crivana::ui {

// ---- Settings ----

SettingsScreen::SettingsScreen(Screens screens, QWidget* parent)
    : QWidget(parent), m_screens(std::move(screens)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 28);
    auto* bar = new QHBoxLayout;
    auto* back = iconButton(QStringLiteral("arrow_back"), QCoreApplication::translate("QShortcut", "Back"),
                            palette::ink, this);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QToolButton::clicked, this, [this] { m_screens.navigator->pop(); });
    bar->addWidget(back);
    bar->addWidget(textLabel(tr("Settings"), AppTheme::display(16), this), 1);
    column->addLayout(bar);
    // Below the title everything scrolls: on a small window nothing is cut off.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // From here on the variable means the layout inside the scroll area, no longer the page's own.
    // The helpers below capture it by reference, so what they add scrolls as well.
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);

    SettingsService* settings = m_screens.settings;
    // This helper and the next capture by reference and are called only while the constructor
    // runs. Handlers that outlive it must capture by value instead.
    auto heading = [&](const QString& text) {
        column->addSpacing(14);
        column->addWidget(textLabel(text, AppTheme::text(10, QFont::Bold), this, palette::muted));
    };
    auto toggle = [&](const QString& title, const QString& line, bool value, const char* name) {
        auto* box = new QCheckBox(title, this);
        box->setObjectName(QLatin1String(name));
        box->setFont(AppTheme::text(12, QFont::DemiBold));
        box->setChecked(value);
        box->setAccessibleName(title);
        box->setAccessibleDescription(line);
        column->addWidget(box);
        column->addWidget(textLabel(line, AppTheme::text(10), this, palette::muted));
        return box;
    };
    // A change that could not be saved holds for this run only: say so.
    auto* saveError = textLabel(tr("Could not save the settings; the change holds until the program ends."),
                                AppTheme::text(10, QFont::Bold), this, palette::error);
    saveError->setObjectName(QStringLiteral("saveError"));
    saveError->setWordWrap(true);
    saveError->hide();
    column->addWidget(saveError);
    // The screen is the context of the connection, so a write that finishes after the page is
    // closed no longer touches the label. Each finished write sets the label anew: a failure shows
    // it, and a later success hides it again.
    auto saved = [this, saveError](QCoro::Task<Result<void>> writing) {
        QCoro::connect(std::move(writing), this,
                       [saveError](const Result<void>& result) { saveError->setVisible(!result.ok()); });
    };
    heading(tr("Monitoring"));
    // The box gets its stored value inside the helper, before toggled is connected below, so
    // opening the page does not write the setting back. Without settings it shows off.
    auto* keepOn = toggle(tr("Keep screen on while monitoring"),
                          tr("Prevents the display from sleeping during a session"),
                          settings && settings->keepScreenOn(), "keepScreenOn");
    connect(keepOn, &QCheckBox::toggled, this, [settings, saved](bool on) {
        if (settings)
            saved(settings->setKeepScreenOn(on));
    });
    // Unlike the other switches this one shows on when there are no settings.
    auto* alerts = toggle(tr("Cry alerts"), tr("Show an alert banner when loud sound is detected"),
                          !settings || settings->cryAlertsEnabled(), "cryAlerts");
    connect(alerts, &QCheckBox::toggled, this, [settings, saved](bool on) {
        if (settings)
            saved(settings->setCryAlertsEnabled(on));
    });
    {
        // How far apart a cry's loud parts may be and still be one cry (diary, banner).
        auto* row = new QHBoxLayout;
        const QString title = tr("One cry: loud parts closer than");
        row->addWidget(textLabel(title, AppTheme::text(12, QFont::DemiBold), this), 1);
        auto* join = new QComboBox(this);
        join->setObjectName(QStringLiteral("cryJoin"));
        join->setAccessibleName(title);
        const int current = settings ? settings->cryJoinSeconds() : SettingsService::kDefaultCryJoinSeconds;
        const std::pair<int, QString> choices[] = {{0, tr("Never joined")},
                                                   {30, tr("30 s")},
                                                   {60, tr("1 min")},
                                                   {120, tr("2 min")},
                                                   {300, tr("5 min")}};
        for (const auto& [seconds, text] : choices)
            join->addItem(text, seconds);
        // A stored value that is not among the choices gets an entry of its own. With 45 stored,
        // findData(45) gives -1, "45 s" is added at the end, and the second lookup selects it.
        // Without this the box would show no selection.
        if (join->findData(current) < 0)
            join->addItem(tr("%1 s").arg(current), current);
        join->setCurrentIndex(join->findData(current));
        // The signal activated comes only from a choice by the user, not from setCurrentIndex(),
        // so filling the box never causes a write. The seconds are read from the item's data,
        // since its text is translated.
        connect(join, &QComboBox::activated, this, [settings, saved, join](int index) {
            if (settings)
                saved(settings->setCryJoinSeconds(join->itemData(index).toInt()));
        });
        row->addWidget(join);
        column->addLayout(row);
        column->addWidget(textLabel(tr("They are one entry in the night diary and one alert on the monitor"),
                                    AppTheme::text(10), this, palette::muted));
    }
    // A baby station has no clip settings here, even if it was given a clip library.
    if (m_screens.clips && !m_screens.babyStation)
        column->addWidget(new ClipSettings(*m_screens.clips, this));
    auto* onlyLoud = toggle(tr("Sound only when loud"),
                            tr("The baby's sound plays only while it is louder than the mark on the meter, "
                               "and for 3 s after"),
                            settings && settings->soundOnlyWhenLoud(), "soundOnlyWhenLoud");
    connect(onlyLoud, &QCheckBox::toggled, this, [settings, saved](bool on) {
        if (settings)
            saved(settings->setSoundOnlyWhenLoud(on));
    });
    if (!m_screens.babyStation) {
        auto* keepWatching =
            toggle(tr("Keep watching when the window is closed"),
                   tr("Closing the window leaves Crivana in the tray; quit from its menu or with Ctrl+Q"),
                   settings && settings->keepWatchingWhenClosed(), "keepWatchingWhenClosed");
        connect(keepWatching, &QCheckBox::toggled, this, [settings, saved](bool on) {
            if (settings)
                saved(settings->setKeepWatchingWhenClosed(on));
        });
    }
    column->addSpacing(10);
    column->addWidget(textLabel(tr("Video quality"), AppTheme::text(12, QFont::DemiBold), this));
    column->addWidget(
        textLabel(tr("Baby station: camera quality. Parent: how much data to use (Low saves mobile data)."),
                  AppTheme::text(10), this, palette::muted));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // The group makes the three buttons act as one control: checking one unchecks the one before.
    auto* group = new QButtonGroup(this);
    const std::pair<VideoQuality, QString> qualities[] = {{VideoQuality::low, tr("Low")},
                                                          {VideoQuality::medium, tr("Medium")},
                                                          {VideoQuality::high, tr("High")}};
    const VideoQuality current = settings ? settings->videoQuality() : VideoQuality::high;
    for (const auto& [quality, text] : qualities) {
        auto* segment = new QPushButton(text, this);
        segment->setObjectName(QStringLiteral("quality-") + QString::fromUtf8(name(quality).data()));
        segment->setCheckable(true);
        segment->setChecked(quality == current);
        segment->setAccessibleName(text);
        segment->setProperty("segment", true);
        group->addButton(segment);
        segments->addWidget(segment, 1);
        // A click on the segment that is already checked still sends clicked, so the stored
        // quality is compared first and an unchanged one is not written again.
        connect(segment, &QPushButton::clicked, this, [settings, saved, quality = quality] {
            if (settings && settings->videoQuality() != quality)
                saved(settings->setVideoQuality(quality));
        });
    }
    group->setExclusive(true);
    column->addLayout(segments);

    if (m_screens.identity) {
        column->addSpacing(14);
        // What a person compares needs its start only; the whole of it is a hover away.
        const QString fingerprint = QString::fromStdString(m_screens.identity->fingerprint());
        // The fingerprint is cut at its spaces and the first four groups are kept, so "aa bb cc dd
        // ee ff" is shown as "aa bb cc dd" and an ellipsis. Tooltip and accessible description
        // keep the full text.
        const QStringList groups = fingerprint.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString shown = groups.mid(0, 4).join(QLatin1Char(' ')) + QStringLiteral(" \u2026");
        auto* own = textLabel(tr("This station: %1").arg(shown), AppTheme::text(11, QFont::DemiBold), this);
        own->setObjectName(QStringLiteral("fingerprint"));
        own->setToolTip(fingerprint);
        own->setAccessibleName(own->text());
        own->setAccessibleDescription(fingerprint);
        column->addWidget(own);
    }
    if (m_screens.remembered) {
        heading(tr("Paired stations"));
        // This layout exists only when there is a store of paired stations, and showPaired()
        // relies on it. It is therefore made before the signal is connected and before the first
        // direct call, which fills the list without waiting for a change.
        m_paired = new QVBoxLayout;
        m_paired->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_paired);
        connect(m_screens.remembered, &RememberedStations::changed, this, &SettingsScreen::showPaired);
        showPaired();
    }

    heading(tr("About"));
    const std::pair<QString, QString> pages[] = {{tr("Privacy Policy"), QStringLiteral("/privacy/")},
                                                 {tr("Terms of Use"), QStringLiteral("/terms/")},
                                                 {tr("Support"), QStringLiteral("/support/")}};
    // Without a web site there is nowhere for them to go.
    const bool site = !m_screens.siteUrl.trimmed().isEmpty();
    for (const auto& [text, path] : pages) {
        if (!site)
            break;
        auto* row = new QPushButton(text, this);
        row->setObjectName(QStringLiteral("aboutLink"));
        row->setIcon(icon(QStringLiteral("open_in_new"), palette::ink, 18));
        // In a right-to-left layout a button puts its icon after the text, at the right edge. Only
        // the placement changes, not the text.
        row->setLayoutDirection(Qt::RightToLeft);
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        row->setAccessibleName(text);
        row->setProperty("linkRow", true);
        connect(row, &QPushButton::clicked, this, [this, path = path] { open(path); });
        column->addWidget(row);
    }
    column->addSpacing(10);
    auto* version = textLabel(tr("Version ") + QCoreApplication::applicationVersion() + QStringLiteral("+") +
                                  QString::fromLatin1(kBuildNumber),
                              AppTheme::text(9), this, palette::faint);
    version->setObjectName(QStringLiteral("version"));
    // With no application version set, the line would show just a plus sign and the build number,
    // so it is hidden.
    version->setVisible(!QCoreApplication::applicationVersion().isEmpty());
    column->addWidget(version);
    column->addStretch(1);
}

namespace {

// The format goes through the translation of SettingsScreen, so a language can choose its own
// order of day, month and year. This is a free function and has to name the class whose context
// holds the text.
QString dateText(const QDateTime& at) {
    //: A date as QDate::toString() writes it.
    return at.toLocalTime().date().toString(SettingsScreen::tr("d MMM yyyy"));
}

QString dateTimeText(const QDateTime& at) {
    //: A date and time as QDateTime::toString() writes it.
    return at.toLocalTime().toString(SettingsScreen::tr("d MMM yyyy, hh:mm"));
}

}  // namespace

// Rebuilds the list from the store instead of changing single rows, so it can be called at any
// time after the layout is made. The old rows go first, then either one line for an empty list or
// a row per station is added.
void SettingsScreen::showPaired() {
    while (QLayoutItem* item = m_paired->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // Deletion waits for the event loop, and a row out of the layout would stay painted at
            // its old place until then, so it is hidden at once.
            row->hide();
            row->deleteLater();  // its Remove may be what is running
        }
        // takeAt() hands over ownership of the layout item. Deleting it does not delete the widget
        // it held, which is why that is dealt with separately above.
        delete item;
    }
    const auto& stations = m_screens.remembered->all();
    if (stations.empty()) {
        auto* none = textLabel(tr("No paired stations yet"), AppTheme::text(10), this, palette::muted);
        none->setObjectName(QStringLiteral("noPaired"));
        m_paired->addWidget(none);
        return;
    }
    for (const RememberedStation& station : stations) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("pairedStation"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name = QString::fromStdString(station.name);
        auto* title = textLabel(name, AppTheme::text(12, QFont::DemiBold), row);
        title->setObjectName(QStringLiteral("pairedName"));
        texts->addWidget(title);
        QString when = tr("Paired on %1").arg(dateText(station.pairedOn));
        // A time of zero milliseconds counts as never seen, just like an invalid one. Such a
        // station shows its pairing date alone, not a last visit in 1970.
        if (station.lastSeen.isValid() && station.lastSeen.toMSecsSinceEpoch() > 0)
            when += QStringLiteral(" \u00B7 ") + tr("last seen %1").arg(dateTimeText(station.lastSeen));
        auto* seen = textLabel(when, AppTheme::text(10), row, palette::muted);
        seen->setObjectName(QStringLiteral("pairedWhen"));
        texts->addWidget(seen);
        line->addLayout(texts, 1);
        auto* remove = new QPushButton(tr("Remove"), row);
        remove->setObjectName(QStringLiteral("removeStation"));
        remove->setAccessibleName(tr("Remove %1").arg(name));
        remove->setCursor(Qt::PointingHandCursor);
        // The button keeps a copy of the key, not a reference to the station, since the list may
        // have changed by the time it is clicked.
        connect(remove, &QPushButton::clicked, this, [this, key = station.key] { askToRemove(key); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        m_paired->addWidget(row);
    }
}

void SettingsScreen::askToRemove(const std::string& key) {
    // The station is looked up at the moment of the click; if it has gone in the meantime, no
    // question is asked.
    const RememberedStation* station = m_screens.remembered ? m_screens.remembered->byKey(key) : nullptr;
    if (!station)
        return;
    auto* box = new QMessageBox(
        QMessageBox::Question, tr("Paired stations"),
        tr("Remove %1? It will have to pair again.").arg(QString::fromStdString(station->name)),
        QMessageBox::NoButton, this);
    // The station's name is part of the message. As plain text, a name with angle brackets is
    // shown as it is and not read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("removeStationDialog"));
    box->setProperty("surface", true);
    // The box is opened without blocking, so nobody here waits to delete it; it does so itself
    // once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton* yes = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("confirmRemove"));
    yes->setAccessibleName(yes->text());
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("QDialogButtonBox", "Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelRemove"));
    cancel->setAccessibleName(cancel->text());
    // Cancel is the default, so pressing Enter without reading does not remove the station.
    box->setDefaultButton(cancel);
    // The dialog outlives this call, and the key came in as a reference, so the handler holds its
    // own copy. Only the Remove button acts; Cancel just closes the box.
    connect(box, &QMessageBox::buttonClicked, this, [this, yes, key](QAbstractButton* clicked) {
        if (clicked == yes)
            remove(key);
    });
    box->open();
}

// Carries out a confirmed removal. The station is looked up again, because it may have disappeared
// while the question was open. The rows are not touched here: the list follows the store's changed
// signal.
void SettingsScreen::remove(const std::string& key) {
    const RememberedStation* station = m_screens.remembered->byKey(key);
    if (!station)
        return;
    // A baby station's camera open now with its room goes with it.
    const std::string pin = station->pin;
    // The camera is matched by its pin. A station without one is skipped, as an empty pin could
    // match a camera that has nothing to do with it.
    if (const auto& session = m_screens.session; session && !pin.empty())
        for (const auto& camera : session->parentCams())
            if (camera->pin() == pin) {
                session->removeParentCam(camera);
                // Removing a camera may change the very list this loop walks through, so the loop
                // ends here and does not step on. At most one camera is removed.
                break;
            }
    // The store reports whether the change could be written. If not, the message tells the user
    // that the removal may not last beyond this run.
    if (auto forgotten = m_screens.remembered->forget(key); !forgotten)
        showSnack(this, tr("Could not save the settings; the change holds until the program ends."));
}

// Opens a page of the web site in the desktop's browser. An address given as a bare host name has
// no scheme and gets https, for without one it would not be taken as a web address. A path already
// in the address is replaced by the given one, not extended.
void SettingsScreen::open(const QString& path) {
    QUrl site(m_screens.siteUrl);
    if (site.scheme().isEmpty())
        site = QUrl(QStringLiteral("https://") + m_screens.siteUrl);
    site.setPath(path);
    // The empty address is tested first, so the desktop is not asked to open a link without a
    // host. That case and a failed launch end in the same message.
    if (m_screens.siteUrl.isEmpty() || !QDesktopServices::openUrl(site))
        showSnack(this, tr("Could not open link"));
}

}  // namespace crivana::ui
