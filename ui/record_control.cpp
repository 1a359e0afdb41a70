/*
 * Leads a press of the round button through quality, cameras, destination and folder, then starts
 * the picked cameras one after another, or stops the recordings this station may stop. The choice
 * dialogs share one frame: a row stores its number in the dialog's "choice" property, and `choose`
 * reads it once the dialog has finished. The steps are coroutines, so the button, a dialog or the
 * session's camera list can change during a wait; guarded pointers and fresh lookups are tested
 * afterwards. A press acts on the flags that `refresh` last stored, so `refresh` has to follow
 * changes of the recording state.
 */
#include "ui/record_control.h"
#include "ui/widget_helpers.h"

#include "services/recording/parent_local_recording_service.h"
#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/localization.h"
#include "ui/screens.h"
#include "ui/snack.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace crivana::ui {

namespace {

/// A dialog on the surface colour, 420 wide, with a title and an explanation.
QDialog* makeDialog(QWidget* parent, const QString& name, const QString& title, const QString& explanation,
                    QVBoxLayout** column) {
    // Window modality blocks the parent's window, so the dialog hangs on the top-level window
    // rather than on the small widget that asked. A null `parent` gives a dialog without an owner.
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(name);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(420);
    dialog->setProperty("surface", true);
    *column = new QVBoxLayout(dialog);
    (*column)->setContentsMargins(24, 20, 24, 16);
    (*column)->setSpacing(8);
    (*column)->addWidget(textLabel(title, AppTheme::display(15), dialog));
    if (!explanation.isEmpty())
        (*column)->addWidget(textLabel(explanation, AppTheme::text(10), dialog, palette::muted));
    (*column)->addSpacing(4);
    return dialog;
}

/// A row that closes the dialog with `choice`.
QPushButton* choiceRow(QDialog* dialog, const QString& iconName, const QString& title,
                       const QString& subtitle, int choice, const QString& objectName) {
    auto* row = new QPushButton(dialog);
    row->setObjectName(objectName);
    row->setAccessibleName(title);
    row->setCursor(Qt::PointingHandCursor);
    row->setProperty("choiceRow", true);
    auto* inside = new QHBoxLayout(row);
    inside->setContentsMargins(8, 8, 8, 8);
    inside->setSpacing(14);
    auto* glyph = new QLabel(row);
    glyph->setPixmap(iconPixmap(iconName, palette::ink, 24, dialog->devicePixelRatioF()));
    inside->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, AppTheme::text(11, QFont::Bold), row));
    if (!subtitle.isEmpty())
        texts->addWidget(textLabel(subtitle, AppTheme::text(9), row, palette::muted));
    inside->addLayout(texts, 1);
    row->setMinimumHeight(subtitle.isEmpty() ? 44 : 84);  // a subtitle wraps to two or three lines
    // The number has to be set before accept(), because accept() emits the `finished` signal that
    // `choose` waits for, and `choose` then reads the property.
    QObject::connect(row, &QPushButton::clicked, dialog, [dialog, choice] {
        dialog->setProperty("choice", choice);
        dialog->accept();
    });
    return row;
}

// Call it after the rows are added, since it closes the column. Cancel rejects the dialog without
// setting "choice", which `choose` turns into none.
void addCancel(QDialog* dialog, QVBoxLayout* column) {
    column->addStretch(1);  // room left over goes below the rows, not between them
    auto* buttons = new QDialogButtonBox(dialog);
    // Qt's own translation of the label: its Slovak catalogue has it under the button box.
    auto* cancel = buttons->addButton(QCoreApplication::translate("QDialogButtonBox", "Cancel"),
                                      QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
}

/// Shows the dialog and waits until it closes; the chosen row's number, or none.
QCoro::Task<std::optional<int>> choose(QDialog* dialog) {
    // The dialog belongs to its parent window and is deleted with it, possibly during the wait, so
    // it is only reached through the guarded pointer afterwards.
    QPointer<QDialog> watched(dialog);
    dialog->adjustSize();
    // open() returns at once, so the wait below runs in the normal event loop and not in a nested
    // one.
    dialog->open();
    // Deleted only after the wait: the signal reaches the waiting coroutine through the dialog.
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!watched)
        co_return std::nullopt;
    const QVariant choice = watched->property("choice");
    watched->deleteLater();
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // A property nobody set is an invalid variant and becomes none. Testing validity rather than
    // the value keeps a row numbered 0 a real choice.
    co_return choice.isValid() ? std::optional<int>(choice.toInt()) : std::nullopt;
}

/// Shows the recording in the file manager, or says plainly that there is none to show it.
QCoro::Task<> showFolderOrSay(std::shared_ptr<WebRtcController> camera, QPointer<QWidget> host,
                              QString folder) {
    // The coroutine holds its own copies of the arguments: `camera` keeps the controller alive
    // through the wait, while `host` may be deleted meanwhile and is tested before the message.
    auto shown = co_await camera->revealLocalRecordingsFolder();
    if (!shown && host)
        showSnack(
            host,
            RecordControl::tr("No file manager is available to show it. The recording is in %1").arg(folder),
            {.persistent = true, .bottomMargin = 88});
}

QCoro::Task<> pause(int ms) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

}  // namespace

QString startingFolder(const std::optional<QString>& remembered) {
    // An empty path has to be ruled out first: QDir takes it for the current directory, which
    // would pass exists().
    if (remembered && !remembered->isEmpty() && QDir(*remembered).exists())
        return *remembered;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // writableLocation() may return a path that was not created yet, or nothing at all; both cases
    // end in the home folder.
    return !videos.isEmpty() && QDir(videos).exists() ? videos : QDir::homePath();
}

QCoro::Task<std::optional<QString>> askForRecordingsFolder(QWidget* parent, std::optional<QString> start) {
    // Guarded for the same reason as in `choose`: the parent window owns the dialog and can delete
    // it while the coroutine waits.
    QPointer<QFileDialog> dialog(new QFileDialog(parent ? parent->window() : nullptr,
                                                 RecordControl::tr("Choose a folder for the recordings"),
                                                 startingFolder(start)));
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Qt's own dialog speaks the program's language; a desktop's dialog would speak the desktop's.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setLabelText(QFileDialog::Accept, RecordControl::tr("Choose"));
    dialog->setLabelText(QFileDialog::Reject, QCoreApplication::translate("QDialogButtonBox", "Cancel"));
    dialog->open();
    // Deleted only after the wait: the signal reaches the waiting coroutine through the dialog.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    // The result is tested as well as the list, because in directory mode a cancelled dialog can
    // still report the folder it was showing.
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.front();
}

// ---- Badge and texts ----

RecordingBadge::RecordingBadge(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("recordingBadge"));
    QFont font = AppTheme::text(9, QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    setFont(font);
    // Gives the badge its text from the start, "REC 00:00" without a note, until the first real
    // time is set.
    setElapsed(Millis(0));
}

// Replaces the whole text each time, so a note lasts only as long as the calls keep passing it;
// leaving it out removes it.
void RecordingBadge::setElapsed(Millis elapsed, Note note) {
    QString text = QStringLiteral("\u25CF  REC ") + formatElapsed(elapsed);
    if (note == Note::waitingForPicture)
        text += QStringLiteral("  \u00B7  ") + RecordControl::tr("waiting for the picture");
    else if (note == Note::elsewhere)
        text += QStringLiteral("  \u00B7  ") + RecordControl::tr("on another device");
    setText(text);
}

QString RecordingBadge::formatElapsed(Millis elapsed) {
    // Part seconds are dropped, so 1999 ms counts as 1 s, and a negative time shows as 00:00.
    const long long total = std::max<long long>(0, elapsed.count() / 1000);
    const long long hours = total / 3600;
    // For 11045 s: hours are 3, minutes are 184 - 180 = 4, and seconds are 11045 - 60 * 184 = 5,
    // which gives "3:04:05".
    const long long minutes = total / 60 - 60 * hours;
    const long long seconds = total - 60 * (total / 60);
    const QString mmss =
        QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    // Hours appear only from 3600 s on and are not padded, so 3599 s is "59:59" and 3600 s is
    // "1:00:00".
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + mmss : mmss;
}

// Known codes get a fixed, translated sentence. Other errors get the general failure with their
// own message behind it, so "disk full" reads "Recording failed: disk full"; without an error or a
// message the general text stands alone.
QString recordingErrorMessage(const std::optional<Error>& error) {
    switch (recordingErrorCode(error)) {
        case RecordingErrorCode::busy:
            return RecordControl::tr("Recording is already running on another device");
        case RecordingErrorCode::babyNotConnected:
            return RecordControl::tr("Connect to the baby station first");
        // This case reads `error` directly, so it relies on `recordingErrorCode` answering
        // `interrupted` only when an error is set.
        case RecordingErrorCode::interrupted:
            // A recording that went on or ended by itself says so in its own words.
            return QString::fromStdString(error->message);
        default:
            break;
    }
    if (error && !error->message.empty())
        return RecordControl::tr("Recording failed") + QStringLiteral(": ") +
               QString::fromStdString(error->message);
    return RecordControl::tr("Recording failed");
}

// ---- Dialogs ----

QCoro::Task<std::optional<RecordingQuality>> showRecordingQualitySheet(QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog =
        makeDialog(parent, QStringLiteral("qualityDialog"), RecordControl::tr("Recording quality"),
                   RecordControl::tr("Choose quality, then where to save the clips."), &column);
    const struct {
        RecordingQuality quality;
        const char* iconName;
        QString text;
    } rows[] = {{RecordingQuality::low, "sd_card", RecordControl::tr("Low - smaller files (~360p)")},
                {RecordingQuality::medium, "high_quality", RecordControl::tr("Medium - balanced (~540p)")},
                {RecordingQuality::high, "hd", RecordControl::tr("High - best quality (~720p)")}};
    // The enum value itself is the row's number. It is cast back after the wait, so the order of
    // the rows can change without touching the result.
    for (const auto& row : rows)
        column->addWidget(
            choiceRow(dialog, QString::fromLatin1(row.iconName), row.text, {}, int(row.quality),
                      QStringLiteral("quality-") + QString::fromUtf8(name(row.quality).data())));
    addCancel(dialog, column);
    const auto chosen = co_await choose(dialog);
    co_return chosen ? std::optional<RecordingQuality>(RecordingQuality(*chosen)) : std::nullopt;
}

QCoro::Task<std::optional<RecordingSink>> showRecordingSinkSheet(QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog =
        makeDialog(parent, QStringLiteral("sinkDialog"), RecordControl::tr("Save recording to"),
                   RecordControl::tr("Only one recording can run at a time per baby station."), &column);
    column->addWidget(
        choiceRow(dialog, QStringLiteral("smartphone"), RecordControl::tr("Baby station"),
                  RecordControl::tr(
                      "Saved on the baby station itself (a phone\u2019s gallery, a computer\u2019s videos "
                      "folder, in Crivana). Keeps going if you disconnect."),
                  int(RecordingSink::baby), QStringLiteral("sink-baby")));
    column->addWidget(choiceRow(
        dialog, QStringLiteral("computer"), RecordControl::tr("This computer"),
        RecordControl::tr("You choose where to save on this computer. Keep this app open while recording."),
        int(RecordingSink::parentLocal), QStringLiteral("sink-parentLocal")));
    addCancel(dialog, column);
    // The number is the enum value given to the row above, so the cast back yields exactly the
    // destination that was clicked.
    const auto chosen = co_await choose(dialog);
    co_return chosen ? std::optional<RecordingSink>(RecordingSink(*chosen)) : std::nullopt;
}

QCoro::Task<std::optional<QList<int>>> showRecordingCamerasSheet(QWidget* parent,
                                                                 std::vector<RecordingCameraChoice> choices,
                                                                 QList<int> initial) {
    QVBoxLayout* column = nullptr;
    QDialog* dialog = makeDialog(
        parent, QStringLiteral("camerasDialog"), RecordControl::tr("Cameras to record"),
        RecordControl::tr(
            "Select every camera you want to record. Each selected camera saves clips on that baby "
            "device (or on this computer if you choose local save)."),
        &column);
    // Shared by the check boxes' handlers and this coroutine, which reads it after the dialog has
    // closed. It holds positions in `choices`, in the order they were ticked: from [0, 2],
    // clearing 0 and ticking it again leaves [2, 0].
    auto selection = std::make_shared<QList<int>>(initial);
    auto* none = textLabel(RecordControl::tr("Select at least one camera"),
                           AppTheme::text(9, QFont::DemiBold), dialog, palette::error);
    none->setObjectName(QStringLiteral("noneSelected"));
    auto* start = new QPushButton(RecordControl::tr("Start recording"), dialog);
    start->setObjectName(QStringLiteral("startRecording"));
    start->setFont(AppTheme::display(11));
    start->setMinimumHeight(44);
    // Keeps the hint and the button opposite to each other: with nothing selected the hint shows
    // and the button is disabled.
    auto update = [selection, none, start] {
        none->setVisible(selection->isEmpty());
        start->setEnabled(!selection->isEmpty());
    };
    for (std::size_t i = 0; i < choices.size(); ++i) {
        auto* box = new QCheckBox(choices[i].label, dialog);
        box->setObjectName(QStringLiteral("camera-%1").arg(i));
        box->setFont(AppTheme::text(11, QFont::Bold));
        // Set before the handler is connected, so the initial ticks do not run it; `selection`
        // already contains them.
        box->setChecked(selection->contains(int(i)));
        // A camera that can't record keeps its row, so positions still match the caller's list.
        // `initial` should name enabled rows only, as a disabled one can't be unticked by the
        // user.
        box->setEnabled(choices[i].enabled);
        box->setProperty("cameraChoice", true);
        QObject::connect(box, &QCheckBox::toggled, dialog, [selection, update, index = int(i)](bool on) {
            // The test for presence keeps each position in the list once, so no camera can be
            // returned twice.
            if (on && !selection->contains(index))
                selection->append(index);
            else if (!on)
                selection->removeAll(index);
            update();
        });
        column->addWidget(box);
    }
    column->addWidget(none);
    column->addSpacing(6);
    column->addWidget(start);
    // Here the number carries no meaning: `choose` only needs some valid choice to tell a start
    // from a cancel, and the answer itself is in `selection`.
    QObject::connect(start, &QPushButton::clicked, dialog, [dialog] {
        dialog->setProperty("choice", 1);
        dialog->accept();
    });
    // Brings hint and button in line with `initial` before the dialog shows, since no toggle has
    // run the handler yet.
    update();
    const auto chosen = co_await choose(dialog);
    if (!chosen || selection->isEmpty())
        co_return std::nullopt;
    co_return *selection;
}

// ---- The button ----

RecordControl::RecordControl(std::shared_ptr<SessionProvider> session, FolderPicker pickFolder, bool overlay,
                             QWidget* parent)
    : QPushButton(parent),
      m_session(std::move(session)),
      m_pickFolder(pickFolder ? std::move(pickFolder) : askForRecordingsFolder),
      m_overlay(overlay) {
    // An empty `pickFolder` was replaced by `askForRecordingsFolder` above, so `startOn` can call
    // the member without testing it.
    setObjectName(QStringLiteral("record"));
    setFixedSize(48, 48);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // The button may therefore be destroyed while handleTap waits, which is why the coroutines
    // here guard `this`.
    connect(this, &QPushButton::clicked, this, [this] { handleTap(); });
    refresh();
}

// Any one of the three signs is enough. A camera whose status has left `connected` still counts
// while its renderer holds a stream.
bool RecordControl::canRecord(const WebRtcController& camera) {
    return camera.canControlBabyStation() || camera.status() == MonitorStatus::connected ||
           camera.remoteRenderer()->stream() != nullptr;
}

bool RecordControl::stoppableHere(const WebRtcController& camera) {
    // What this station writes, or what it asked the baby station to record on itself; another
    // parent's recording is only shown.
    return camera.recordingHere() || (camera.recording() && camera.recordingSink() == RecordingSink::baby);
}

bool RecordControl::recordedElsewhere(const WebRtcController& camera) {
    return camera.recording() && !stoppableHere(camera);
}

void RecordControl::refresh() {
    const auto& cams = m_session->parentCams();
    m_recording = std::any_of(cams.begin(), cams.end(), [](const auto& c) { return stoppableHere(*c); });
    // A recording that can be stopped here takes precedence. With one camera recorded here and
    // another elsewhere, the button offers to stop, and `stopAll` passes over the second.
    m_elsewhere = !m_recording &&
                  std::any_of(cams.begin(), cams.end(), [](const auto& c) { return recordedElsewhere(*c); });
    const bool any = std::any_of(cams.begin(), cams.end(), [](const auto& c) { return canRecord(*c); });
    const QString label = m_recording   ? tr("Stop recording")
                          : m_elsewhere ? tr("Recording on another device; stop it there")
                          : any         ? tr("Record")
                                        : tr("Connect to the baby station first");
    setToolTip(label);
    setAccessibleName(label);
    // The painted shape depends on `m_recording`, so new flags need a repaint.
    update();
}

// Draws the whole button itself without the base class, so the style adds neither frame nor focus
// mark.
void RecordControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outline: in the 48 by 48 button the circle runs from 1 to
    // 47, centred on 24.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    if (m_recording) {
        painter.setBrush(palette::error);
        painter.drawEllipse(circle);
        QPainterPath square;
        // Moving the 16 by 16 square to the centre minus 8 puts it at 16 to 32 in both directions.
        square.addRoundedRect(QRectF(0, 0, 16, 16).translated(circle.center() - QPointF(8, 8)), 3, 3);
        painter.fillPath(square, Qt::white);
    } else {
        painter.setBrush(m_overlay ? QColor(0, 0, 0, 115) : palette::surface);
        if (!m_overlay)
            painter.setPen(QPen(QColor(AppTheme::rgba(palette::ink, 0.12)), 1));
        painter.drawEllipse(circle);
        // Drops the outline's pen again, or the red dot would get a border in the non-overlay
        // look.
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::error);
        painter.drawEllipse(circle.center(), 9, 9);
    }
    // The ring is inset once more, to 2 to 46; its pen of 2 then covers 1 to 47 and stays within
    // the circle.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette::secondary, 2));
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
}

QWidget* RecordControl::snackHost() const {
    // The screen the control sits on: the snack bars float over its whole width.
    QWidget* host = parentWidget();
    // The screen is matched by its class name as text, so a rename must be repeated here or the
    // climb goes on to the topmost widget. Without a parent the result is null.
    while (host && host->parentWidget() && !host->inherits("crivana::ui::ParentMonitorScreen"))
        host = host->parentWidget();
    return host;
}

QCoro::Task<> RecordControl::handleTap() {
    QPointer<RecordControl> self(this);
    // A copy, since the session's own list can change during the waits.
    const auto cams = m_session->parentCams();
    if (cams.empty())
        co_return;
    // Stopping comes first and asks nothing. Both flags date from the last `refresh`, not from
    // this press.
    if (m_recording) {
        co_await stopAll();
        co_return;
    }
    if (m_elsewhere) {
        showSnack(snackHost(), tr("Recording on another device; stop it there"));
        co_return;
    }
    // The dialog's window can close and take the button along, so `self` is tested after this wait
    // before any member is used again.
    const auto quality = co_await showRecordingQualitySheet(this);
    if (!quality || !self)
        co_return;
    const auto cameras = co_await pickCameras();
    if (!self || !cameras || cameras->empty())
        co_return;
    co_await startOn(*cameras, *quality);
}

QCoro::Task<std::optional<std::vector<SessionProvider::ControllerPtr>>> RecordControl::pickCameras() {
    QPointer<RecordControl> self(this);
    const auto cams = m_session->parentCams();
    std::vector<SessionProvider::ControllerPtr> candidates;
    for (const auto& camera : cams)
        if (canRecord(*camera))
            candidates.push_back(camera);
    if (candidates.empty()) {
        showSnack(snackHost(), tr("Connect to the baby station first"));
        co_return std::nullopt;
    }
    // `candidates` is not empty here, so the only camera is known to be able to record and there
    // is nothing to ask.
    if (cams.size() == 1)
        co_return candidates;
    std::vector<RecordingCameraChoice> choices;
    QList<int> initial;
    // Every camera gets a row, also those that can't record, so a row's position equals its index
    // in `cams`. With three cameras and the second one unable to record, `initial` is [0, 2].
    for (std::size_t i = 0; i < cams.size(); ++i) {
        const bool can = canRecord(*cams[i]);
        choices.push_back({cameraName(*m_session, cams[i]), can});
        if (can)
            initial.append(int(i));
    }
    const auto chosen = co_await showRecordingCamerasSheet(this, choices, initial);
    if (!self || !chosen || chosen->isEmpty())
        co_return std::nullopt;
    std::vector<SessionProvider::ControllerPtr> picked;
    const auto now = m_session->parentCams();
    // The dialog may have been open for long, so a chosen camera must still be able to record and
    // still belong to the session. The indexes refer to the old copy `cams`, not to `now`, where
    // positions may have shifted.
    for (int index : *chosen)
        if (index >= 0 && std::size_t(index) < cams.size() && canRecord(*cams[std::size_t(index)]) &&
            std::find(now.begin(), now.end(), cams[std::size_t(index)]) != now.end())
            picked.push_back(cams[std::size_t(index)]);
    // This can be an empty list when all chosen cameras dropped out meanwhile; `handleTap` then
    // ends without starting.
    co_return picked;
}

QCoro::Task<> RecordControl::startOn(std::vector<SessionProvider::ControllerPtr> cameras,
                                     RecordingQuality quality) {
    QPointer<RecordControl> self(this);
    if (cameras.empty())
        co_return;
    // Going back to the event loop lets the closed dialog's deleteLater() take effect before the
    // next dialog opens.
    co_await pause(120);
    if (!self)
        co_return;
    const auto sink = co_await showRecordingSinkSheet(this);
    if (!self || !sink)
        co_return;
    // Stays none when the baby station records, and is passed on like that.
    std::optional<QString> folder;
    if (*sink == RecordingSink::parentLocal) {
        co_await pause(150);
        if (!self)
            co_return;
        // Only the first camera's remembered folder is the starting point, and the one folder
        // picked then goes to all the cameras.
        const std::optional<QString> remembered = cameras.front()->loadRememberedRecordingsDirectory();
        folder = co_await m_pickFolder(this, remembered);
        if (!self || !folder)
            co_return;
    }
    int started = 0;
    std::optional<Error> remembered;
    QPointer<QWidget> host(snackHost());
    // One camera after another, each waiting for the one before. The loop uses only what the
    // coroutine holds, so the remaining cameras are still started if the button goes away; only
    // the message needs it.
    for (const auto& camera : cameras) {
        const bool ok = co_await camera->setRecording(true, folder, quality, *sink);
        if (ok)
            ++started;
        else if (!remembered && camera->recordingError())
            remembered = camera->recordingError();
    }
    // Silent when every camera started. If two of three start and the third leaves an error, that
    // error shows; if none starts and none leaves one, the general failure text does.
    if (self && host && (started == 0 || remembered))
        showSnack(host, recordingErrorMessage(remembered));
}

QCoro::Task<> RecordControl::stopAll() {
    QPointer<RecordControl> self(this);
    QPointer<QWidget> host(snackHost());
    std::optional<QString> savedPath;
    SessionProvider::ControllerPtr savedCamera;
    SessionProvider::ControllerPtr savedOnBaby;
    std::optional<Error> error;
    // Over a copy: a camera removed or a hang-up while one stops changes the session's list; each
    // camera is looked at again after every wait.
    const auto session = m_session;
    // The coroutine holds both the session and this list, so the remaining cameras are still
    // stopped if the button is destroyed during a wait.
    const auto cameras = session->parentCams();
    auto stillThere = [&session](const SessionProvider::ControllerPtr& camera) {
        const auto& now = session->parentCams();
        return std::find(now.begin(), now.end(), camera) != now.end();
    };
    for (const auto& camera : cameras) {
        // Tested anew for each camera, because its recording may have ended, or the camera may
        // have left the session, while an earlier one was stopping.
        if (!stillThere(camera) || !stoppableHere(*camera))
            continue;
        // Read before the stop, which ends the very state it asks about.
        const bool local = camera->recordingHere();
        const bool stopped = co_await camera->setRecording(false);
        if (!local) {
            if (stopped)
                savedOnBaby = camera;
            continue;
        }
        // With several local recordings the last path found is the one shown, together with its
        // camera, while `error` keeps the first failure.
        if (const auto& path = camera->parentLocalRecording().lastSavedPath()) {
            savedPath = path;
            savedCamera = camera;
        } else if (!error) {
            error = camera->recordingError();
        }
    }
    // From here on there are only messages, and they need the screen to be there still.
    if (!self || !host)
        co_return;
    // One message at most: a saved file comes before an error, and an error before a save on the
    // baby station.
    if (savedPath) {
        clearSnacks(host);
        // The message may stay long on the screen, so its action holds the camera weakly and does
        // nothing once the camera is gone.
        std::weak_ptr<WebRtcController> weak = savedCamera;
        const QString folder = QFileInfo(*savedPath).absolutePath();
        // These two texts stay English in both languages.
        showSnack(host, QStringLiteral("Saved: ") + *savedPath,
                  {.actionText = QStringLiteral("Show in folder"),
                   .action =
                       [weak, host, folder] {
                           if (auto camera = weak.lock())
                               showFolderOrSay(camera, host, folder);
                       },
                   .persistent = true,
                   .displayMs = 8000,
                   .bottomMargin = 88});
    } else if (error) {
        showSnack(host, recordingErrorMessage(error));
    } else if (savedOnBaby) {
        // The folder is optional, so the text without a place is used when none is known.
        const auto& folder = savedOnBaby->babyRecordingsFolder();
        showSnack(host,
                  folder ? tr("Saved on the baby station, in %1").arg(QString::fromStdString(*folder))
                         : tr("Saved on the baby station"),
                  {.displayMs = 8000, .bottomMargin = 88});
    }
}

}  // namespace crivana::ui
