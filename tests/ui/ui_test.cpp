// The parent station's screens, driven as a parent would: real widgets on the fake engine and the
// real signaling server, offscreen. Screenshots of each land in the build tree.

#include "fake/fake_engine.h"
#include "platform/manual_clock.h"
#include "platform/method_channel.h"
#include "providers/session_provider.h"
#include "services/clips/clip_library.h"
#include "services/recording/local_recording_service.h"
#include "services/recording/parent_local_recording_service.h"
#include "services/settings/settings_service.h"
#include "services/signaling/signaling_service.h"
#include "services/timeline/level_history.h"
#include "services/timeline/sleep_timeline_service.h"
#include "services/trust/pairing_window.h"
#include "services/trust/remembered_stations.h"
#include "services/trust/station_identity.h"
#include "support/signal_server_thread.h"
#include "support/task_runner.h"
#include "ui/alarm.h"
#include "ui/app_theme.h"
#include "ui/baby_screen.h"
#include "ui/camera_grid.h"
#include "ui/camera_pane.h"
#include "ui/camera_signals.h"
#include "ui/camera_state.h"
#include "ui/clip_player.h"
#include "ui/clip_view.h"
#include "ui/contrast_preference.h"
#include "ui/diary_sheet.h"
#include "ui/fullscreen_view.h"
#include "ui/localization.h"
#include "ui/main_window.h"
#include "ui/mini_monitor.h"
#include "ui/monitor_views.h"
#include "ui/navigator.h"
#include "ui/night_chart.h"
#include "ui/pairing_screen.h"
#include "ui/parent_monitor_screen.h"
#include "ui/record_control.h"
#include "ui/role_selection_screen.h"
#include "ui/screen_lock_watch.h"
#include "ui/screen_mode_sheet.h"
#include "ui/screens.h"
#include "ui/settings_screen.h"
#include "ui/shortcut_list.h"
#include "ui/snack.h"
#include "ui/sound_output.h"
#include "ui/tray_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include <QCoroTimer>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace crivana;
using namespace crivana::ui;
using crivana::test::finish;
using crivana::test::runUntil;
using crivana::test::spin;

namespace {

// The folder is made on every call because mkpath also succeeds when it already exists. Whether
// the picture could be saved is not checked, so a missing screenshot does not fail a test. A
// second grab under the same name, such as "banner", replaces banner.png.
void screenshot(QWidget* widget, const QString& name) {
    QDir().mkpath(QStringLiteral(CRIVANA_SCREENSHOTS));
    widget->grab().save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/" + name + ".png");
}

/// The texts a screenshot shows (labels, buttons, placeholders) and the tips of what it shows.
QStringList shownTexts(QWidget* widget) {
    // Collected in the order findChildren gives, which follows the widget tree and not the layout,
    // so callers compare by content and not by position.
    QStringList texts;
    // Visibility is judged relative to the grabbed widget. A child hidden by one of its ancestors
    // inside that widget is left out, while the widget itself need not be on screen. Texts of
    // nothing but blanks are skipped too.
    auto take = [&](QWidget* w, const QString& text) {
        if ((w == widget || w->isVisibleTo(widget)) && !text.trimmed().isEmpty())
            texts << text;
    };
    // The search goes through the whole tree below the widget, so a sheet or banner laid over a
    // screen gives its texts as well.
    for (auto* w : widget->findChildren<QWidget*>()) {
        // The tip is taken besides the widget's own text, so an icon button without words still
        // adds what it says when pointed at.
        take(w, w->toolTip());
        // The three kinds exclude one another, so the order of the casts does not matter.
        // QAbstractButton covers push buttons, tool buttons and check boxes in one branch. Of a
        // line edit the placeholder is taken and not what was typed, since typed text is not
        // translated.
        if (auto* l = qobject_cast<QLabel*>(w))
            take(l, l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            take(b, b->text());
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            take(e, e->placeholderText());
    }
    // Two panes often carry the same tips. One copy of a text is enough, and it keeps a leftover
    // English text from being reported once per pane.
    texts.removeDuplicates();
    return texts;
}

/// Screenshots of the same screens in English and in Slovak, each with the texts it shows.
class BothLanguages {
public:
    // The language goes last in the file name, so "settings" gives settings-en.png and
    // settings-sk.png side by side. Shooting the same name again in the same language replaces the
    // earlier texts.
    void shoot(QWidget* widget, const QString& name, const QString& language) {
        screenshot(widget, name + "-" + language);
        m_texts[language][name] = shownTexts(widget);
    }
    /// Every screenshot was taken in both languages and shows texts, and none of its Slovak texts is
    /// the English one unless it reads the same in both: `neutral` (names), or beginning with one of
    /// `neutralStarts` (texts English in both languages).
    void expectTranslated(const QStringList& neutral, const QStringList& neutralStarts = {}) const {
        // at() throws when a language was not shot at all, which gtest reports as a failure of the
        // test instead of comparing against an empty set.
        const auto& english = m_texts.at(QStringLiteral("en"));
        const auto& slovak = m_texts.at(QStringLiteral("sk"));
        // Equal counts together with the lookup of every English name below mean that both
        // languages have the same names. With {a, b} against {a, c} the counts agree, but the
        // lookup of "b" fails.
        EXPECT_EQ(english.size(), slovak.size());
        // Matches a text without a single ASCII letter, such as "00:00" or a PIN. Such a text
        // reads the same in both languages and is no sign of a missing translation.
        static const QRegularExpression noWords(QStringLiteral("^[^A-Za-z]*$"));
        // Goes by the English screens. For each one the Slovak texts of the same name are checked
        // against the whole set of English texts, not pair by pair, so a changed order of widgets
        // does no harm.
        for (const auto& [name, texts] : english) {
            SCOPED_TRACE(name.toStdString());
            // A failed ASSERT returns from this function, which also keeps the at() below from
            // throwing for a name that Slovak lacks.
            ASSERT_TRUE(slovak.count(name));
            EXPECT_FALSE(texts.isEmpty());
            // A failure is added for each leftover text and the loop goes on, so one run lists
            // them together and not just the first.
            for (const QString& text : slovak.at(name))
                if (texts.contains(text) && !noWords.match(text).hasMatch() && !neutral.contains(text) &&
                    std::none_of(neutralStarts.begin(), neutralStarts.end(),
                                 [&](const QString& same) { return text.startsWith(same); }))
                    ADD_FAILURE() << "in English in Slovak too: " << text.toStdString();
        }
    }

private:
    // Language first, then screenshot name, then the texts shown in it.
    std::map<QString, std::map<QString, QStringList>> m_texts;
};

/// The question open before a step that ends watching (hang-up, quit, removing a camera), if any.
QMessageBox* confirmBox() {
    // A QMessageBox with a parent widget is still a top-level window, so it is looked for here and
    // not among the children of a screen. Requiring it to be visible leaves out a box that was
    // answered and still waits for its deletion.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top);
            box && box->objectName() == QStringLiteral("confirm") && box->isVisible())
            return box;
    // Null is a result the tests use: after an answer, or where nothing should be asked, they
    // expect exactly this.
    return nullptr;
}

/// Answers that question; false when none was asked.
bool answer(bool yes) {
    // Looked up anew on every call, so a caller can go on calling until false comes back, as
    // TalkTest's TearDown does to clear away whatever is open.
    QMessageBox* box = confirmBox();
    if (!box)
        return false;
    // The buttons are found by object name and not by their words, so this works in both
    // languages.
    QTest::mouseClick(box->findChild<QPushButton*>(yes ? "confirmYes" : "confirmNo"), Qt::LeftButton);
    // Lets the work that the click queued run before the caller looks at the result. Work that
    // waits for the server takes longer and needs runUntil.
    QApplication::processEvents();
    return true;
}

/// One parent station: its session on the fake engine and the real server, and a window of screens.
class ScreensTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the temporary folder exists
    // before the two stores placed in it. The settings open prefs.ini through a factory of their
    // own, while the timeline writes through settingsStore on the same file. Within one process Qt
    // keeps such QSettings objects in step.
    ScreensTest()
        : settingsStore(dir.filePath("prefs.ini"), QSettings::IniFormat),
          settings(
              [this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); },
              {}),
          timeline([this] { return &settingsStore; }, clock) {
        finish(settings.init());
        // Made after the settings were read, since the services it gets point to them.
        session = std::make_shared<SessionProvider>(services());
        // The role is chosen here without the role screen, so a test can pair cameras at once.
        finish(session->selectRole(DeviceRole::parent));
        // An upright window. Tests that need a wide one resize the navigator themselves, and those
        // that go on afterwards set this size again.
        navigator.resize(420, 760);
        // Tests change fields of this bundle, such as the timeline or the clock, before they make
        // a screen from it.
        screens = Screens{session, &settings, &navigator, QStringLiteral("crivana.example.org")};
        screens.notificationBus = QDBusConnection(QStringLiteral("none"));  // none on the tester's desktop
        // The role selection stays at the bottom of the stack. A depth of 1 therefore means that
        // the test is back at the start, and popToFirst() ends up here.
        navigator.push(new RoleSelectionScreen(screens));
        navigator.show();
    }
    // The session ends before it is disposed of, and the event loop then runs for a moment while
    // the engine, clock and server still exist, so what the shutdown queued finds them alive. A
    // test that put another session in `session` has that one torn down here.
    ~ScreensTest() override {
        finish(session->endSession());
        session->dispose();
        spin(50);
    }

    /// The fake engine, the manual clock, the real server and the temp stores (a baby station in the
    /// test uses them too).
    SessionServices services() {
        // A new value on every call, holding pointers to members of the fixture. A test may change
        // its own copy, for instance the address of the server, without touching other stations,
        // but a station made from it must not outlive the fixture.
        SessionServices services;
        services.engine = engine;
        services.clock = &clock;
        services.endpoint = SignalingEndpoint{QUrl(QString::fromStdString(server.endpoint())),
                                              QString::fromStdString(server.token())};
        services.settings = &settings;
        services.timeline = &timeline;
        // Stands for showing a file in the desktop's file manager. The path is only noted, so no
        // program is started and a test can compare what would have been shown.
        services.reveal = [this](const QString& path, bool) { revealed.push_back(path); };
        services.recorder = recorder;
        return services;
    }

    // The screen is pushed on the navigator, which deletes it after it is popped. The returned
    // pointer is good just as long as the screen stays on the stack.
    PairingScreen* openPairing(bool addAnother) {
        auto* pairing = new PairingScreen(screens, addAnother);
        navigator.push(pairing);
        return pairing;
    }

    // The result is not checked. A room without a baby station is wanted in many tests, where the
    // camera then waits and after a while counts as lost.
    void pair(const QString& pin) { finish(session->addParentCam(pin.toStdString())); }

    /// A baby station in the room of `pin` as the server sees it: what a new PIN needs to count.
    void babyStationIn(const std::string& pin) {
        // A bare member of the room: it joins as the baby but makes no offer, so the camera finds
        // somebody there and still gets no link. It is kept in the fixture, so the room stays
        // occupied until the test is over.
        babyRooms.push_back(std::make_unique<SignalingService>(*services().endpoint));
        // A failed ASSERT leaves this helper but not the test that called it. The test then goes
        // on and fails at its own first wait.
        ASSERT_TRUE(finish(babyRooms.back()->connect())->ok());
        ASSERT_TRUE(finish(babyRooms.back()->joinRoom(DeviceRole::baby, pin))->ok());
    }

    /// A baby station on the fake engine paired as a camera whose sound arrives on the returned track.
    std::shared_ptr<engine::fake::FakeTrack> pairWithSound(const std::string& pin) {
        // A complete station and not just a room member: it answers the parent with an offer, so a
        // fake peer connection comes into being on the parent's side. It is kept in the fixture so
        // that it lives as long as the test.
        pairedBabies.push_back(WebRtcController::create(DeviceRole::baby, std::nullopt, services()));
        EXPECT_TRUE(finish(pairedBabies.back()->startSession(pin))->ok());
        pair(QString::fromStdString(pin));
        // The newest camera is the last in the list, so this is the one paired on the line before.
        const auto camera = session->parentCams().back();
        // The signals travel through the real server, so the connection needs real time. The
        // manual clock has no part in this wait.
        EXPECT_TRUE(runUntil([&] { return !camera->peers().empty() && camera->peers().front()->pc; }, 5000));
        auto sound = std::make_shared<engine::fake::FakeTrack>("sound-" + pin, "audio", true);
        // The track is put in a stream and handed over with it, as a remote track reaches a peer
        // connection.
        auto stream = std::make_shared<engine::fake::FakeStream>("remote-" + pin);
        stream->addTrack(sound);
        // The downcast holds because both ends use the fixture's fake engine, which makes the
        // connections.
        std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
            ->receiveTrack(sound, {stream});
        return sound;
    }
    /// One block of a steady tone at `amplitude`.
    static void play(engine::fake::FakeTrack& track, std::int16_t amplitude) {
        // 480 samples at 48000 a second are 10 ms of sound. Against the full scale of 32768 an
        // amplitude of 1000 is about 0.03, 3000 about 0.09 and 16000 about 0.49. With the cry
        // threshold of 0.12 the first counts as quiet and the last as loud.
        std::vector<std::int16_t> samples(480, amplitude);
        track.play(engine::AudioBlock{samples.data(), 480, 1, 48000});
    }

    // Declared first and so destroyed last, after the stores that write into it.
    QTemporaryDir dir;
    QSettings settingsStore;
    SettingsService settings;
    // Time that moves when a test advances it. Anything measured on it, such as the lost-link
    // time, stands still during spin() and runUntil().
    ManualClock clock;
    SleepTimelineService timeline;
    // Filled by the reveal callback of services().
    std::vector<QString> revealed;                                        // what "Show in folder" showed
    MethodChannel recorder{QString::fromLatin1(desktopRecorderChannel)};  // to a test's movie writer
    // Shared by the parent's cameras and by the baby stations of a test, so failures and
    // connections set on it concern both sides.
    std::shared_ptr<engine::fake::FakeEngine> engine = std::make_shared<engine::fake::FakeEngine>();
    test::SignalServerThread server;
    // The bundle in `screens` holds the same session, so a test that replaces one has to replace
    // the other as well.
    std::shared_ptr<SessionProvider> session;
    Navigator navigator;
    Screens screens;
    // These two lists come last and so are destroyed first, while the server and the engine that
    // their stations use still exist.
    std::vector<std::shared_ptr<WebRtcController>> pairedBabies;
    std::vector<std::unique_ptr<SignalingService>> babyRooms;
};

}  // namespace

TEST(Localization, LanguageFollowsTheSystemsLanguageOnly) {
    // The language decides and not the country: Slovak spoken in Czechia gives Slovak, Czech in
    // the same country gives English. A system that names no locale gets English.
    const std::pair<std::optional<QLocale>, const char*> cases[] = {
        {QLocale(QLocale::Slovak, QLocale::Slovakia), "sk"},
        {QLocale(QLocale::Slovak, QLocale::Czechia), "sk"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale(QLocale::German, QLocale::Germany), "en"},
        {QLocale(QLocale::Czech, QLocale::Czechia), "en"},
        {std::nullopt, "en"},
    };
    for (const auto& [locale, language] : cases)
        EXPECT_EQ(resolveLanguage(locale), language) << (locale ? locale->name().toStdString() : "none");
}

// The catalogue brought up to date with the sources (the desktop's and the web page's), in a copy:
// a new text without its Slovak, or one the sources no longer use, shows there.
TEST(Localization, EveryTextHasItsSlovakForm) {
    QTemporaryDir dir;
    // lupdate rewrites the file it is given, so it works on a copy and the source tree stays as it
    // was.
    const QString copy = dir.filePath(QStringLiteral("crivana_sk.ts"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CRIVANA_TS_FILE), copy));
    // QFile::copy takes over the permissions too. From a read-only source tree the copy would be
    // read-only, and lupdate could not write it.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    // The tool does the search for texts, so the test knows no list of its own that could fall
    // behind the sources.
    QProcess lupdate;
    // Both output channels end up in one text, which is printed with a failure.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(CRIVANA_LUPDATE),
                  {QStringLiteral("-project"), QStringLiteral(CRIVANA_LUPDATE_PROJECT),
                   QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-ts"), copy});
    // Up to a minute, far more than the 30 s default of waitForFinished, because lupdate parses
    // the sources of the whole project.
    ASSERT_TRUE(lupdate.waitForFinished(60'000));
    const QString said = QString::fromUtf8(lupdate.readAll());
    // Checked before the file is read: after a failed run the copy would still hold the old
    // catalogue, which could look complete.
    ASSERT_EQ(lupdate.exitCode(), 0) << said.toStdString();
    QFile ts(copy);
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ts.readAll());
    // An empty or wrongly found catalogue has no unfinished text either and would pass the check
    // below. A lower bound on the number of texts rules that out.
    EXPECT_GT(text.count("<source>"), 30);
    // Each text lupdate left without a finished translation, or found no longer used.
    QStringList open;
    // Cut at the end of each message, so a piece holds one message and the two searches below
    // cannot mix neighbours.
    for (const QString& message : text.split(QStringLiteral("</message>"))) {
        // In a .ts file a finished translation carries no type attribute, while an unfinished,
        // vanished or obsolete one does. An empty element without the attribute is caught by the
        // second search. The text between the source tags is what the failure lists.
        if (message.contains(QStringLiteral("<translation type=")) ||
            message.contains(QStringLiteral("<translation></translation>")))
            open << message.section(QStringLiteral("<source>"), 1).section(QStringLiteral("</source>"), 0, 0);
    }
    EXPECT_TRUE(open.isEmpty()) << open.join('\n').toStdString() << "\n" << said.toStdString();
    // Besides being complete, the catalogue has to be in use: one text with a number filled in and
    // one status are asked for in Slovak. The tests make such an object for a block, and the
    // screens made within it speak that language.
    Localization slovak(QStringLiteral("sk"));
    EXPECT_EQ(defaultCameraName(1), QStringLiteral("Kamera 1"));
    EXPECT_EQ(statusLabel(MonitorStatus::negotiating, {}), QStringLiteral("Pripájam\u2026"));
}

TEST(StatusChip, LabelsColoursAndTheSanitisedPath) {
    // `type` does two jobs. It is the connection type given to the label, except for the value
    // "parent", which marks the row that a parent station shows and is replaced by an empty type
    // below.
    struct Case {
        MonitorStatus status;
        std::string type;
        const char* label;
        // Written as 0xAARRGGBB, fully opaque, which is also what rgba() returns.
        QRgb colour;
    };
    // The dashes, arrows and blanks around a connection type are stripped: "  – relay → " leaves
    // "relay". Where nothing but such signs remains, the label is plain "Connected" without a
    // trailing dash. A state other than connected does not show the type, as the row for
    // reconnecting over "LAN" says.
    const Case cases[] = {
        {MonitorStatus::idle, "", "Ready", 0xFF6B6B6B},
        {MonitorStatus::waitingPeer, "", "Waiting for parent", 0xFFEF6C00},
        {MonitorStatus::waitingPeer, "parent", "Waiting for baby station", 0xFFEF6C00},
        {MonitorStatus::negotiating, "", "Connecting\u2026", 0xFFE8C22E},
        {MonitorStatus::connected, "LAN", "Connected - LAN", 0xFF2E7D32},
        {MonitorStatus::connected, "  \u2013 relay \u2192 ", "Connected - relay", 0xFF2E7D32},
        {MonitorStatus::connected, "- \u2014 \u2192 -", "Connected", 0xFF2E7D32},
        {MonitorStatus::connected, "", "Connected", 0xFF2E7D32},
        {MonitorStatus::reconnecting, "LAN", "Reconnecting\u2026", 0xFFFF5722},
        {MonitorStatus::error, "", "Error", 0xFFC62828},
    };
    for (const auto& c : cases) {
        // A parent station waits for its baby station; the "parent" row is shown by one.
        const DeviceRole viewer = c.type == "parent" ? DeviceRole::parent : DeviceRole::baby;
        // The same waiting status reads differently for the two viewers, so the role is passed
        // along with the status.
        EXPECT_EQ(statusLabel(c.status, c.type == "parent" ? std::string() : c.type, viewer),
                  QString::fromUtf8(c.label))
            << c.type;
        // The colour is a matter of the status alone. Neither the type nor the viewer takes part.
        EXPECT_EQ(statusColor(c.status).rgba(), c.colour);
    }
}

TEST(CryBanner, DismissedStaysAwayUntilANewAlert) {
    // Declared before the banner that becomes its child. The banner is then destroyed first and
    // takes itself off its parent, so it is not deleted twice.
    QWidget area;
    area.resize(400, 300);
    CryAlertBanner banner(false, &area);
    area.show();
    // No alert has been set, so nothing shows yet.
    EXPECT_FALSE(banner.showing());
    banner.setAlert(true);
    EXPECT_TRUE(banner.showing());
    // The close mark is pressed as a parent would, and not through a method of the banner.
    QTest::mouseClick(banner.findChild<QToolButton*>("dismiss"), Qt::LeftButton);
    EXPECT_FALSE(banner.showing());
    banner.setAlert(true);  // the same alert goes on
    EXPECT_FALSE(banner.showing());
    // The alert has to fall before it can count as new. Only then does the next rise undo the
    // dismissal.
    banner.setAlert(false);
    banner.setAlert(true);  // a new one
    EXPECT_TRUE(banner.showing());
    // Gives the banner time to come up in full before its colour is read from the picture.
    spin(400);
    QImage shot = area.grab().toImage();
    // A point half way across the 400 px wide area and 4 px below its top. name() gives #rrggbb,
    // so alpha does not take part in the comparison.
    EXPECT_EQ(QColor(shot.pixel(200, 4)).name(), palette::error.name());  // the strip is red
    screenshot(&area, "banner");
}

TEST(TalkButton, AsksToTalkWhileHeldAndShowsOnlyWhatItIsTold) {
    PttButton button;
    // Each request of the button is noted in order, true for a press and false for a release.
    std::vector<bool> asked;
    QObject::connect(&button, &PttButton::activeWanted, &button, [&](bool on) { asked.push_back(on); });
    button.show();
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<bool>{true});
    // The press is just a request. The button does not light up by itself, because the microphone
    // may fail to open, and then it would claim a talk that nobody hears.
    EXPECT_FALSE(button.active());
    // What the screen does once the talk is on.
    button.setActive(true);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // The release asks for the end although the button still shows the talk as active.
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
    EXPECT_TRUE(button.active());  // until the screen says otherwise
    // A click is a press and a release: it never leaves the talk on.
    QTest::mouseClick(&button, Qt::LeftButton);
    // Two more entries, true and then false, follow the two from the press and release above.
    EXPECT_EQ(asked, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ScreensTest, PairingChecksThePinBeforeAnyNetworkAndSaysWhatFailed) {
    auto* pairing = openPairing(false);
    // Only digits, six at most, whatever is typed or pasted.
    QTest::keyClicks(pairing->pinField(), "12a3 45-6789");
    // The digits of the typed text are 1 to 9. The letter, the blank and the dash are dropped, and
    // the field stops taking digits after six.
    EXPECT_EQ(pairing->pinField()->text(), "123456");
    pairing->pinField()->clear();
    // Pasting takes another way into the field than typing, so it is checked separately. The five
    // digits that remain serve the next step.
    QApplication::clipboard()->setText(" 98x76 5 ");
    pairing->pinField()->paste();
    // The blanks and the letter are gone and the order of the digits is kept.
    EXPECT_EQ(pairing->pinField()->text(), "98765");

    // Five digits: the error, nothing asked of the session, the button free again.
    QTest::keyClick(pairing->pinField(), Qt::Key_Return);
    EXPECT_EQ(pairing->errorText(), "PIN must be 6 digits.");
    // No camera in the list and no connection made by the engine: the check of the length came
    // before any attempt.
    EXPECT_TRUE(session->parentCams().empty());
    EXPECT_TRUE(engine->connections.empty());
    // A refused PIN must leave the screen usable, or the parent could not correct it and try
    // again.
    EXPECT_TRUE(pairing->button()->isEnabled());
    screenshot(&navigator, "pairing-error-en");

    // A PIN already paired: the duplicate text before any network.
    pair("111111");
    // The number of peers the server knows before the second attempt. Another peer would mean that
    // the duplicate had been carried to the server.
    const auto requests = server.stats().peers;
    pairing->pinField()->setText("111111");
    QTest::mouseClick(pairing->button(), Qt::LeftButton);
    // The PIN is six digits long, so this refusal comes from the comparison with the cameras
    // already paired and not from the check of the length.
    EXPECT_EQ(pairing->errorText(),
              "This camera is already connected. Enter a different PIN for another baby station.");
    EXPECT_EQ(server.stats().peers, requests);
    // The camera that is already paired is left as it was.
    EXPECT_EQ(session->parentCams().size(), 1u);
}

TEST_F(ScreensTest, AFailedConnectionShowsTheReasonOnASecondLine) {
    // Built by hand, with an address on this computer where no signaling server answers. Every
    // attempt fails by itself and the fixture's server is not involved.
    SessionServices broken;
    broken.engine = engine;
    broken.clock = &clock;
    broken.endpoint = SignalingEndpoint{QUrl("http://127.0.0.1:9/signal.php"), "token"};
    broken.settings = &settings;
    broken.timeline = &timeline;
    auto offline = std::make_shared<SessionProvider>(broken);
    finish(offline->selectRole(DeviceRole::parent));
    // A copy of the bundle with the other session. The fixture's own bundle and session stay
    // usable.
    Screens elsewhere = screens;
    elsewhere.session = offline;
    auto* pairing = new PairingScreen(elsewhere, false);
    navigator.push(pairing);
    pairing->pinField()->setText("424242");
    QTest::mouseClick(pairing->button(), Qt::LeftButton);
    // While the first attempt runs the button is disabled, so a second click cannot start another
    // pairing beside it.
    EXPECT_FALSE(pairing->button()->isEnabled());
    // The client tries three times, pausing on the manual clock between; then the next try is awaited.
    ASSERT_TRUE(runUntil(
        [&] {
            // The pauses between the tries are measured on the manual clock. Waiting in real time
            // alone would not get past the first one, so each round of the wait moves the clock by
            // half a second.
            clock.advance(std::chrono::milliseconds(500));
            return pairing->retryLine()->isVisible();
        },
        20'000));
    // The first line is the fixed sentence for the parent, the second the reason given by what
    // failed.
    const QStringList lines = pairing->errorText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              QString::fromUtf8("Couldn\u2019t start the connection. Check the internet and try again."));
    // The wording of the reason depends on the system, so it is enough that there is one.
    EXPECT_FALSE(lines[1].isEmpty());
    screenshot(&navigator, "pairing-failed-en");
    // This session is not the fixture's, so the fixture's destructor does not dispose of it.
    offline->dispose();
}

TEST_F(ScreensTest, ConnectReplacesThePairingAndAddModeReturnsToTheMonitor) {
    babyStationIn("314159");
    // Both rooms are occupied before any pairing starts. A new PIN with nobody in its room would
    // be called wrong, and the pairing screen would stay.
    babyStationIn("271828");
    auto* pairing = openPairing(false);
    QTest::keyClicks(pairing->pinField(), "314159");
    // Blanks are typed on purpose: the camera must not get a name that looks empty.
    QTest::keyClicks(pairing->nameField(), "   ");
    // Enter in the PIN field does the same as the button.
    QTest::keyClick(pairing->pinField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<ParentMonitorScreen*>(navigator.top()) != nullptr; }));
    EXPECT_EQ(navigator.depth(), 2);  // role selection, then the monitor: the pairing was replaced
    auto* monitor = qobject_cast<ParentMonitorScreen*>(navigator.top());
    // The pane's pointer is asked for again in each check, because the panes are made anew when a
    // camera comes or goes.
    ASSERT_EQ(monitor->panes().size(), 1u);
    EXPECT_EQ(monitor->panes()[0]->findChild<QLabel*>("label")->text(), "Camera 1");  // a blank name is none
    // With a single camera hanging up is the way to end watching it, so its pane has no remove
    // button.
    EXPECT_EQ(monitor->panes()[0]->findChild<QToolButton*>("remove"), nullptr);
    EXPECT_NE(monitor->panes()[0]->findChild<QToolButton*>("fullscreen"), nullptr);
    screenshot(&navigator, "parent-one-camera-en");

    // Adding is done over the monitor that is already open.
    auto* adding = openPairing(true);
    QTest::keyClicks(adding->pinField(), "271828");
    QTest::keyClicks(adding->nameField(), "Nursery");
    QTest::mouseClick(adding->button(), Qt::LeftButton);
    // The very same monitor object is on top again. A new one would have lost what the old one had
    // on screen.
    ASSERT_TRUE(runUntil([&] { return navigator.top() == monitor; }));
    // The screen returns first and the second pane may follow later, so each has a wait of its
    // own.
    ASSERT_TRUE(runUntil([&] { return monitor->panes().size() == 2; }));
    // Two panes: both removable, only the upper one with the fullscreen button.
    EXPECT_NE(monitor->panes()[0]->findChild<QToolButton*>("remove"), nullptr);
    EXPECT_NE(monitor->panes()[1]->findChild<QToolButton*>("remove"), nullptr);
    EXPECT_NE(monitor->panes()[0]->findChild<QToolButton*>("fullscreen"), nullptr);
    EXPECT_EQ(monitor->panes()[1]->findChild<QToolButton*>("fullscreen"), nullptr);
    // The given name goes to the new camera and leaves the first one as it was.
    EXPECT_EQ(monitor->panes()[1]->findChild<QLabel*>("label")->text(), "Nursery");
    // A moment for the layout of the two panes before the picture is taken.
    spin(50);
    screenshot(&navigator, "parent-two-cameras-en");

    // Removing the second (once confirmed) leaves a single pane.
    QTest::mouseClick(monitor->panes()[1]->findChild<QToolButton*>("remove"), Qt::LeftButton);
    // Also proves that the question was asked: answer() returns false when there is none.
    ASSERT_TRUE(answer(true));
    ASSERT_TRUE(runUntil([&] { return monitor->panes().size() == 1; }));
    // Back to one pane, the remove button is gone again, as it was before the second camera.
    EXPECT_EQ(monitor->panes()[0]->findChild<QToolButton*>("remove"), nullptr);

    // The talk button, held, asks the first camera; hang-up returns to role selection.
    QTest::mousePress(monitor->talkButton(), Qt::LeftButton);
    // The baby in this room is a bare signaling member without a link, so the talk may not be
    // possible at all. Then the wait runs its 3 s and the second condition decides: the camera has
    // to say itself that it cannot control the baby station.
    EXPECT_TRUE(runUntil([&] { return session->parentCams().front()->pushToTalkActive(); }, 3000) ||
                !session->parentCams().front()->canControlBabyStation());
    QTest::mouseRelease(monitor->talkButton(), Qt::LeftButton);
    QTest::mouseClick(monitor->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
    ASSERT_TRUE(answer(true));
    // Depth 1 is the role selection that the fixture pushed.
    ASSERT_TRUE(runUntil([&] { return navigator.depth() == 1; }));
    EXPECT_TRUE(session->parentCams().empty());
}

// Hang-up stops the recording that runs on the baby station before it leaves, so the baby station
// does not record on after every parent left.
TEST_F(ScreensTest, HangUpStopsTheBabyStationsRecordingFirst) {
    // A bare signaling member plays the baby station, so the messages can be read just as they
    // arrive.
    SignalingService babyStation(*services().endpoint);
    std::vector<std::string> heard;
    // Other messages, such as greetings, come in between at times of their own. They are left out
    // so that the positions in the list stay fixed.
    babyStation.addListener([&](const SignalingMessage& m) {
        if (m.type != PeerSignalType::recording && m.type != PeerSignalType::hangup)
            return;
        // The kind of message and, where it has one, the value of "active". A request to stop
        // becomes "recording false", a hang-up without that field plain "hangup".
        heard.push_back(std::string(name(m.type)) +
                        (m.payloadValue("active") ? " " + m.payloadValue("active")->dump() : ""));
    });
    ASSERT_TRUE(finish(babyStation.connect())->ok());
    ASSERT_TRUE(finish(babyStation.joinRoom(DeviceRole::baby, "616161"))->ok());
    pair("616161");
    auto camera = session->parentCams().front();
    // The report below names its sender, so the camera must have learnt the peer id of the baby
    // station first.
    ASSERT_TRUE(runUntil([&] { return camera->babyPeerId() == babyStation.peerId(); }, 5000));
    SignalingMessage report;
    // The report is handed straight to the camera and not sent through the server. The state is
    // then set when onSignal has finished, without waiting for a poll.
    report.type = PeerSignalType::recording;
    report.roomId = "616161";
    report.fromRole = "baby";
    report.fromPeerId = babyStation.peerId();
    // The sink "baby" says that the baby station itself writes the recording. That is the kind
    // which would run on with nobody watching.
    report.payload = Json{{"active", true}, {"sink", "baby"}, {"quality", "high"}};
    ASSERT_TRUE(finish(camera->onSignal(report)));
    // Without this the hang-up would have no recording to stop, and the order checked below would
    // mean nothing.
    ASSERT_TRUE(camera->recording());
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // Anything heard during the pairing is dropped, so what follows comes from the hang-up.
    heard.clear();
    QTest::mouseClick(monitor->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
    ASSERT_TRUE(answer(true));
    // Leaving the screen and the arrival of the messages are awaited separately, since the
    // messages still have to pass through the server.
    ASSERT_TRUE(runUntil([&] { return navigator.depth() == 1; }, 5000));
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 2; }, 5000));
    // The order matters: once the parent has left the room, a request to stop could no longer come
    // from it.
    EXPECT_EQ(heard[0], "recording false");
    EXPECT_EQ(heard[1], "hangup");
    // Leaves the room before the service and the list that its listener writes to go out of scope.
    finish(babyStation.disconnect());
}

// Leaving the pairing screen while the pairing is on its way leaves no camera connecting unseen.
TEST_F(ScreensTest, LeavingAPairingOnItsWayCancelsIt) {
    // Room 626262 is empty, so the pairing has nobody to wait for and would still be under way for
    // seconds.
    auto* pairing = openPairing(false);
    pairing->pinField()->setText("626262");
    pairing->start();
    // Popped directly after the start, with no event handled in between, so the pairing is still
    // at its first step.
    navigator.pop();
    // Both have to be clear: the list of cameras, and the PIN, which must not count as taken any
    // more.
    EXPECT_TRUE(runUntil(
        [&] { return session->parentCams().empty() && !session->hasParentCamWithPin("626262"); }, 5000));
    // Waits on and looks again, since a pairing that finishes late could still add its camera
    // after the list was empty once.
    spin(300);
    EXPECT_TRUE(session->parentCams().empty());
}

TEST_F(ScreensTest, ALostLinkShowsOverItsPaneAndSoundsUntilSilencedOrBack) {
    // Nobody is in this room, so the link never comes up and the camera ends as lost.
    pair("555555");
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    ASSERT_EQ(monitor->panes().size(), 1u);
    // The box over the picture exists from the start and is just hidden, so the pointer found here
    // stays good when the alarm comes.
    auto* overlay = monitor->panes()[0]->findChild<QWidget*>("lost");
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());
    auto* video = monitor->panes()[0]->findChild<VideoView*>("video");
    // While it waits, the pane shows the PIN, so a parent can compare it with the baby station.
    EXPECT_EQ(video->placeholder(), QString::fromUtf8("PIN 555555 - waiting for the baby station\u2026"));
    EXPECT_EQ(monitor->findChild<QLabel*>("status")->text(), "Waiting for baby station");
    EXPECT_FALSE(monitor->alarm()->sounding());
    // No baby station ever answers: after 20 s without a link the alarm is raised.
    for (int i = 0; i < 25 && !session->parentCams().front()->connectionLost(); ++i) {
        // The clock moves in steps, with the event loop run after each, so the timers get their
        // turn. The loop stops at the first second that counts as lost. 25 rounds leave room
        // beyond the 20 s, and a limit that grew far past them would fail the assertion below.
        clock.advance(std::chrono::seconds(1));
        spin(5);
    }
    ASSERT_TRUE(session->parentCams().front()->connectionLost());
    // The box and the alarm come together.
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(video->placeholder().isEmpty());  // the box, not the box over the pane's words
    EXPECT_TRUE(monitor->alarm()->sounding());
    spin(50);
    screenshot(&navigator, "parent-connection-lost-en");
    QTest::mouseClick(overlay->findChild<QPushButton*>("silence"), Qt::LeftButton);
    // Silencing ends the sound for this loss.
    EXPECT_FALSE(monitor->alarm()->sounding());
    EXPECT_TRUE(overlay->isVisible());  // silenced, not hidden: the link is still gone
}

// Each part of a screen follows its own signal of the cameras of the moment: a camera paired after
// the screen was made is followed too, and a change of one part calls no other part's handler.
TEST_F(ScreensTest, EachPartFollowsItsOwnSignalOfTheCamerasOfTheMoment) {
    // One camera is there before the watch is made. The second comes later and is the one that has
    // to be picked up.
    pairWithSound("131313");
    using Aspect = CameraSignals::Aspect;
    // The owner of the watch and the context of the connection, declared before the watch so that
    // it is destroyed after it.
    QObject screen;
    CameraSignals watch(session, &screen);
    // Calls counted by name. Asking the map for a name that is not in it adds a zero, so it is
    // empty only after clear() and with no lookup since.
    std::map<std::string, int> calls;
    int camerasChanged = 0;
    // Connected after the first pairing, so that one is not counted.
    QObject::connect(&watch, &CameraSignals::camerasChanged, &screen, [&] { ++camerasChanged; });
    // Four handlers for three aspects. The two on controls differ in scope: one follows each
    // camera, the other the first camera only.
    watch.on({Aspect::cry}, [&] { ++calls["cry"]; });
    watch.on({Aspect::controls}, [&] { ++calls["controls"]; });
    watch.on(
        {Aspect::controls}, [&] { ++calls["first's controls"]; }, CameraSignals::Scope::first);
    watch.on({Aspect::recording}, [&] { ++calls["recording"]; });
    // Made while there is one camera, so showing the second camera's cry later needs a screen that
    // follows cameras as they come.
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);

    pairWithSound("141414");
    // One signal for one more camera.
    EXPECT_EQ(camerasChanged, 1);
    const auto cams = session->parentCams();
    ASSERT_EQ(cams.size(), 2u);
    // Both links are brought up by hand, since the fake engine does not connect by itself.
    for (const auto& camera : cams)
        std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
            ->setIceState(engine::IceConnectionState::Connected);
    ASSERT_TRUE(runUntil([&] { return cams[1]->status() == MonitorStatus::connected; }, 5000));
    // The second camera's alert. The onset stays 1 on each call, so a second call with true
    // repeats the same cry and is not a new one.
    auto cry = [&](bool on) {
        SignalingMessage alert;
        alert.type = PeerSignalType::cryAlert;
        alert.roomId = "141414";
        alert.fromRole = "baby";
        // Taken from the camera, so the alert comes from the baby station it is paired with.
        alert.fromPeerId = cams[1]->babyPeerId();
        alert.payload = Json{{"active", on}, {"onset", 1}};
        finish(cams[1]->onSignal(alert));
    };
    // Bringing up the links may have called handlers already, so counting starts afresh here.
    calls.clear();
    cry(true);
    EXPECT_TRUE(monitor->banner()->showing());  // the later camera's cry, on the screen made before it
    EXPECT_EQ(calls["cry"], 1);
    // The sum of both controls handlers is zero: a cry reaches no handler of another aspect.
    EXPECT_EQ(calls["controls"] + calls["first's controls"], 0);
    cry(true);  // a repeat is no news
    // Still 1, since the repeat did not reach the handler.
    EXPECT_EQ(calls["cry"], 1);
    // The release changes the camera's state, but the banner stays, because no parent has been at
    // the monitor since.
    cry(false);
    EXPECT_TRUE(monitor->banner()->showing());  // kept until the parent has seen it

    // The second camera's controls: every camera's controls handler, not the first camera's. Said
    // here rather than asked of the baby stations, whose reports come back whenever they come.
    spin(200);
    // Reports that were still under way have arrived during the pause, so they cannot be counted
    // as the change made below.
    calls.clear();
    // Emits the signal without changing a value. The accessor returns a const reference, hence the
    // cast.
    auto controlsChange = [](const SessionProvider::ControllerPtr& camera) {
        Q_EMIT const_cast<BabyControls&>(camera->babyControls()).changed();
    };
    controlsChange(cams[1]);
    // The handler for the controls in general ran once for the second camera.
    EXPECT_EQ(calls["controls"], 1);
    // The lookups in this line add zero entries to the map, which is why it is cleared again
    // before the check for emptiness below.
    EXPECT_EQ(calls["first's controls"] + calls["cry"], 0);
    controlsChange(cams[0]);
    // The first camera reaches both handlers: the scoped one goes to 1 and the general one to 2.
    EXPECT_EQ(calls["first's controls"], 1);
    EXPECT_EQ(calls["controls"], 2);

    // A camera that goes is followed no more.
    const auto gone = cams[1];
    // `gone` still holds the controller after its removal, so a signal can be sent from it below.
    finish(session->removeParentCam(gone));
    // The second signal for the second change of the list, this time a removal.
    EXPECT_EQ(camerasChanged, 2);
    calls.clear();
    // An emptied map that stays empty shows that no handler ran. Comparing single counts would not
    // show a call of one that was not asked about.
    Q_EMIT const_cast<CryAlerts&>(gone->cryAlerts()).activeChanged(true);
    EXPECT_TRUE(calls.empty());
    // The cross-check: the camera that stayed is still followed, so the silence above was not a
    // watch that had stopped altogether.
    Q_EMIT const_cast<CryAlerts&>(cams[0]->cryAlerts()).activeChanged(false);
    EXPECT_EQ(calls["cry"], 1);
}

TEST_F(ScreensTest, TheSettingsScreenSaysWhenAChangeCouldNotBeSaved) {
    SettingsService unsaved(
        [] {
            // /dev/null is not a directory, so no file can be made below it, whatever rights the
            // tests run with. Writing the settings fails for certain.
            return std::make_unique<QSettings>(QStringLiteral("/dev/null/crivana/prefs.ini"),
                                               QSettings::IniFormat);
        },
        {});
    // Reading goes through although there is no file, so the page opens as usual and the failure
    // shows only at the first change.
    finish(unsaved.init());
    // A copy of the bundle, so the fixture's working settings stay in place for the rest.
    Screens broken = screens;
    broken.settings = &unsaved;
    auto* page = new SettingsScreen(broken);
    navigator.push(page);
    auto* error = page->findChild<QLabel*>("saveError");
    ASSERT_NE(error, nullptr);
    // Opening the page is no failure yet. The line appears with the first change that could not be
    // stored.
    EXPECT_FALSE(error->isVisible());
    // Clicked as a parent would, so the whole way from the box to the store is taken.
    page->findChild<QCheckBox*>("cryAlerts")->click();
    // Saving runs as a task of its own, so its failure arrives after the click has returned.
    EXPECT_TRUE(runUntil([&] { return error->isVisible(); }, 2000));
    screenshot(&navigator, "settings-not-saved-en");
    navigator.pop();
}

TEST_F(ScreensTest, SettingsAreStoredAsTheyAreChanged) {
    // The role selection pushed by the fixture is on top.
    auto* role = qobject_cast<RoleSelectionScreen*>(navigator.top());
    QTest::mouseClick(role->findChild<QToolButton*>("settings"), Qt::LeftButton);
    auto* page = qobject_cast<SettingsScreen*>(navigator.top());
    ASSERT_NE(page, nullptr);
    screenshot(&navigator, "settings-en");
    // Remembered before the click, so the check below holds whichever way the default is.
    const bool keepOn = settings.keepScreenOn();
    page->findChild<QCheckBox*>("keepScreenOn")->click();
    page->findChild<QCheckBox*>("cryAlerts")->click();
    // The quality is a button of a group and not a check box, so it is named with its value.
    page->findChild<QPushButton*>("quality-low")->click();
    // The wait is for the last of the three changes, and the other two are read after it.
    ASSERT_TRUE(runUntil([&] { return settings.videoQuality() == VideoQuality::low; }));
    // Compared with the value from before the click and not with a fixed one.
    EXPECT_EQ(settings.keepScreenOn(), !keepOn);
    EXPECT_FALSE(settings.cryAlertsEnabled());
    // Stored: a new service on the same file reads them back.
    SettingsService again(
        [this] { return std::make_unique<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat); }, {});
    // The second service reads the file and shares no values with the first, so what it finds has
    // really been stored.
    finish(again.init());
    EXPECT_EQ(again.videoQuality(), VideoQuality::low);
    EXPECT_FALSE(again.cryAlertsEnabled());
    // The version changes from build to build, so just its presence is checked.
    EXPECT_FALSE(page->findChild<QLabel*>("version")->text().isEmpty());
}

TEST_F(ScreensTest, TheNightDiaryNewestFirstWithTwoDigitTimesAndClear) {
    // A diary on a clock of its own: late last night, then five past seven.
    ManualClock night(QDateTime(QDate(2026, 12, 15), QTime(23, 50)));
    // A file of its own, apart from the fixture's store, so the diary starts empty.
    QSettings store(dir.filePath("diary.ini"), QSettings::IniFormat);
    // The service asks for the store through the function. The store is declared first and so
    // outlives the service.
    SleepTimelineService diary([&store] { return &store; }, night);
    finish(diary.init());
    // Set before the monitor is made, which takes the diary from this bundle.
    screens.timeline = &diary;
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // An entry with a PIN and no label: the line then names the PIN.
    finish(diary.add(TimelineKind::connected, std::string("123456")));
    // 7 * 60 + 15 = 435 minutes. From 23:50 that leads to 07:05 on the next day, so the list spans
    // midnight and has an hour that needs its leading zero.
    night.advance(std::chrono::minutes(7 * 60 + 15));
    finish(diary.add(TimelineKind::cryStart, std::nullopt));
    QTest::mouseClick(monitor->findChild<QToolButton*>("diary"), Qt::LeftButton);
    // The sheet exists once the button was pressed, so it can be asked for directly after the
    // click.
    ASSERT_NE(monitor->diary(), nullptr);
    auto* sheet = monitor->diary();
    // A little more than half of the height when it opens.
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.55);
    // The newest entry is first although its time of day, 07:05, is the smaller one. The order
    // follows the date too.
    EXPECT_EQ(sheet->lines(), (QStringList{"07:05 Cry / loud sound", "23:50 Connected PIN 123456"}));
    // A new entry shows at the top of the open sheet.
    night.advance(std::chrono::minutes(4));
    // Four minutes later, at 07:09. The end finds the open cry and is written into its line, so
    // the line shows a span and no further line is added.
    finish(diary.add(TimelineKind::cryEnd, std::nullopt));
    EXPECT_EQ(sheet->lines().value(0), "07:05-07:09 Cry / loud sound");  // the release ends its cry
    // A try of a station that is not paired names it as it named itself, as text, never as markup.
    finish(diary.add(TimelineKind::strangerTry, std::nullopt, std::string("<b>Mallory</b>")));
    // The tags stand in the line as they were sent.
    EXPECT_EQ(sheet->lines().value(0),
              "07:09 A station that is not paired tried to connect · <b>Mallory</b>");
    // Checked on the labels themselves. With the default format Qt would guess from the text and
    // could draw it as rich text.
    for (const QLabel* line : sheet->findChildren<QLabel*>())
        EXPECT_EQ(line->textFormat(), Qt::PlainText) << line->text().toStdString();
    spin(50);
    screenshot(&navigator, "diary-en");
    // Below the lower limit, so the sheet stops at 0.35 of the height.
    sheet->setHeightFraction(0.1);
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.35);
    // Above the upper limit: it stops at 0.92, and a strip of the screen stays visible above it.
    sheet->setHeightFraction(1.0);
    EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.92);
    // Clearing asks first: kept when the parent says no, cleared only on yes.
    const QStringList kept = sheet->lines();
    QTest::mouseClick(sheet->findChild<QPushButton*>("clear"), Qt::LeftButton);
    ASSERT_NE(confirmBox(), nullptr);
    // "No" is the default button, so Enter pressed by mistake keeps the diary.
    EXPECT_EQ(confirmBox()->defaultButton()->objectName(), "confirmNo");
    ASSERT_TRUE(answer(false));
    // Clearing would run as a task, so the event loop gets time before the lines are compared.
    spin(50);
    EXPECT_EQ(sheet->lines(), kept);
    // The store is checked as well as the sheet: the lines could have stayed while the entries
    // were gone.
    EXPECT_FALSE(diary.events().empty());
    QTest::mouseClick(sheet->findChild<QPushButton*>("clear"), Qt::LeftButton);
    ASSERT_TRUE(answer(true));
    // On "yes" the sheet follows the diary without being opened again.
    ASSERT_TRUE(runUntil([&] { return sheet->lines().isEmpty(); }));
    EXPECT_TRUE(diary.events().empty());
    // The diary is a local of this test, while the sheet belongs to a screen that lives until the
    // fixture goes.
    delete sheet;  // before the diary it shows
}

// Each cry's entry shows its clip, its first picture a button that plays it in a player window
// (play, pause, a slider through it); an entry whose clip was deleted says so. Both languages.
TEST_F(ScreensTest, TheDiaryShowsEachCrysClipAndPlaysIt) {
    const QString clipPath = dir.filePath("Nursery 2026-12-16 03-12-05.webm");
    // 48 pictures at 24 a second make a clip of 2 s, 320 by 240. The player's duration and picture
    // size are compared with this below.
    const int made =
        QProcess::execute("gst-launch-1.0", {"-q", "videotestsrc", "num-buffers=48", "!",
                                             "video/x-raw,width=320,height=240,framerate=24/1", "!", "vp8enc",
                                             "!", "webmmux", "!", "filesink", "location=" + clipPath});
    // A missing program gives a negative code and a missing encoder a positive one. In both cases
    // there is no clip to play, and the test is skipped, not failed.
    if (made != 0)
        GTEST_SKIP() << "needs gst-launch-1.0 to make a clip";
    // The first picture of the clip, with the same name and the ending .jpg. By now the tool is
    // known to run, so a failure here counts.
    ASSERT_EQ(QProcess::execute("gst-launch-1.0",
                                {"-q", "videotestsrc", "num-buffers=1", "!",
                                 "video/x-raw,width=320,height=240", "!", "jpegenc", "!", "filesink",
                                 "location=" + dir.filePath("Nursery 2026-12-16 03-12-05.jpg")}),
              0);

    // The clock stands at the time in the clip's name.
    ManualClock night(QDateTime(QDate(2026, 12, 16), QTime(3, 12, 5)));
    QSettings store(dir.filePath("diary.ini"), QSettings::IniFormat);
    SleepTimelineService diary([&store] { return &store; }, night);
    finish(diary.init());
    // The library keeps its entries and limits in the same store as this test's diary.
    ClipLibrary clips(night, &store);
    screens.timeline = &diary;
    screens.clips = &clips;
    const std::string pin = "424242";
    // The clip began 800 ms before the cry is entered. The two are brought together by room and
    // nearness in time, so an exact match is not needed.
    clips.add({pin, "Nursery", night.now().toMSecsSinceEpoch() - 800, clipPath,
               dir.filePath("Nursery 2026-12-16 03-12-05.jpg")});
    finish(diary.add(TimelineKind::cryStart, pin));
    // The cry lasts a minute, so its entry has an end when it is shown with its clip.
    night.advance(std::chrono::minutes(1));
    finish(diary.add(TimelineKind::cryEnd, pin));
    // Far enough from the first cry that the next one is an entry of its own.
    night.advance(std::chrono::minutes(50));
    // This file was never made. To the library that looks like a clip that was deleted, and its
    // entry has to say so.
    clips.add({pin, "Nursery", night.now().toMSecsSinceEpoch(), dir.filePath("gone.webm"), {}});
    finish(diary.add(TimelineKind::cryStart, pin));
    // A cry of another room is not given this room's clip.
    finish(diary.add(TimelineKind::cryStart, std::string("111111")));

    // In each language the monitor and the sheet are made anew, since their texts are set when
    // they are built.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        QTest::mouseClick(monitor->findChild<QToolButton*>("diary"), Qt::LeftButton);
        auto* sheet = monitor->diary();
        ASSERT_NE(sheet, nullptr);
        const QStringList lines = sheet->lines();
        // Three cries, newest first: the one of another room, the one whose file is gone, and the
        // one that can be played.
        ASSERT_EQ(lines.size(), 3);
        // The cry of room 111111 was entered at the same moment as the one before it. Nearness in
        // time alone would have given it that clip.
        EXPECT_FALSE(lines[0].contains("[clip"));
        EXPECT_TRUE(lines[1].endsWith("[clip deleted]")) << lines[1].toStdString();
        EXPECT_TRUE(lines[2].endsWith("[clip]")) << lines[2].toStdString();
        const auto views = sheet->findChildren<ClipView*>();
        // One view for each of the two entries with a clip, the deleted one included. The cry of
        // the other room has none.
        ASSERT_EQ(views.size(), 2);
        spin(50);
        screenshot(&navigator, "diary-clips-" + language);

        auto* play = sheet->findChild<QToolButton*>("playClip");
        ASSERT_NE(play, nullptr);
        // The button carries the first picture as its icon.
        EXPECT_FALSE(play->icon().isNull());
        play->click();
        ClipPlayer* player = nullptr;
        // The player opens as a window of its own and decodes in the background, so the window, a
        // picture and the duration are awaited together.
        ASSERT_TRUE(runUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<ClipPlayer*>(top); found && found->isVisible())
                    player = found;
            return player && !player->currentFrame().isNull() && player->durationMs() > 0;
        }));
        // A container's duration may differ from 2 s by a picture or so, hence the tolerance of
        // 100 ms.
        EXPECT_NEAR(double(player->durationMs()), 2000.0, 100.0);
        EXPECT_EQ(player->currentFrame().size(), QSize(320, 240));
        auto* pause = player->findChild<QPushButton*>("playPause");
        // It plays as soon as it is open.
        EXPECT_TRUE(player->playing());
        pause->click();
        // Paused before the seek, so the position below is reached by the seek and not by playing
        // on.
        EXPECT_FALSE(player->playing());
        player->seek(1000);
        // A seek may land on a picture a little before the place asked for, so 900 ms is enough
        // for a target of 1000 ms.
        ASSERT_TRUE(runUntil([&] { return player->positionMs() >= 900; }));
        spin(300);
        player->grab().save(QString(CRIVANA_SCREENSHOTS) + "/clip-player-" + language + ".png");
        player->close();
        // The sheet refers to the local diary and library. It goes before the next round makes
        // another.
        delete sheet;
        // Back to the role selection, so the next language starts from the same stack.
        navigator.popToFirst();
        spin(20);
    }

    // The settings: clips off and on again, fewer days kept, more megabytes.
    auto* page = new SettingsScreen(screens);
    navigator.push(page);
    auto* on = page->findChild<QCheckBox*>("cryClips");
    ASSERT_NE(on, nullptr);
    EXPECT_TRUE(on->isChecked());
    // Off, then on again, to see the library follow the box both ways.
    on->click();
    EXPECT_FALSE(clips.enabled());
    on->click();
    EXPECT_TRUE(clips.enabled());
    auto* days = page->findChild<QComboBox*>("clipDays");
    // The value from before any choice: a clip is kept for a week.
    EXPECT_EQ(days->currentData().toInt(), 7);
    // Chosen by its data and not by its place in the list, so further choices can be added without
    // changing this.
    days->setCurrentIndex(days->findData(3));
    // Setting the index from code does not emit activated, which Qt sends when a user chooses. The
    // test sends it in the user's place.
    Q_EMIT days->activated(days->currentIndex());
    EXPECT_EQ(clips.keepDays(), 3);
    auto* megabytes = page->findChild<QComboBox*>("clipMegabytes");
    // The megabytes are stored with the days but chosen separately, so the change above has left
    // them at their default.
    EXPECT_EQ(megabytes->currentData().toInt(), 2000);
    megabytes->setCurrentIndex(megabytes->findData(5000));
    // As with the days, the signal of a user's choice has to be sent by hand.
    Q_EMIT megabytes->activated(megabytes->currentIndex());
    EXPECT_EQ(clips.keepMegabytes(), 5000);
    page->findChild<QCheckBox*>("cryClips")->setFocus();
    spin(20);
    screenshot(&navigator, "settings-clips-en");
    navigator.popToFirst();
}

// The chart marks a cry that has a clip, and says so where the parent points.
TEST(NightChartClips, ACryWithAClipIsMarkedAndSaysSo) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // The threshold from which a level counts as loud, on the same scale as the levels below.
        NightChart chart(0.12);
        chart.resize(480, 150);
        const QDateTime start(QDate(2026, 12, 16), QTime(0, 0));
        // One level a second for twelve hours, all of them quiet, so the marks stand alone in the
        // picture.
        std::vector<std::optional<double>> levels(12 * 3600, 0.01);
        // The first mark is a cry at 03:00 that lasts 600 s and has a clip. The second, at 07:00,
        // has neither an end nor a clip.
        chart.setNight(
            "Nursery", start, levels,
            {{start.addSecs(3 * 3600), int(TimelineKind::cryStart), start.addSecs(3 * 3600 + 600), true},
             {start.addSecs(7 * 3600), int(TimelineKind::cryStart), std::nullopt, false}});
        chart.show();
        // markPoint gives the place of a mark inside the chart, so the test need not know how time
        // is laid out across its width.
        QTest::mouseMove(&chart, chart.markPoint(0));
        QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.markPoint(0));
        // The language was chosen before the chart was made, so the word at the end differs
        // between the two rounds.
        EXPECT_TRUE(chart.shownMark().endsWith(language == "en" ? " · clip" : " · klip"))
            << chart.shownMark().toStdString();
        QTest::mouseClick(&chart, Qt::LeftButton, {}, chart.markPoint(1));
        // The dot separates the word for the clip from the rest. Without a clip neither of them
        // may show.
        EXPECT_FALSE(chart.shownMark().contains(u'·')) << chart.shownMark().toStdString();
        chart.grab().save(QString(CRIVANA_SCREENSHOTS) + "/chart-clips-" + language + ".png");
    }
}

TEST_F(ScreensTest, FullscreenShowsCamerasSideBySideAndComesBack) {
    // No camera is paired yet.
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    monitor->setFullscreen(true);
    EXPECT_FALSE(monitor->fullscreen());  // no camera: nothing to show full screen
    // The monitor is open already and gains a pane with each pairing.
    pair("111111");
    pair("222222");
    ASSERT_EQ(monitor->panes().size(), 2u);
    // The button of the first pane opens the view of both cameras and not of the one it sits on.
    QTest::mouseClick(monitor->panes()[0]->findChild<QToolButton*>("fullscreen"), Qt::LeftButton);
    ASSERT_TRUE(monitor->fullscreen());
    // The button inside a pane has the same object name as the view. Limiting the search to direct
    // children of the monitor finds the view and not the button.
    auto* full = monitor->findChild<QWidget*>("fullscreen", Qt::FindDirectChildrenOnly);
    ASSERT_NE(full, nullptr);
    const auto videos = full->findChildren<VideoView*>();
    ASSERT_EQ(videos.size(), 2);
    spin(50);
    // right() of a QRect is its last column, left + width - 1. Written with + 1, the comparison
    // also allows two pictures that just meet.
    EXPECT_LT(videos[0]->geometry().right(), videos[1]->geometry().left() + 1);  // side by side
    // The same top edge: they lie next to each other and not one below the other.
    EXPECT_EQ(videos[0]->geometry().top(), videos[1]->geometry().top());
    screenshot(&navigator, "parent-fullscreen-en");
    // The way out is a button inside the view itself.
    QTest::mouseClick(full->findChild<QToolButton*>("exitFullscreen"), Qt::LeftButton);
    EXPECT_FALSE(monitor->fullscreen());
    // Leaving brings both panes back.
    EXPECT_EQ(monitor->panes().size(), 2u);
}

// The full-screen strip shows the same state as the controls below the picture.
TEST_F(ScreensTest, TheFullscreenStripShowsTheControlsState) {
    pair("111111");
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    auto camera = session->parentCams().front();
    // The chip is looked up on each call, because the full-screen view is made anew for each
    // language and a kept pointer would not last.
    auto active = [&](const char* name) {
        auto* chip = monitor->findChild<QAbstractButton*>(name);
        return chip && chip->property("active").toBool();
    };
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // Made in the language, as the program makes its screens after choosing it.
        monitor->setFullscreen(false);
        // Off and on again, so the view is built a second time with the language now in force.
        monitor->setFullscreen(true);
        ASSERT_TRUE(monitor->fullscreen());
        camera->setTorch(true);
        // The chip follows the camera's signal and not the click, so it is awaited.
        EXPECT_TRUE(runUntil([&] { return active("fullTorch"); }, 1000));
        spin(30);
        screenshot(&navigator, "parent-fullscreen-torch-on-" + language);
        camera->setTorch(false);
        EXPECT_TRUE(runUntil([&] { return !active("fullTorch"); }, 1000));
        camera->switchCamera();
        // Compared with the camera and not with a fixed value. Each round switches once, so the
        // second language starts from the other camera.
        EXPECT_TRUE(runUntil([&] { return active("fullSwitchCamera") == camera->frontCamera(); }, 1000));
        // Normal comes last, so the next language starts from the same mode.
        for (auto mode : {BabyDisplayMode::black, BabyDisplayMode::nightLight, BabyDisplayMode::normal}) {
            camera->setDisplayMode(mode);
            // Both special modes light the chip and the normal one leaves it dark.
            EXPECT_TRUE(runUntil(
                [&] { return active("fullScreenMode") == (mode != BabyDisplayMode::normal); }, 1000));
            spin(30);
            screenshot(&navigator,
                       "parent-fullscreen-mode-" + QString::fromUtf8(name(mode).data()) + "-" + language);
        }
    }
}

TEST_F(ScreensTest, TheBabyStationStartsShowsItsPinAndItsScreenModes) {
    // Set before the pairing screen is made, which then becomes the start screen of a baby
    // station.
    screens.babyStation = true;
    auto* start = openPairing(false);
    // A baby station gets its PIN and does not ask for one, so the field is hidden.
    EXPECT_FALSE(start->pinField()->isVisible());
    EXPECT_EQ(start->button()->text(), "Start baby station");
    screenshot(&navigator, "baby-start-en");
    QTest::mouseClick(start->button(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<BabyStationScreen*>(navigator.top()) != nullptr; }));
    auto* station = qobject_cast<BabyStationScreen*>(navigator.top());
    // The dashes stand in for the PIN until the room has been opened on the server.
    ASSERT_TRUE(runUntil([&] { return station->pinText() != "------"; }));
    // The PIN on the screen is compared with the one the session really uses.
    const QString pin = QString::fromStdString(session->controller()->pin().value_or(""));
    EXPECT_EQ(station->pinText(), pin);
    // The fixture's window of 420 by 760 is higher than wide.
    EXPECT_EQ(station->layoutName(), "portrait");
    spin(50);
    screenshot(&navigator, "baby-portrait-en");
    // A click on the PIN copies it.
    QApplication::clipboard()->clear();
    // The clipboard was emptied first, so the PIN in it can only come from this click.
    QTest::mouseClick(station->findChild<QLabel*>("pin"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), pin);

    // Set on the controller, the way a parent's command changes the mode, and not with a control
    // of this screen.
    finish(session->controller()->setDisplayMode(BabyDisplayMode::nightLight));
    EXPECT_EQ(station->layoutName(), "nightLight");
    spin(50);
    screenshot(&navigator, "baby-night-light-en");
    QImage glow = navigator.grab().toImage();
    // A point in the middle of the width, a little above half the height, where the glow is
    // brightest.
    const QColor centre = glow.pixelColor(glow.width() / 2, int(glow.height() * 0.45));
    // Strong red, and more than 60 steps above blue: a warm tone and not white light.
    EXPECT_GT(centre.red(), 200);  // warm light in the middle
    EXPECT_GT(centre.red(), centre.blue() + 60);
    // The control of the night light itself, which brings the camera's picture back.
    QTest::mouseClick(station->findChild<QToolButton*>("showCamera"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return station->layoutName() == "portrait"; }));
    // The mode is changed in the session as well. Otherwise the parent would go on showing the
    // night light as active.
    EXPECT_EQ(session->controller()->displayMode(), BabyDisplayMode::normal);

    // Immersive is a state of this screen alone and changes no mode of the session.
    station->setImmersive(true);
    EXPECT_EQ(station->layoutName(), "immersive");
    spin(50);
    screenshot(&navigator, "baby-immersive-en");
    station->setImmersive(false);
    // No question comes here, unlike on a parent's monitor with cameras: the click leaves
    // directly.
    QTest::mouseClick(station->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return navigator.depth() == 1; }));
    // The session has let go of its controller, so a new start would get a new one.
    EXPECT_EQ(session->controller(), nullptr);
}

// A baby station that records itself shows it, in the portrait and the immersive layouts alike.
TEST_F(ScreensTest, TheBabyStationShowsThatItRecords) {
    // A session whose stations have a recorder of their own.
    finish(session->endSession());
    // The fixture's session is ended and disposed of by hand, because the member is about to take
    // another. The destructor then cares for the new one.
    session->dispose();
    SessionServices recording = services();
    // The recorder is two callbacks. The first gets the stream and the quality and reports success
    // at once, the second ends the recording. Nothing is written, since only the display is of
    // interest.
    recording.ownRecording = {
        [](engine::StreamPtr, RecordingQuality) -> QCoro::Task<Result<void>> { co_return Result<void>{}; },
        []() -> QCoro::Task<> { co_return; }};
    session = std::make_shared<SessionProvider>(recording);
    // The bundle holds its own reference and would otherwise go on with the disposed session.
    screens.session = session;
    screens.babyStation = true;
    // One full round for each language: start, record, show both layouts, stop and hang up.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* start = openPairing(false);
        QTest::mouseClick(start->button(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return qobject_cast<BabyStationScreen*>(navigator.top()) != nullptr; }));
        auto* station = qobject_cast<BabyStationScreen*>(navigator.top());
        ASSERT_TRUE(runUntil([&] { return station->pinText() != "------"; }));
        auto* badge = station->findChild<QLabel*>("recording");
        ASSERT_NE(badge, nullptr);
        // Present from the start, but hidden while nothing records.
        EXPECT_FALSE(badge->isVisible());
        finish(session->controller()->setRecording(true));
        ASSERT_TRUE(session->controller()->recording());
        // The badge follows a signal of the controller, so it is awaited and not read at once.
        EXPECT_TRUE(runUntil([&] { return badge->isVisible(); }, 2000));
        spin(50);
        screenshot(&navigator, "baby-recording-" + language);
        station->setImmersive(true);
        // This layout draws over the whole picture and has a label of its own. Updating one of the
        // two would leave the other silent.
        EXPECT_TRUE(
            runUntil([&] { return station->findChild<QLabel*>("fullRecording")->isVisible(); }, 2000));
        spin(50);
        screenshot(&navigator, "baby-recording-immersive-" + language);
        station->setImmersive(false);
        // Stopped before hanging up, so that the badge is seen to go as well.
        finish(session->controller()->setRecording(false));
        EXPECT_TRUE(runUntil([&] { return !badge->isVisible(); }, 2000));
        QTest::mouseClick(station->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return navigator.depth() == 1; }));
    }
}

TEST_F(ScreensTest, TheBabyStationInSlovak) {
    // Lives until the end of the test, so the screens made below are Slovak throughout.
    Localization texts(QStringLiteral("sk"));
    screens.babyStation = true;
    auto* start = openPairing(false);
    // One text is compared by its words. The rest of the test is for the pictures.
    EXPECT_EQ(start->button()->text(), QString::fromUtf8("Spustiť detskú stanicu"));
    screenshot(&navigator, "baby-start-sk");
    QTest::mouseClick(start->button(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<BabyStationScreen*>(navigator.top()) != nullptr; }));
    auto* station = qobject_cast<BabyStationScreen*>(navigator.top());
    ASSERT_TRUE(runUntil([&] { return station->pinText() != "------"; }));
    spin(50);
    screenshot(&navigator, "baby-portrait-sk");
    station->setImmersive(true);
    spin(50);
    screenshot(&navigator, "baby-immersive-sk");
    // Back to the layout with its usual controls before the night light is taken.
    station->setImmersive(false);
    finish(session->controller()->setDisplayMode(BabyDisplayMode::nightLight));
    spin(50);
    screenshot(&navigator, "baby-night-light-sk");
    QTest::mouseClick(station->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return navigator.depth() == 1; }));
}

TEST_F(ScreensTest, GoingOutOfSightAndClosingFinishLocalRecordings) {
    pair("123123");
    // The real main window with a navigator of its own, beside the fixture's.
    MainWindow window(screens);
    window.show();
    // The window's bundle and not the fixture's: it names the window's navigator, so whatever the
    // monitor opens goes there.
    auto* monitor = new ParentMonitorScreen(window.screens());
    window.navigator()->push(monitor);
    // Minimised, then closed: each time the screen looks for recordings written here.
    window.showMinimized();
    QApplication::processEvents();
    // Counts how often the monitor looked for recordings to finish, whether it found any or not.
    // This makes the look visible without a recording.
    EXPECT_EQ(monitor->finalizeRuns(), 1);
    bool quit = false;
    // The hook takes the place of ending the program. It leaves the function it is given uncalled,
    // so the test goes on.
    window.setShutdownHook([&](std::function<void()>) { quit = true; });
    // A close from code is not spontaneous, so no question comes although a camera is paired. A
    // close from the window manager does ask.
    window.close();
    EXPECT_TRUE(quit);
    // One for the minimising and one more for the closing.
    EXPECT_EQ(monitor->finalizeRuns(), 2);
    // No camera records to this computer here, so nothing is asked to stop.
    EXPECT_EQ(monitor->finalizeLocalRecordingIfNeeded(), 0);
}

TEST_F(ScreensTest, TheScreenModeSheetSendsTheChoiceAlsoTheCurrentOne) {
    // Nobody answers in this room. The chosen mode is still kept by the camera's controller, which
    // is where it is read below.
    pair("121212");
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    auto camera = session->parentCams().front();
    // Dismissed beside the sheet: nothing is sent.
    QTest::mouseClick(monitor->findChild<QPushButton*>("screenMode"), Qt::LeftButton);
    // The sheet is a child widget of the monitor and not a window of its own.
    auto* sheet = monitor->findChild<ScreenModeSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The mark of the mode in force is a label inside its button. At the start that is the normal
    // mode.
    ASSERT_NE(sheet->findChild<QPushButton*>("mode-normal")->findChild<QLabel*>("current"), nullptr);
    spin(20);
    screenshot(&navigator, "screen-mode-sheet-en");
    // The sheet covers the monitor with its dark surround. A point near the corner lies in that
    // surround and not on the choices.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
    // The sheet goes by deleteLater, and ordinary event handling inside a test leaves such
    // deletions waiting. They are carried out here, so that findChild cannot still find a sheet
    // that was closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(monitor->findChild<ScreenModeSheet*>(), nullptr);
    // Dismissing left the camera as it was.
    EXPECT_EQ(camera->displayMode(), BabyDisplayMode::normal);
    // Night light chosen: the sheet closes and the controller is asked.
    QTest::mouseClick(monitor->findChild<QPushButton*>("screenMode"), Qt::LeftButton);
    // A new sheet: the one from before has been deleted, so the pointer has to be set again.
    sheet = monitor->findChild<ScreenModeSheet*>();
    QTest::mouseClick(sheet->findChild<QPushButton*>("mode-nightLight"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(monitor->findChild<ScreenModeSheet*>(), nullptr);
    // The mode has reached the controller by the time the click returns.
    EXPECT_EQ(camera->displayMode(), BabyDisplayMode::nightLight);
}

// Without a web address the role screen's footer is its words alone.
TEST_F(ScreensTest, TheFooterNamesTheWebAddressOnlyWhenThereIsOne) {
    // Pairs of address and whole footer. The empty address must leave no dash behind the words.
    for (const auto& [address, text] :
         {std::pair{"", "Free desktop viewer"},
          std::pair{"https://example.org", "Free desktop viewer - https://example.org"}}) {
        screens.siteUrl = QString::fromUtf8(address);
        // Made on the stack and not pushed, so it goes at the end of each round.
        RoleSelectionScreen role(screens);
        EXPECT_EQ(role.findChild<QLabel*>("footer")->text(), QString::fromUtf8(text));
    }
}

// Screens that need no baby station, shot in both languages and then compared text by text.
TEST_F(ScreensTest, ScreensInBothLanguages) {
    BothLanguages shots;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* role = new RoleSelectionScreen(screens);
        // The screens pile up on the stack within a round and are taken off together at its end.
        navigator.push(role);
        spin(20);
        shots.shoot(&navigator, "role-selection", language);
        auto* pairing = openPairing(false);
        // Two digits, so start() stops at the length of the PIN and shows its error without any
        // network.
        pairing->pinField()->setText("12");
        pairing->start();
        spin(20);
        shots.shoot(&navigator, "pairing-error", language);
        // The comparison at the end finds texts left in English. That the Slovak one says the
        // right thing is checked on this example.
        if (language == "sk") {
            EXPECT_EQ(pairing->errorText(), QString::fromUtf8("PIN musí mať 6 číslic."));
        }
        // Without a camera the monitor shows what it says when there is nothing to watch.
        navigator.push(new ParentMonitorScreen(screens));
        spin(20);
        shots.shoot(&navigator, "parent-no-camera", language);
        navigator.push(new SettingsScreen(screens));
        spin(20);
        shots.shoot(&navigator, "settings", language);
        navigator.popToFirst();
        spin(20);
    }
    // The program's name, and a tip that reads the same in both languages. Any other text with
    // letters that stays the same is reported.
    shots.expectTranslated({QStringLiteral("Crivana"), QStringLiteral("Mini monitor (Ctrl+M)")});
}

TEST_F(ScreensTest, LiveScreensAndSheetsInBothLanguages) {
    // Late evening on a clock of the diary's own, so the times in the pictures do not depend on
    // when the test runs.
    ManualClock night(QDateTime(QDate(2026, 12, 15), QTime(22, 40)));
    QSettings store(dir.filePath("diary.ini"), QSettings::IniFormat);
    SleepTimelineService diary([&store] { return &store; }, night);
    finish(diary.init());
    screens.timeline = &diary;
    finish(diary.add(TimelineKind::connected, std::string("424242")));
    // 95 minutes after 22:40 it is 00:15, and the cry ends three minutes later at 00:18.
    night.advance(std::chrono::minutes(95));
    finish(diary.add(TimelineKind::cryStart, std::nullopt));
    night.advance(std::chrono::minutes(3));
    finish(diary.add(TimelineKind::cryEnd, std::nullopt));
    // Nobody is in either room. For these pictures it is enough that two panes exist.
    pair("424242");
    pair("434343");
    BothLanguages shots;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        ASSERT_EQ(monitor->panes().size(), 2u);
        // Opened over the monitor, as when a parent adds a camera.
        auto* adding = openPairing(true);
        // The PIN of the first camera, so the refusal needs no answer from the server.
        adding->pinField()->setText("424242");
        adding->start();  // already paired: refused before any network
        EXPECT_FALSE(adding->errorText().isEmpty());
        spin(20);
        shots.shoot(&navigator, "pairing-add-error", language);
        navigator.pop();
        // Set on the banner directly: the picture is wanted, not the way from a baby station to
        // it.
        monitor->findChild<CryAlertBanner*>()->setAlert(true);
        // Long enough for the banner to have come up in full.
        spin(400);
        shots.shoot(&navigator, "parent-banner", language);
        const QImage shot = navigator.grab().toImage();
        // A point just inside the banner, converted to the navigator's coordinates, because the
        // picture is of the whole navigator.
        const QPoint strip = monitor->findChild<CryAlertBanner*>()->mapTo(&navigator, QPoint(4, 4));
        EXPECT_EQ(QColor(shot.pixel(strip)).name(), palette::error.name());
        // Taken back, so the banner does not lie over the pictures that follow.
        monitor->findChild<CryAlertBanner*>()->setAlert(false);
        QTest::mouseClick(monitor->findChild<QToolButton*>("diary"), Qt::LeftButton);
        spin(50);
        shots.shoot(&navigator, "diary", language);
        // Removed by hand, so the next sheet is shot over a clear monitor.
        delete monitor->diary();
        QTest::mouseClick(monitor->findChild<QPushButton*>("screenMode"), Qt::LeftButton);
        spin(50);
        shots.shoot(&navigator, "screen-mode-sheet", language);
        delete monitor->findChild<ScreenModeSheet*>();
        // The text is given here as a fixed string. That is why it is listed as the same in both
        // languages below.
        showSnack(monitor,
                  QStringLiteral("Saved: /home/parent/Videos/Crivana/Nursery_20261216_031502_s0.mp4"),
                  {.actionText = QStringLiteral("Show in folder"), .persistent = true, .bottomMargin = 88});
        spin(20);
        shots.shoot(&navigator, "snack", language);
        // The persistent bar would otherwise stay until the screen goes.
        clearSnacks(monitor);
        // Takes the monitor off, so the next language builds a new one.
        navigator.popToFirst();
        spin(20);
    }
    // The saved file's snack is English in both languages.
    shots.expectTranslated({QStringLiteral("Crivana"), QStringLiteral("Mini monitor (Ctrl+M)"),
                            QStringLiteral("Show in folder")},
                           {QStringLiteral("Saved: ")});
}

TEST_F(ScreensTest, SnackBarsTransientOrPersistentWithAnAction) {
    QWidget screen;
    // The bar is placed relative to this size, which the figures further down rely on.
    screen.resize(400, 600);
    screen.show();
    // A short display time in place of the usual one, so the wait stays short.
    auto* transient = showSnack(&screen, QStringLiteral("PIN copied"), {.displayMs = 50});
    // Becomes null when the widget is deleted, so its end can be seen without touching freed
    // memory.
    QPointer<QWidget> gone(transient);
    EXPECT_TRUE(runUntil([&] {
        // The bar goes by deleteLater, so each round of the wait carries out the pending
        // deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull();
    }));
    int used = 0;
    // The same short display time, but persistent: the time must have no effect.
    auto* kept = showSnack(&screen, QStringLiteral("Saved: /tmp/a.mp4"),
                           {.actionText = QStringLiteral("Show in folder"),
                            .action = [&] { ++used; },
                            .persistent = true,
                            .displayMs = 50,
                            .bottomMargin = 88});
    // The bar ends 88 px above the lower edge. bottom() is the last row inside, hence one less:
    // 600 - 88 - 1 = 511.
    EXPECT_EQ(kept->geometry().bottom(), 600 - 88 - 1);
    // The margin at the side.
    EXPECT_EQ(kept->geometry().left(), 16);
    // Three times the display time has passed when the bar is looked at again.
    spin(150);
    QPointer<QWidget> stays(kept);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(stays.isNull());  // persistent: outlives its display time
    // The action both calls its function and closes the bar.
    QTest::mouseClick(kept->findChild<QPushButton*>("snackAction"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Called exactly once.
    EXPECT_EQ(used, 1);
    EXPECT_TRUE(stays.isNull());
    // Dismissed without the action; a new result clears what is on screen.
    auto* other =
        showSnack(&screen, QStringLiteral("x"), {.actionText = QStringLiteral("y"), .persistent = true});
    QPointer<QWidget> watched(other);
    // The close mark and not the action.
    QTest::mouseClick(other->findChild<QToolButton*>("snackClose"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    // Still 1, since closing a bar does not run its action.
    EXPECT_EQ(used, 1);
    showSnack(&screen, QStringLiteral("a"), {.persistent = true});
    // The second bar has no option set, so both a persistent and a passing one are there when
    // everything is cleared.
    showSnack(&screen, QStringLiteral("b"));
    clearSnacks(&screen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Bars are found by their object name. None of either kind may be left.
    EXPECT_TRUE(screen.findChildren<QFrame*>("snack").isEmpty());
}

// ---- Recording ----------------------------------------------------------------------------------

namespace {

/// A top-level dialog of ours once it shows.
QDialog* dialogNamed(const QString& name, int timeoutMs = 3000) {
    // Null when nothing appears in time. A caller that expects no dialog gives a short time and
    // checks for null.
    QDialog* found = nullptr;
    runUntil(
        [&] {
            // The dialogs open from tasks some moments after the click, so the windows are
            // searched again on each round. Hidden ones are passed over.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == name && widget->isVisible())
                    found = qobject_cast<QDialog*>(widget);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

QByteArray smallPng() {
    // Encoded in memory. A track of the fake engine hands these bytes out as its current picture.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before the image is saved into it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// The movie writer as the screens see it: every start writes a file; pictures are counted.
struct TestWriter {
    explicit TestWriter(MethodChannel to) : channel(std::move(to)) {
        // One coroutine answers the three kinds of calls: "start", "appendPng", and anything else
        // as a stop.
        channel.setHandler([this](QString method, QVariantMap arguments) -> QCoro::Task<Result<QVariant>> {
            if (method == "start") {
                // The recorder chooses the path, and the file is made exactly there, so a test
                // finds it in the folder it gave.
                QFile file(arguments.value("path").toString());
                file.open(QIODevice::WriteOnly);
                // Some content, so the file is not empty when the recording is finished. The bytes
                // are no movie and nothing here plays them.
                file.write(QByteArray(4096, '\0'));
                co_return QVariant(QVariantMap{{"hasAudioTrack", false}});
            }
            // The count after this picture goes back with the answer.
            if (method == "appendPng")
                co_return QVariant(QVariantMap{{"frames", ++frames}, {"hasAudio", false}});
            // Counted before the wait, so a test can see that a stop has begun while it is still
            // held up.
            ++stops;
            // Looks at the flag every 10 ms without blocking the event loop, so the rest of the
            // program goes on while a file "closes".
            while (holdStops)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return QVariant(QVariantMap{{"frames", frames}, {"hasAudio", false}});
        });
    }
    // The handler refers to this object, so it has to be taken off before the object goes.
    ~TestWriter() { channel.setHandler(nullptr); }
    MethodChannel channel;
    qlonglong frames = 0;
    // Stops asked for, whether they have been answered or not.
    int stops = 0;
    bool holdStops = false;  // a stop waits until this is false again
};

}  // namespace

TEST_F(ScreensTest, StoppingEveryRecordingGoesOnWhenACameraIsRemovedMeanwhile) {
    TestWriter writer{recorder};
    QTemporaryDir folder;
    // Held in the test itself, so they can be disposed of at its end while the writer still
    // exists.
    std::vector<std::shared_ptr<WebRtcController>> babies;
    // Two complete baby stations, since a recording on this computer needs a picture from each.
    for (const char* pin : {"646464", "656565"}) {
        babies.push_back(WebRtcController::create(DeviceRole::baby, std::nullopt, services()));
        ASSERT_TRUE(finish(babies.back()->startSession(std::string(pin)))->ok());
        pair(pin);
    }
    auto cams = session->parentCams();
    // Both cameras, in the order of pairing: the first is the one whose stop will be held up.
    ASSERT_EQ(cams.size(), 2u);
    for (const auto& camera : cams) {
        // The track can only be handed to a peer connection that exists.
        ASSERT_TRUE(runUntil([&] { return !camera->peers().empty() && camera->peers().front()->pc; }, 5000));
        auto video =
            std::make_shared<engine::fake::FakeTrack>("video-" + camera->pin().value_or(""), "video", true);
        // The picture that the recorder will fetch and append.
        video->frame = smallPng();
        auto stream = std::make_shared<engine::fake::FakeStream>("remote-" + camera->pin().value_or(""));
        stream->addTrack(video);
        std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
            ->receiveTrack(video, {stream});
        // Two steps in one line: finish gives the outcome of the task, and the outcome itself says
        // whether the recording started.
        ASSERT_TRUE(*finish(
            camera->setRecording(true, folder.path(), RecordingQuality::low, RecordingSink::parentLocal)));
    }
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // One button for the cameras together. While they record it offers to stop.
    ASSERT_EQ(monitor->recordControl()->accessibleName(), "Stop recording");
    // The first camera's file takes its time to close; meanwhile the second camera is removed.
    writer.holdStops = true;
    QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
    // The first camera's stop has reached the writer and waits there.
    ASSERT_TRUE(runUntil([&] { return writer.stops == 1; }));
    std::weak_ptr<WebRtcController> removed = cams[1];
    // Started without waiting for it, because it has to overlap the stop that is held up.
    auto removing = test::start(session->removeParentCam(cams[1]));
    // The test gives up its own reference as well, so that it does not keep the removed camera
    // alive by accident.
    cams.pop_back();
    // Time for the removal to get as far as it can while the first file is still open.
    spin(50);
    writer.holdStops = false;
    // The removal completes once the writer answers again.
    ASSERT_TRUE(runUntil([&] { return removing->done(); }));
    // The message about the saved file comes at the very end, so its arrival means that the loop
    // over the cameras got through.
    ASSERT_TRUE(runUntil([&] { return monitor->findChild<QFrame*>("snack") != nullptr; }, 10'000));
    // The camera that stayed was stopped properly, in spite of the change in the list.
    EXPECT_FALSE(cams[0]->recording());
    EXPECT_EQ(session->parentCams().size(), 1u);
    EXPECT_TRUE(
        monitor->findChild<QFrame*>("snack")->findChild<QLabel*>("snackText")->text().startsWith("Saved: "));
    // The stations are a local list, so the fixture does not do this for them.
    for (auto& baby : babies)
        baby->dispose();
}

TEST_F(ScreensTest, AnotherDevicesRecordingIsShownAsSuchAndNotStoppedFromHere) {
    auto baby = WebRtcController::create(DeviceRole::baby, std::nullopt, services());
    ASSERT_TRUE(finish(baby->startSession(std::string("666666")))->ok());
    pair("666666");
    auto camera = session->parentCams().front();
    // The camera accepts reports and commands from here on.
    ASSERT_TRUE(runUntil([&] { return camera->canControlBabyStation(); }, 5000));
    spin(500);  // the baby station's own report of its recording comes first
    SignalingMessage state;
    state.type = PeerSignalType::recording;
    state.roomId = "666666";
    state.fromRole = "baby";
    state.fromPeerId = baby->signaling().peerId();
    // A recording on a parent's computer whose owner is a peer other than this station. The owner
    // decides how it is shown, since the sink is the same as for a recording of our own.
    state.payload = Json{{"active", true}, {"sink", "parentLocal"}, {"ownerPeerId", "anotherparent"}};
    finish(camera->onSignal(state));
    // The camera does count as recording. Only the way it is shown and stopped differs.
    ASSERT_TRUE(camera->recording());
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        spin(30);
        EXPECT_TRUE(monitor->recordingBadge()->isVisible());
        // The badge begins with the running time, which changes, so its end is compared.
        EXPECT_TRUE(monitor->recordingBadge()->text().endsWith(
            language == "en" ? QString("on another device") : QString::fromUtf8("na inom zariadení")));
        // The button's name says what to do instead of stopping it here.
        EXPECT_EQ(monitor->recordControl()->accessibleName(),
                  language == "en" ? QString("Recording on another device; stop it there")
                                   : QString::fromUtf8("Nahráva sa na inom zariadení; zastavte to tam"));
        screenshot(&navigator, "parent-recording-elsewhere-" + language);
        // A tap says so, and stops nothing.
        QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return monitor->findChild<QFrame*>("snack") != nullptr; }));
        // Zero-width spaces are taken out before comparing. The bar puts them into its text so
        // that a long path can be broken across lines.
        EXPECT_EQ(monitor->findChild<QFrame*>("snack")
                      ->findChild<QLabel*>("snackText")
                      ->text()
                      .remove(QChar(0x200B)),
                  monitor->recordControl()->accessibleName());
        // A short wait of 200 ms in which the dialog for a new recording must not appear.
        EXPECT_EQ(dialogNamed("qualityDialog", 200), nullptr);
        // The click left the other device's recording alone.
        EXPECT_TRUE(camera->recording());
        // The monitor is taken off, so the next language builds its own.
        navigator.pop();
    }
    baby->dispose();
}

TEST(RecordingBadge, ElapsedTimeReadsAsAClock) {
    // Below an hour the clock has minutes and seconds with two digits each, from an hour on also
    // the hours without a leading zero. 65,000 ms are 1 min 5 s and give "01:05". 3 * 3600 + 4 *
    // 60 + 5 = 11,045 s give "3:04:05".
    const std::pair<Millis, QString> cases[] = {{Millis(0), "00:00"},
                                                {Millis(65'000), "01:05"},
                                                {Millis((59 * 60 + 59) * 1000), "59:59"},
                                                {Millis(3600 * 1000), "1:00:00"},
                                                {Millis((3 * 3600 + 4 * 60 + 5) * 1000), "3:04:05"},
                                                {Millis(10 * 3600 * 1000), "10:00:00"}};
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(RecordingBadge::formatElapsed(elapsed), text);
}

TEST_F(ScreensTest, RecordingOnThisComputerFromTheRecordButtonAndTheSavedFile) {
    TestWriter writer{recorder};
    // A baby station in the room, on the same fake engine: it offers, and its picture arrives.
    auto baby = WebRtcController::create(DeviceRole::baby, std::nullopt, services());
    ASSERT_TRUE(finish(baby->startSession(std::string("606060")))->ok());
    pair("606060");
    auto camera = session->parentCams().front();
    // The picture can be handed over once the baby station's offer has made a connection.
    ASSERT_TRUE(runUntil([&] { return !camera->peers().empty() && camera->peers().front()->pc; }, 5000));
    auto video = std::make_shared<engine::fake::FakeTrack>("remote-video", "video", true);
    // A still picture is enough: the recorder asks for it again and again and the writer counts.
    video->frame = smallPng();
    auto stream = std::make_shared<engine::fake::FakeStream>("remote");
    stream->addTrack(video);
    std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
        ->receiveTrack(video, {stream});
    QTemporaryDir folder;
    // What the picker was told to start in, and how often it was opened.
    std::optional<QString> pickerStart;
    int pickerCalls = 0;
    std::optional<QString> pickerAnswer;  // cancelled first
    // Takes the place of the folder dialog. It notes the call and answers with whatever the test
    // has put in pickerAnswer, where nothing means cancelled.
    screens.pickFolder = [&](QWidget*, std::optional<QString> start) -> QCoro::Task<std::optional<QString>> {
        ++pickerCalls;
        pickerStart = start;
        std::optional<QString> answer = pickerAnswer;  // a copy: g++ 12 moves what co_return names
        co_return answer;
    };
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // The way from the button through quality and destination, taken three times below. A failed
    // ASSERT in here leaves this function and not the test, which then fails at its next wait.
    auto throughTheDialogs = [&] {
        QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
        // The dialog opens after the click has returned, so it is awaited by name.
        QDialog* quality = dialogNamed("qualityDialog");
        ASSERT_NE(quality, nullptr);
        QTest::mouseClick(quality->findChild<QPushButton*>("quality-high"), Qt::LeftButton);
        QDialog* sink = dialogNamed("sinkDialog");  // one camera: no cameras dialog
        ASSERT_NE(sink, nullptr);
        // This destination is the one that leads on to the folder picker.
        QTest::mouseClick(sink->findChild<QPushButton*>("sink-parentLocal"), Qt::LeftButton);
    };
    throughTheDialogs();
    // The count is awaited, so the first run has got as far as the picker.
    ASSERT_TRUE(runUntil([&] { return pickerCalls == 1; }));
    spin(100);
    EXPECT_FALSE(camera->recording());  // the folder picker was cancelled: nothing started
    // Nothing has been recorded yet, so there is no folder to begin with.
    EXPECT_EQ(pickerStart, std::nullopt);

    // From now on the picker answers with a real folder.
    pickerAnswer = folder.path();
    throughTheDialogs();
    // The writer has to have answered the start before the camera counts as recording.
    ASSERT_TRUE(runUntil([&] { return camera->recording(); }, 10'000));
    EXPECT_EQ(camera->recordingSink(), RecordingSink::parentLocal);
    // The quality chosen in the first dialog has come through.
    EXPECT_EQ(camera->recordingQuality(), RecordingQuality::high);
    EXPECT_TRUE(monitor->recordingBadge()->isVisible());
    EXPECT_EQ(monitor->recordControl()->accessibleName(), "Stop recording");
    spin(50);
    screenshot(&navigator, "parent-recording-en");

    // Stopped: the saved file with the action that shows it.
    QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
    // The bar appears when the file is closed and its name is known.
    ASSERT_TRUE(runUntil([&] { return monitor->findChild<QFrame*>("snack") != nullptr; }, 10'000));
    EXPECT_FALSE(camera->recording());
    const auto saved = camera->parentLocalRecording().lastSavedPath();
    ASSERT_TRUE(saved);
    // The file lies in the folder that was picked.
    EXPECT_TRUE(saved->startsWith(folder.path()));
    auto* snack = monitor->findChild<QFrame*>("snack");
    // The zero-width spaces that allow a line break are removed, so the path compares exactly.
    EXPECT_EQ(snack->findChild<QLabel*>("snackText")->text().remove(QChar(0x200B)), "Saved: " + *saved);
    EXPECT_EQ(snack->findChild<QPushButton*>("snackAction")->text(), "Show in folder");
    spin(50);
    screenshot(&navigator, "parent-saved-en");
    QTest::mouseClick(snack->findChild<QPushButton*>("snackAction"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !revealed.empty(); }));
    // The fixture's callback has noted the path in place of opening a file manager.
    EXPECT_EQ(revealed.front(), *saved);
    // The next time the picker starts in the folder used.
    throughTheDialogs();
    // The third call, after one that was cancelled and one that was answered.
    ASSERT_TRUE(runUntil([&] { return pickerCalls == 3; }));
    // The folder of the last recording is offered.
    EXPECT_EQ(pickerStart, folder.path());
    // The recording is awaited although nothing more is checked on it, so the stop below has
    // something to stop.
    ASSERT_TRUE(runUntil([&] { return camera->recording(); }, 10'000))
        << camera->recordingError().value_or(Error{}).message;
    // Stopped before the writer and the folder, both local, go out of scope.
    finish(camera->setRecording(false));
    baby->dispose();
}

TEST_F(ScreensTest, TheCamerasDialogGreysACameraThatCannotRecordAndTheErrorLine) {
    auto baby = WebRtcController::create(DeviceRole::baby, std::nullopt, services());
    ASSERT_TRUE(finish(baby->startSession(std::string("616161")))->ok());
    // The first camera has a complete baby station behind it, so it can record.
    pair("616161");
    pair("626262");  // nobody there
    // Taken as a copy, in the order of pairing.
    auto cams = session->parentCams();
    // Becomes true once the baby station has answered.
    ASSERT_TRUE(runUntil([&] { return RecordControl::canRecord(*cams[0]); }, 5000));
    // Checked from the start, or the grey box below could have another cause.
    ASSERT_FALSE(RecordControl::canRecord(*cams[1]));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
        QDialog* quality = dialogNamed("qualityDialog");
        // The quality comes first and the choice of cameras second.
        ASSERT_NE(quality, nullptr);
        spin(30);
        screenshot(quality, "record-quality-" + language);
        QTest::mouseClick(quality->findChild<QPushButton*>("quality-medium"), Qt::LeftButton);
        // This dialog comes because there are two cameras. With one the program goes straight on
        // to the destination.
        QDialog* chooser = dialogNamed("camerasDialog");
        ASSERT_NE(chooser, nullptr);
        // The boxes are numbered in the order of the cameras.
        auto* first = chooser->findChild<QCheckBox*>("camera-0");
        auto* second = chooser->findChild<QCheckBox*>("camera-1");
        auto* start = chooser->findChild<QPushButton*>("startRecording");
        // What can record is ticked in advance. The other one is neither ticked nor open to a
        // tick.
        EXPECT_TRUE(first->isChecked());
        EXPECT_FALSE(second->isChecked());
        EXPECT_FALSE(second->isEnabled());
        EXPECT_TRUE(start->isEnabled());
        spin(30);
        screenshot(chooser, "record-cameras-" + language);
        first->click();
        // With the last tick gone there is nothing to start. The button is disabled and a line
        // says why.
        EXPECT_FALSE(start->isEnabled());
        EXPECT_TRUE(chooser->findChild<QLabel*>("noneSelected")->isVisible());
        // Cancelled, so no recording is left running for the next round.
        chooser->reject();
        spin(30);
        // The destinations, as the next step shows them.
        auto sink = test::start(showRecordingSinkSheet(monitor));
        // The destination dialog is opened by its own function here, because the chain of dialogs
        // ended with the cancelled one.
        QDialog* sinks = dialogNamed("sinkDialog");
        ASSERT_NE(sinks, nullptr);
        spin(30);
        screenshot(sinks, "record-destination-" + language);
        sinks->reject();
        ASSERT_TRUE(runUntil([&] { return sink->done(); }));
        // The dialog was rejected, so its task ends without a choice.
        EXPECT_FALSE(*sink->value);

        // The baby station says another device records: the error line says so.
        SignalingMessage busy;
        busy.type = PeerSignalType::recording;
        busy.roomId = "616161";
        busy.fromRole = "baby";
        busy.fromPeerId = baby->signaling().peerId();
        // Not active and with an error: the baby station refuses because somebody else records.
        busy.payload = Json{{"active", false}, {"sink", "parentLocal"}, {"error", "recording_busy"}};
        finish(cams[0]->onSignal(busy));
        ASSERT_TRUE(runUntil([&] { return monitor->recordingErrorLine()->isVisible(); }));
        // The code word of the message is turned into a sentence in the language of the screen.
        EXPECT_EQ(monitor->recordingErrorLine()->text(),
                  language == "en" ? QString("Recording is already running on another device")
                                   : QString::fromUtf8("Nahrávanie už beží na inom zariadení"));
        spin(30);
        screenshot(&navigator, "parent-recording-error-" + language);
        QTest::mouseClick(monitor->recordingErrorLine(), Qt::LeftButton);
        // A click on the line clears the error in the camera and does not just hide the line, so
        // the next monitor does not show it again.
        EXPECT_FALSE(cams[0]->recordingError());
        EXPECT_FALSE(monitor->recordingErrorLine()->isVisible());
        navigator.pop();
    }
    baby->dispose();
}

namespace {
/// A renderer that always shows one picture.
class StillRenderer : public engine::VideoRenderer {
public:
    // Takes any picture, so a view can be tested without a stream, a decoder or a camera.
    explicit StillRenderer(QImage image) : m_image(std::move(image)) {}
    // A new stream is ignored, so the picture stays the same whatever the view is connected to.
    void setStream(engine::StreamPtr) override {}
    // Gives a real stream, so a view that asks whether there is something to show gets an answer.
    engine::StreamPtr stream() const override { return m_stream; }
    QImage currentFrame() const override { return m_image; }
    void dispose() override {}

private:
    QImage m_image;
    engine::StreamPtr m_stream = std::make_shared<engine::fake::FakeStream>("still");
};
}  // namespace

TEST(VideoView, ShowsTheWholePictureUnlessAskedToFill) {
    // 16:9, red, with a blue band at its left edge: a square view must show the band only when whole.
    QImage picture(160, 90, QImage::Format_RGB32);
    // The red must be the same at each point measured, so that a difference comes from the placing
    // of the picture.
    picture.fill(Qt::red);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 12; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    VideoView view;
    // A square view for a wide picture. Shown whole, 160 x 90 becomes 400 x 225 with bars of about
    // 87 px above and below. Filled, it becomes about 711 x 400 and loses some 155 px on each
    // side.
    view.resize(400, 400);
    view.setRenderer(std::make_shared<StillRenderer>(picture));
    // The colour expected at a point near the top and at one near the left edge.
    const struct {
        VideoView::Fit fit;
        QRgb top, left;
    } cases[] = {
        {VideoView::Fit::whole, palette::videoBackground.rgb(), qRgb(0, 0, 255)},  // bars above and below
        {VideoView::Fit::fill, qRgb(255, 0, 0), qRgb(255, 0, 0)},                  // the sides cut off
    };
    for (const auto& c : cases) {
        view.setFit(c.fit);
        const QImage shot = view.grab().toImage();
        // Row 10 lies in the upper bar when the picture is whole, and inside the red when it fills
        // the view.
        EXPECT_EQ(shot.pixel(200, 10), c.top) << int(c.fit);
        // Shown whole, the blue band of 12 px is 30 px wide, so column 3 lies in it. Filled, the
        // band is about 53 px wide and lies in the part that is cut off.
        EXPECT_EQ(shot.pixel(3, 200), c.left) << int(c.fit);
        // The middle of the picture is red both ways, which shows that the picture was drawn at
        // all.
        EXPECT_EQ(shot.pixel(200, 200), qRgb(255, 0, 0)) << int(c.fit);
    }
}

TEST_F(ScreensTest, APaneFillsOnADoubleClickAndKeepsThatForItsCamera) {
    pair("123123");
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    ASSERT_EQ(monitor->panes().size(), 1u);
    // Looked up for the screen that is given, since two different monitors are examined in turn.
    auto videoOf = [](ParentMonitorScreen* screen) {
        return screen->panes()[0]->findChild<VideoView*>(QStringLiteral("video"));
    };
    EXPECT_EQ(videoOf(monitor)->fit(), VideoView::Fit::whole);
    // On the pane and not on the picture view: the pane is what handles the gesture.
    QTest::mouseDClick(monitor->panes()[0], Qt::LeftButton);
    EXPECT_EQ(videoOf(monitor)->fit(), VideoView::Fit::fill);
    // The tip names what a further double-click would do, so it changes with the state.
    EXPECT_EQ(monitor->panes()[0]->findChild<QToolButton*>(QStringLiteral("fit"))->toolTip(),
              "Show the whole picture (double-click)");

    // A new monitor screen shows that camera filled; the control brings the whole picture back.
    navigator.pop();
    // A new screen has no state of its own. What it shows must come from what was kept for the
    // camera.
    auto* again = new ParentMonitorScreen(screens);
    navigator.push(again);
    EXPECT_EQ(videoOf(again)->fit(), VideoView::Fit::fill);
    QTest::mouseClick(again->panes()[0]->findChild<QToolButton*>(QStringLiteral("fit")), Qt::LeftButton);
    // The button switches the same state as the double-click.
    EXPECT_EQ(videoOf(again)->fit(), VideoView::Fit::whole);
}

TEST_F(ScreensTest, TheWindowOpensLandscapeOnItsScreenAndComesBackWhereItWas) {
    // The free area of the screen the tests run on. The expected sizes are measured against it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // Declared outside the block, because the first window is gone when it is compared.
    QRect closedAt;
    {
        MainWindow window(screens);
        const QSize size = window.size();
        // At least 800 by 560, unless the screen itself is smaller.
        EXPECT_GE(size.width(), std::min(800, room.width()));
        EXPECT_GE(size.height(), std::min(560, room.height()));
        EXPECT_LE(size.width(), room.width());
        EXPECT_LE(size.height(), room.height());
        // Wider than high.
        EXPECT_GT(size.width(), size.height());
        window.show();
        // A size other than the default, so that the reopened window cannot match by chance. Cut
        // to the free area, as a small screen might not hold it.
        window.setGeometry(QRect(room.topLeft() + QPoint(5, 7), QSize(810, 570)).intersected(room));
        spin(50);
        // Read back after the events have run, because the window system may have corrected the
        // geometry.
        closedAt = window.geometry();
        // Closing stores the geometry. The block then destroys the window before the next one is
        // made.
        window.close();
    }
    MainWindow reopened(screens);
    // The size is compared, since the system may place a new window elsewhere.
    EXPECT_EQ(reopened.geometry().size(), closedAt.size());
}

TEST(SoundMeter, ABarOnADecibelScaleRedPastTheCryThreshold) {
    // The bar covers 60 dB: position = 1 + 20 * log10(level) / 60. For 0.12 that is -18.42 dB and
    // about 0.69, for 0.001 exactly -60 dB and 0. Silence and levels above 1 are held at the two
    // ends.
    const struct {
        double level, position;
    } scale[] = {{1.0, 1.0}, {0.12, 1.0 - 18.42 / 60}, {0.001, 0.0}, {0.0, 0.0}, {2.0, 1.0}};
    // The tolerance takes up the rounding of 18.42.
    for (const auto& c : scale)
        EXPECT_NEAR(SoundMeter::position(c.level), c.position, 0.001) << c.level;

    // The threshold at which the bar changes from green to red.
    SoundMeter meter(0.12);
    meter.resize(200, 10);
    const QColor green(0x66, 0xBB, 0x6A);
    const struct {
        double level;
        QColor nearTheStart;
    } bars[] = {{0.0, {}}, {0.05, green}, {0.5, palette::error}};
    for (const auto& c : bars) {
        meter.setLevel(c.level);
        // Column 20 is a tenth of the width of 200. A level of 0.05 fills about 57 % of the bar
        // and 0.5 about 90 %, so the point lies inside both.
        const QColor seen = meter.grab().toImage().pixelColor(20, 5);
        // The colour of the empty bar itself is left open. It just must not look like a level.
        if (c.level == 0) {  // an empty bar: neither colour
            EXPECT_NE(seen.rgb(), green.rgb());
            EXPECT_NE(seen.rgb(), palette::error.rgb());
        } else {
            // The whole bar changes its colour with the level: the point near the start is red
            // when the level is past the threshold.
            EXPECT_EQ(seen.rgb(), c.nearTheStart.rgb()) << c.level;
        }
    }
}

TEST_F(ScreensTest, EachCameraHasItsMuteAndVolumeAndShowsWhenQuietSoundIsHeldBack) {
    const auto sound = pairWithSound("575757");
    const auto camera = session->parentCams().front();
    // A shorter name for the helper, tied to this camera's track.
    auto play = [&](std::int16_t amplitude) { ScreensTest::play(*sound, amplitude); };

    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // One camera, so the first pane is the one with the sound.
    auto* pane = monitor->panes().front();
    QTest::mouseClick(pane->findChild<QToolButton*>(QStringLiteral("mute")), Qt::LeftButton);
    EXPECT_TRUE(camera->sound().muted());
    // The track itself is turned down to nothing, which is what the parent hears.
    EXPECT_EQ(sound->volume, 0.0);
    // The tip names the opposite action once the sound is off.
    EXPECT_EQ(pane->findChild<QToolButton*>(QStringLiteral("mute"))->toolTip(), "Unmute (M)");
    QTest::mouseClick(pane->findChild<QToolButton*>(QStringLiteral("mute")), Qt::LeftButton);
    // The slider runs to 100, and 40 becomes a volume of 0.4.
    pane->findChild<QSlider*>(QStringLiteral("volume"))->setValue(40);
    EXPECT_NEAR(sound->volume, 0.4, 1e-6);

    // Sound only when loud: a quiet moment is held back and the pane says so; the meter still moves.
    finish(settings.setSoundOnlyWhenLoud(true));
    // About 0.03 of full scale, well below the threshold of 0.12.
    play(1000);
    ASSERT_TRUE(runUntil([&] { return pane->findChild<QLabel*>(QStringLiteral("heldBack"))->isVisible(); }));
    // Held back by the volume, without touching the mute switch or the slider.
    EXPECT_EQ(sound->volume, 0.0);
    // The level is measured before the volume is applied, so the meter shows that there is sound
    // although none is heard.
    EXPECT_GT(pane->findChild<SoundMeter*>(QStringLiteral("meter"))->level(), 0.0);
    screenshot(&navigator, "parent-sound-held-back-en");
    play(16000);
    // A loud block brings back the volume the parent chose, and not the full one. It does so at
    // once, or the start of a cry would be lost.
    EXPECT_NEAR(sound->volume, 0.4, 1e-6);
    ASSERT_TRUE(runUntil([&] { return !pane->findChild<QLabel*>(QStringLiteral("heldBack"))->isVisible(); }));

    // Another monitor screen finds the camera's volume as it was left.
    navigator.pop();
    // Set to another value on purpose. When the new monitor shows 0.4, that comes from what was
    // kept and not from the camera's own state.
    camera->sound().setVolume(1.0);
    auto* again = new ParentMonitorScreen(screens);
    navigator.push(again);
    EXPECT_NEAR(camera->sound().volume(), 0.4, 1e-6);
    // The slider is set to match as well, so the next move starts from the right place.
    EXPECT_EQ(again->panes().front()->findChild<QSlider*>(QStringLiteral("volume"))->value(), 40);
}

TEST_F(ScreensTest, TheWindowsKeysMuteOpenTheDiaryAndTalkWhileSpaceIsHeld) {
    pair("585858");
    // Ctrl+D opens the diary, which needs one in the bundle before the screen is made.
    screens.timeline = &timeline;
    MainWindow window(screens);
    auto* monitor = new ParentMonitorScreen(window.screens());
    window.navigator()->push(monitor);
    window.show();
    const auto camera = session->parentCams().front();
    // Each request of the talk button, whether it comes from the mouse or from the key.
    std::vector<bool> talkAsked;
    QObject::connect(monitor->talkButton(), &PttButton::activeWanted, monitor,
                     [&](bool on) { talkAsked.push_back(on); });

    // Sent to the window and not to a pane, so this is the window's own shortcut.
    QTest::keyClick(&window, Qt::Key_M);
    EXPECT_TRUE(camera->sound().muted());
    QTest::keyClick(&window, Qt::Key_M);
    // The same key turns the sound on again.
    EXPECT_FALSE(camera->sound().muted());
    QTest::keyPress(&window, Qt::Key_Space);
    QTest::keyRelease(&window, Qt::Key_Space);
    // The press and the release of Space reach the talk button as the same two requests as a held
    // mouse button.
    EXPECT_EQ(talkAsked, (std::vector<bool>{true, false}));
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_NE(monitor->diary(), nullptr);
    // The key is named on the button, so a parent can find it.
    EXPECT_TRUE(monitor->talkButton()->toolTip().contains("Space"));
}

TEST_F(ScreensTest, NightViewGoesDarkWakesOnLoudSoundAndGoesDarkAgainAfterAQuietWhile) {
    const auto sound = pairWithSound("595959");
    const auto camera = session->parentCams().front();
    // The night view wakes by level, so the two amplitudes used here lie clearly on either side of
    // the threshold.
    auto play = [&](std::int16_t amplitude) { ScreensTest::play(*sound, amplitude); };

    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // A third of a second instead of the usual quiet time, so the return to dark can be awaited.
    monitor->setNightQuietFor(300);
    QTest::mouseClick(monitor->findChild<QToolButton*>(QStringLiteral("nightViewButton")), Qt::LeftButton);
    // Dark directly after the button, without waiting for the quiet time first.
    EXPECT_TRUE(monitor->asleep());
    play(1000);
    // Time for a wrong waking to show before the state is checked.
    spin(200);
    EXPECT_TRUE(monitor->asleep());                   // quiet sound lets it sleep
    EXPECT_TRUE(camera->remoteRenderer()->paused());  // nothing shows the picture: it need not be decoded
    screenshot(&navigator, "parent-night-asleep-en");

    play(16000);
    // The loud block woke it, and the picture is decoded again on the next line.
    ASSERT_TRUE(runUntil([&] { return !monitor->asleep(); }));
    EXPECT_FALSE(camera->remoteRenderer()->paused());
    // Awake is still night view: the mode stays on and can go dark again.
    EXPECT_TRUE(monitor->nightView());
    ASSERT_TRUE(runUntil([&] { return monitor->asleep(); }, 3000));  // dark again after the quiet while

    // A click wakes it too; the control ends night view.
    QTest::mouseClick(monitor->findChild<QWidget*>(QStringLiteral("nightView")), Qt::LeftButton);
    // The click has its effect at once.
    EXPECT_FALSE(monitor->asleep());
    monitor->setNightView(false);
    // Longer than the quiet time of 300 ms. A timer left over from the night view would have gone
    // off by now.
    spin(500);
    EXPECT_FALSE(monitor->asleep());
}

TEST_F(ScreensTest, TheMiniMonitorStaysOnTopShowsTheCameraAndComesBackWhereItWas) {
    const auto sound = pairWithSound("575757");
    const auto camera = session->parentCams().front();
    // The small window takes the place of the main window, so a real one is needed here and not
    // just the navigator.
    MainWindow window(screens);
    auto* monitor = new ParentMonitorScreen(window.screens());
    window.navigator()->push(monitor);
    window.show();

    // With Ctrl the key opens the small window, without it the same key mutes.
    QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
    MiniMonitor* mini = monitor->miniMonitor();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->isVisible());
    // The main window hides while the small one is there.
    EXPECT_FALSE(window.isVisible());
    // Above other windows and without a frame of its own.
    EXPECT_TRUE(mini->windowFlags().testFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint));
    ASSERT_EQ(mini->videos().size(), 1u);
    // The same renderer as in the main window, so the picture is not decoded twice.
    EXPECT_EQ(mini->videos()[0]->renderer(), camera->remoteRenderer());
    play(*sound, 16000);
    auto* meter = mini->findChild<SoundMeter*>(QStringLiteral("miniMeter"));
    // The meter gets its level through a signal. One loud block is enough to pass 0.1.
    ASSERT_TRUE(runUntil([&] { return meter->level() > 0.1; }));
    // The camera is not lost, so the line for that stays hidden.
    EXPECT_FALSE(mini->findChild<QLabel*>(QStringLiteral("miniLost"))->isVisible());
    // Keys reach the window: M mutes from here too.
    QTest::keyClick(mini, Qt::Key_M);
    // The key was pressed in the small window and acted on the camera as in the main one.
    EXPECT_TRUE(camera->sound().muted());
    // A size other than the default, which the next small window is expected to take over.
    mini->resize(400, 225);
    spin(100);
    screenshot(mini, "mini-monitor-en");

    // Moved, then a double-click: the full window again; the next mini monitor opens where this was.
    mini->move(100, 120);
    // Well inside the picture, away from any button.
    QTest::mouseDClick(mini, Qt::LeftButton, {}, QPoint(50, 50));
    // The small window goes and the main one returns, both as a result of the double-click.
    ASSERT_TRUE(runUntil([&] { return monitor->miniMonitor() == nullptr && window.isVisible(); }));
    monitor->setMiniMonitor(true);
    ASSERT_NE(monitor->miniMonitor(), nullptr);
    // Position and size are those the last one had: moved to 100, 120 and resized to 400 by 225.
    EXPECT_EQ(monitor->miniMonitor()->geometry(), QRect(100, 120, 400, 225));
    QTest::keyClick(monitor->miniMonitor(), Qt::Key_Escape);
    // Escape closes it as well, without a double-click.
    EXPECT_EQ(monitor->miniMonitor(), nullptr);
}

// The baby station's controls in each view of the monitor, with one camera and with four: the
// same chips in the same state, within the view; the screenshots show each.
TEST_F(ScreensTest, TheControlsShowAlikeInTheMonitorFullScreenAndBesideTheMiniMonitor) {
    // Wide enough for four pictures beside the controls.
    navigator.resize(1000, 700);
    for (const int count : {1, 4}) {
        SCOPED_TRACE(count);
        // Cameras are added until the count is reached. The PINs are 616161, 617171, 618181 and
        // 619191, six digits and different from one another.
        while (int(session->parentCams().size()) < count)
            pair(QString::number(616161 + 1010 * int(session->parentCams().size())));
        const QString suffix = QString::number(count);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        // The camera that the controls act on. Its torch is used to give one chip a visible state.
        const auto camera = monitor->controlledCamera();
        ASSERT_NE(camera, nullptr);
        camera->setTorch(true);
        spin(50);
        // Each control has one name in the monitor and another in the full-screen strip.
        const std::pair<const char*, const char*> chips[]{
            {"switchCamera", "fullSwitchCamera"}, {"torch", "fullTorch"}, {"screenMode", "fullScreenMode"}};
        for (const auto& [normal, _] : chips) {
            auto* chip = monitor->findChild<QAbstractButton*>(normal);
            ASSERT_NE(chip, nullptr) << normal;
            EXPECT_TRUE(chip->isVisible()) << normal;
            // The chip's rectangle is turned into the monitor's coordinates: geometry() is
            // relative to the parent widget, so it is moved by the difference between the place in
            // the monitor and the place in the parent.
            EXPECT_TRUE(monitor->rect().contains(
                chip->geometry().translated(chip->mapTo(monitor, QPoint()) - chip->pos())))
                << normal;
        }
        EXPECT_TRUE(monitor->findChild<QAbstractButton*>("torch")->property("active").toBool());
        screenshot(&navigator, "controls-monitor-" + suffix);
        monitor->setFullscreen(true);
        spin(50);
        // The names differ but the state and the spoken name must agree, so each pair is compared
        // property by property.
        for (const auto& [normal, full] : chips) {
            auto* chip = monitor->findChild<QAbstractButton*>(full);
            ASSERT_NE(chip, nullptr) << full;
            EXPECT_TRUE(chip->isVisible()) << full;
            EXPECT_EQ(chip->property("active"),
                      monitor->findChild<QAbstractButton*>(normal)->property("active"))
                << full;
            EXPECT_EQ(chip->accessibleName(), monitor->findChild<QAbstractButton*>(normal)->accessibleName())
                << full;
        }
        screenshot(&navigator, "controls-fullscreen-" + suffix);
        monitor->setFullscreen(false);
        monitor->setMiniMonitor(true);
        ASSERT_NE(monitor->miniMonitor(), nullptr);
        monitor->miniMonitor()->resize(400, 225);
        spin(50);
        // The small window shows as many pictures as there are cameras, four included.
        EXPECT_EQ(int(monitor->miniMonitor()->videos().size()), count);
        screenshot(monitor->miniMonitor(), "controls-mini-monitor-" + suffix);
        monitor->setMiniMonitor(false);
        // Off again, so the second count starts from the same state.
        camera->setTorch(false);
        navigator.pop();
        // The popped monitor is really deleted before the next one is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ScreensTest, TheMiniMonitorShowsALostLinkAndTheCry) {
    pair("565656");
    MainWindow window(screens);
    auto* monitor = new ParentMonitorScreen(window.screens());
    window.navigator()->push(monitor);
    window.show();
    // Opened before the link is lost, so the small window has to follow the change.
    monitor->setMiniMonitor(true);
    MiniMonitor* mini = monitor->miniMonitor();
    ASSERT_NE(mini, nullptr);
    // No baby station answers: after 20 s the link counts as lost, here as in the window.
    for (int i = 0; i < 25 && !session->parentCams().front()->connectionLost(); ++i) {
        // A second at a time, so that the watch over the link gets its turn after each step.
        clock.advance(std::chrono::seconds(1));
        spin(5);
    }
    ASSERT_TRUE(runUntil([&] { return mini->findChild<QLabel*>(QStringLiteral("miniLost"))->isVisible(); }));
    // The alarm belongs to the monitor and sounds although its window is hidden.
    EXPECT_TRUE(monitor->alarm()->sounding());
    // The tray follows the same loss, both in its state and in its tip.
    EXPECT_EQ(window.tray()->state(), TrayStatus::State::lost);
    EXPECT_TRUE(window.tray()->toolTip().contains("Connection lost"));
    // Set directly, since only the display in the small window is of interest here.
    mini->setCrying(true);
    EXPECT_TRUE(mini->banner()->showing());
}

TEST_F(ScreensTest, TheTrayMenuShowsOrHidesTheWindowMutesAndQuits) {
    pair("545454");
    MainWindow window(screens);
    auto* monitor = new ParentMonitorScreen(window.screens());
    window.navigator()->push(monitor);
    window.show();
    // The object and its menu exist even where no tray can show them, so the actions can be
    // triggered from code.
    TrayStatus* tray = window.tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->state(), TrayStatus::State::idle);
    // The tip carries the state of the cameras after the program's name.
    EXPECT_EQ(tray->toolTip(), "Crivana - Waiting for baby station");
    // The entries are found by object name and not by their words, which change with the state.
    auto action = [&](const char* name) {
        return tray->menu()->findChild<QAction*>(QString::fromLatin1(name));
    };

    // One entry both hides and shows. Its words follow the state of the window.
    action("trayShow")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(action("trayShow")->text(), "Show window");
    action("trayShow")->trigger();
    EXPECT_TRUE(window.isVisible());
    // Mutes the camera itself, just as its pane does.
    action("trayMute")->trigger();
    EXPECT_TRUE(session->parentCams().front()->sound().muted());
    action("trayNight")->trigger();
    // The entry acts on the monitor that is open in the window.
    EXPECT_TRUE(monitor->nightView());

    // Without a tray host (as here) closing quits as before, whatever the setting says.
    finish(settings.setKeepWatchingWhenClosed(true));
    bool quit = false;
    // Notes that the program would end.
    window.setShutdownHook([&](std::function<void()>) { quit = true; });
    action("trayQuit")->trigger();
    // The question is open and nothing has ended yet.
    EXPECT_FALSE(quit);  // a camera is watched: asked first
    ASSERT_TRUE(answer(true));
    EXPECT_TRUE(quit);
}

TEST_F(ScreensTest, TheDiarysChartShowsTheNightsSoundItsCriesAndLostLinks) {
    // Three hours of a night: quiet, a cry two hours ago, a lost link an hour ago (nothing heard then).
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The levels lie in a folder of the test, so nothing from other nights is mixed in.
    LevelHistory levels(dir.filePath("levels"));
    // One level for each second of three hours, the resolution in which the history keeps them.
    for (qint64 second = now - 3 * 3600; second < now; ++second) {
        const qint64 ago = now - second;
        // No level is written from 3600 to 3001 seconds ago. These ten minutes without sound are
        // the lost link, and the chart must not draw them as silence.
        if (ago <= 3600 && ago > 3000)
            continue;
        // The two minutes from 7200 to 7081 seconds ago are loud. Elsewhere the level moves
        // between 0.01 and 0.04, well under the threshold of 0.12.
        levels.note("121212", second, ago <= 7200 && ago > 7080 ? 0.6 : 0.01 + 0.005 * (second % 7));
    }
    // The diary's clock starts two hours ago, so the cry is entered exactly where the loud part
    // begins.
    ManualClock night(QDateTime::fromSecsSinceEpoch(now - 7200, Qt::UTC));
    QSettings store(dir.filePath("diary.ini"), QSettings::IniFormat);
    SleepTimelineService diary([&store] { return &store; }, night);
    finish(diary.init());
    finish(diary.add(TimelineKind::cryStart, std::string("121212")));
    // One hour on is one hour ago, where the gap in the levels starts.
    night.advance(std::chrono::hours(1));
    finish(diary.add(TimelineKind::connectionLost, std::string("121212")));
    screens.timeline = &diary;
    screens.levels = &levels;
    navigator.resize(1000, 700);

    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        monitor->showDiary();
        auto* sheet = monitor->diary();
        ASSERT_NE(sheet, nullptr);
        // High enough for the chart and the list below it to be in view together.
        sheet->setHeightFraction(0.8);
        // Levels and entries belong to one room, so there is one chart.
        ASSERT_EQ(sheet->charts().size(), 1u);
        NightChart* chart = sheet->charts().front();
        EXPECT_EQ(sheet->lines().size(), 2);  // the list stays below the chart
        spin(50);
        // Each mark says its time and kind when pointed at.
        QStringList said;
        // The marks are clicked one after the other and what the chart says of each is collected.
        for (std::size_t i = 0; i < 2; ++i) {
            QTest::mouseClick(chart, Qt::LeftButton, {}, chart->markPoint(i));
            said << chart->shownMark();
        }
        // The order of the marks is not laid down, so both lists are sorted before they are
        // compared.
        said.sort();
        // Built in local time and with the program's own titles, so it holds in each time zone and
        // in both languages.
        const QString cry = QDateTime::fromSecsSinceEpoch(now - 7200).toString("HH:mm") + " " +
                            timelineTitle(int(TimelineKind::cryStart));
        const QString lost = QDateTime::fromSecsSinceEpoch(now - 3600).toString("HH:mm") + " " +
                             timelineTitle(int(TimelineKind::connectionLost));
        QStringList expected{cry, lost};
        expected.sort();
        EXPECT_EQ(said, expected);
        // The cry stands out above the threshold in the picture: red dashed line below a tall column.
        screenshot(&navigator, "diary-chart-" + language);
        // The sheet goes at once, while the local diary and levels are still there.
        delete sheet;
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // before the history it keeps
    }
}

TEST_F(ScreensTest, EveryScreenIsWholeAt800x560) {
    // Every control shown is inside the window, or in a part that scrolls.
    auto cutOff = [this](QWidget* screen) {
        QStringList cut;
        const QRect whole = navigator.rect();
        // Buttons of all kinds: what can be pressed is what must be reachable.
        for (auto* control : screen->findChildren<QAbstractButton*>()) {
            if (!control->isVisible())
                continue;
            bool scrolls = false;
            // Looks for a scroll area on the way up to the screen. A control inside one may lie
            // outside the window, since it can be scrolled into view.
            for (QWidget* up = control->parentWidget(); up && up != screen; up = up->parentWidget())
                scrolls = scrolls || qobject_cast<QScrollArea*>(up) != nullptr;
            // The control's place in the window and not in its parent.
            const QRect at(control->mapTo(&navigator, QPoint(0, 0)), control->size());
            if (!scrolls && !whole.contains(at))
                cut << control->objectName() + "/" + control->accessibleName();
        }
        return cut;
    };
    // With a camera the monitor has its full set of controls.
    pair("535353");
    navigator.resize(800, 560);
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // The four screens are built while this round's language is in force and pushed one by one
        // after that.
        const std::pair<const char*, QWidget*> screensShown[] = {
            {"role", new RoleSelectionScreen(screens)},
            {"pairing", new PairingScreen(screens, true)},
            {"monitor", new ParentMonitorScreen(screens)},
            {"settings", new SettingsScreen(screens)},
        };
        for (const auto& [name, screen] : screensShown) {
            navigator.push(screen);
            spin(50);
            // A screen with a larger minimum size would have pushed the window open. The size is
            // therefore checked besides the controls.
            EXPECT_EQ(navigator.size(), QSize(800, 560)) << name << " needs more room";
            EXPECT_EQ(cutOff(screen), QStringList()) << name << " in " << language.toStdString();
            screenshot(&navigator, QStringLiteral("small-%1-%2").arg(QLatin1String(name), language));
        }
        // Deletes the four screens of this round.
        navigator.popToFirst();
        spin(50);
    }
}

TEST_F(ScreensTest, TheNightsScreensInBothLanguages) {
    // A baby station with sound, since holding back and waking both depend on what is heard.
    const auto sound = pairWithSound("525252");
    // Quiet sound is held back from here on, which the first picture shows.
    finish(settings.setSoundOnlyWhenLoud(true));
    navigator.resize(900, 600);
    BothLanguages shots;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        // The quiet sound goes on while the screens are taken.
        ASSERT_TRUE(runUntil([&] {
            play(*sound, 1000);
            return monitor->panes()[0]->findChild<QLabel*>("heldBack")->isVisible();
        }));
        shots.shoot(&navigator, "parent-sound-held-back", language);
        // The night view begins dark, as the next line makes sure.
        monitor->setNightView(true);
        ASSERT_TRUE(monitor->asleep());
        spin(100);
        shots.shoot(&navigator, "parent-night-asleep", language);
        // One loud block wakes it.
        play(*sound, 16000);
        ASSERT_TRUE(runUntil([&] { return !monitor->asleep(); }));
        spin(100);
        shots.shoot(&navigator, "parent-night-woken", language);
        monitor->setNightView(false);
        // Out of the night view first, then into the small window.
        monitor->setMiniMonitor(true);
        ASSERT_NE(monitor->miniMonitor(), nullptr);
        monitor->miniMonitor()->resize(400, 225);
        // Set directly. No baby station reports a cry in this test.
        monitor->miniMonitor()->setCrying(true);
        spin(400);
        shots.shoot(monitor->miniMonitor(), "mini-monitor-cry", language);
        monitor->setMiniMonitor(false);
        // The monitor goes with its small window closed, and its deletion is carried out on the
        // next line.
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The camera has no name of its own here. "Camera 1" is translated, so it is not listed.
    shots.expectTranslated({QStringLiteral("Crivana"), QStringLiteral("Mini monitor (Ctrl+M)")});
}

// ---- Trust ----------------------------------------------------------------------------------------

namespace {

using namespace std::chrono_literals;

/// What a station keeps of trust: its key, the stations it paired with (in a store of its own), and
/// the pairing window a baby station opens.
struct Keeping {
    // The members are initialised in the order in which they are declared, so the store exists
    // when the list of stations is built on it. The list keeps a function that refers to this
    // object, so a Keeping must stay where it was made. The pairing window is open for 180 s at a
    // time.
    Keeping(const QString& file, const char* key, Clock& clock)
        : store(file, QSettings::IniFormat),
          remembered([this] { return &store; }, key, clock),
          window(clock, Millis(180'000)) {}
    QSettings store;
    // A fresh key for every object: two Keepings are two different stations to each other.
    StationIdentity identity = StationIdentity::ephemeral();
    RememberedStations remembered;
    PairingWindow window;
};

/// A member of a room that says only what a test makes it say.
struct RawStation {
    // Expectations are used and not assertions, because an ASSERT contains a return statement that
    // a constructor does not allow.
    RawStation(const SignalingEndpoint& endpoint, DeviceRole role, const std::string& room)
        : signaling(endpoint) {
        // The listener is added before the room is joined, so no message is missed.
        signaling.addListener([this](const SignalingMessage& m) { heard.push_back(m.type); });
        EXPECT_TRUE(finish(signaling.connect())->ok());
        EXPECT_TRUE(finish(signaling.joinRoom(role, room))->ok());
    }
    // Leaves the room while the list that the listener writes to still exists: it is declared last
    // and so would be destroyed first.
    ~RawStation() { finish(signaling.disconnect()); }
    bool heardOf(PeerSignalType type) const {
        return std::find(heard.begin(), heard.end(), type) != heard.end();
    }
    // Sends a message as it is, with none of the proofs that a real station adds. The addressee is
    // a single peer and not the whole room.
    void say(PeerSignalType type, const std::string& to, Json payload) {
        SignalingMessage m;
        m.type = type;
        m.toPeerId = to;
        m.payload = std::move(payload);
        EXPECT_TRUE(finish(signaling.send(m))->ok());
    }
    SignalingService signaling;
    std::vector<PeerSignalType> heard;
};

}  // namespace

class TrustScreensTest : public ScreensTest {
protected:
    /// The services of a station that keeps `keeping`; a baby station asks its user about new parents.
    SessionServices trusting(Keeping& keeping, const std::string& name) {
        // Begins with the fixture's services, so these stations share the engine, the clock and
        // the server with the others.
        SessionServices trusting = services();
        trusting.identity = &keeping.identity;
        trusting.remembered = &keeping.remembered;
        trusting.pairingWindow = &keeping.window;
        // Nobody is let in without being asked. The tests that are not about trust leave this
        // setting as it is by default.
        trusting.autoApprove = false;
        trusting.stationName = name;
        return trusting;
    }
    /// The fixture's session replaced by one on `with`.
    void replaceSession(SessionServices with) {
        // The old session is ended before it is disposed of and replaced. The new one has no role
        // yet, so a test that plays a parent has to choose it again.
        finish(session->endSession());
        session->dispose();
        session = std::make_shared<SessionProvider>(std::move(with));
        // The bundle holds a reference of its own and would otherwise go on with the old session.
        screens.session = session;
    }
    /// The ICE link of the baby station to `peerId` comes up.
    static void linkUp(const std::shared_ptr<WebRtcController>& station, const std::string& peerId) {
        // The connection to this very peer is awaited, since a baby station may have several.
        ASSERT_TRUE(runUntil([&] { return station->peer(peerId) && station->peer(peerId)->pc; }, 5000));
        std::static_pointer_cast<engine::fake::FakePeerConnection>(station->peer(peerId)->pc)
            ->setIceState(engine::IceConnectionState::Connected);
    }
};

// The baby station asks its user about each new parent (with the code both screens show, or as one
// that cannot prove who it is), says who watches and that a station that is not paired tried.
TEST_F(TrustScreensTest, TheBabyStationAsksAboutEachNewParentAndSaysWhoWatches) {
    // A baby station keeps the parents it knows under one key, a parent the baby stations under
    // another. The choice of key therefore goes with the role.
    Keeping baby(dir.filePath("baby.ini"), RememberedStations::kParentsKey, clock);
    replaceSession(trusting(baby, "Nursery"));
    screens.babyStation = true;
    screens.identity = &baby.identity;
    screens.remembered = &baby.remembered;
    screens.pairingWindow = &baby.window;
    // A fixed PIN, so that the parents below can join the same room.
    ASSERT_TRUE(finish(session->startAsBaby(std::string("717171")))->ok());
    auto* station = new BabyStationScreen(screens);
    navigator.push(station);
    auto* open = station->findChild<QLabel*>("pairingOpen");
    // Closed at the start: new parents are accepted only after somebody pressed the button at the
    // baby station.
    EXPECT_FALSE(open->isVisible());
    QTest::mouseClick(station->findChild<QPushButton*>("addParent"), Qt::LeftButton);
    EXPECT_TRUE(baby.window.isOpen());
    // 180 s, written as minutes and seconds.
    EXPECT_EQ(open->text(), QString::fromUtf8("Pairing open for new parents · 3:00"));
    // 180 - 19 = 161 s, which is 2:41.
    clock.advance(19s);
    EXPECT_TRUE(
        runUntil([&] { return open->text() == QString::fromUtf8("Pairing open for new parents · 2:41"); }));

    // A parent that introduces itself, and one that says nothing.
    Keeping anna(dir.filePath("anna.ini"), RememberedStations::kBabiesKey, clock);
    // A complete parent station with a key and a name, kept apart from the session of the fixture.
    auto parent = WebRtcController::create(DeviceRole::parent, std::nullopt, trusting(anna, "Anna's laptop"));
    ASSERT_TRUE(finish(parent->startSession(std::string("717171")))->ok());
    BabyTrust* trust = session->controller()->babyTrust();
    // The greeting of the parent arrives through the server, so real time is needed.
    ASSERT_TRUE(runUntil([&] { return trust->requests().size() == 1; }, 5000));
    // Joins the room as a parent and stays silent. The baby station cannot know whether it will
    // still introduce itself.
    RawStation stranger(*services().endpoint, DeviceRole::parent, "717171");
    // The time after which a silent station is asked about as it is runs on the manual clock. The
    // real pause in each round lets messages pass.
    for (int i = 0; i < 20 && trust->requests().size() < 2; ++i) {
        clock.advance(1s);  // it never introduces itself
        spin(100);
    }
    ASSERT_EQ(trust->requests().size(), 2u);
    // The parent has a code once both sides have exchanged their keys.
    ASSERT_TRUE(parent->parentTrust()->code());
    // Shown with a blank after the third digit, so the comparison is made in the same form.
    const QString code = QString::fromStdString(*parent->parentTrust()->code()).insert(3, ' ');
    // Just the cards that are visible count. They are sorted, because the order in which the two
    // parents were noticed does not matter.
    auto requestTexts = [](QWidget* screen) {
        QStringList texts;
        for (auto* card : screen->findChildren<QWidget*>("request"))
            if (card->isVisibleTo(screen))
                texts << card->findChild<QLabel*>("requestText")->text();
        texts.sort();
        return texts;
    };
    // The first one gives its name and a code to compare. The other has no code, since there is no
    // key to derive it from.
    EXPECT_EQ(requestTexts(station),
              (QStringList{"'Anna's laptop' wants to watch. Code " + code + ".",
                           "A station that cannot prove who it is (not verified) wants to watch."}));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // A second screen on the same session, made in the language of this round. The first one
        // stays below it and is used again afterwards.
        auto* shown = new BabyStationScreen(screens);
        navigator.push(shown);
        spin(50);
        screenshot(&navigator, "baby-approval-" + language);
        // The requests have to fit into the upright, the small and the large window alike, so the
        // pictures are taken in each size.
        navigator.resize(800, 560);
        spin(50);
        screenshot(&navigator, "baby-approval-wide-" + language);
        // The window's sizes on a laptop and on a desktop screen.
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            navigator.resize(size);
            spin(50);
            screenshot(&navigator, QStringLiteral("baby-approval-%1-%2").arg(size.width()).arg(language));
        }
        // Back to the size of the fixture before the next round.
        navigator.resize(420, 760);
        // In Slovak the quotation marks differ as well, so the whole sentence is compared.
        if (language == "sk") {
            EXPECT_TRUE(requestTexts(shown).contains(
                QString::fromUtf8("„Anna's laptop“ chce sledovať. Kód ") + code + "."));
        }
        navigator.pop();
    }

    // The requests lie above the layouts, so they must not vanish with the change to the picture
    // alone.
    station->setImmersive(true);
    spin(50);
    EXPECT_TRUE(station->findChild<QWidget*>("requests")->isVisible());  // over every layout
    screenshot(&navigator, "baby-approval-immersive-en");
    station->setImmersive(false);

    // Both allowed: each watches once its link is up, the one without a key shown as not verified.
    for (int asked = 2; asked > 0; --asked) {
        QPushButton* allow = nullptr;
        for (auto* button : station->findChildren<QPushButton*>("allow"))
            if (button->isVisibleTo(station))
                allow = button;
        ASSERT_NE(allow, nullptr);
        QTest::mouseClick(allow, Qt::LeftButton);
        // The answered card is deleted here, so the next search cannot find it again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gone from both the list and the screen.
    EXPECT_TRUE(trust->requests().empty());
    EXPECT_TRUE(station->findChildren<QWidget*>("request").isEmpty());
    // The parent has seen the baby station's proof and the baby station's consent.
    ASSERT_TRUE(
        runUntil([&] { return parent->parentTrust()->state() == ParentTrust::State::verified; }, 5000));
    // Allowed is not yet watching: a parent is listed only when its link is up.
    linkUp(session->controller(), parent->signaling().peerId());
    linkUp(session->controller(), stranger.signaling.peerId());
    auto* watching = station->findChild<QLabel*>("watching");
    // One comma means two names. The line changes with each link, so the complete state is
    // awaited.
    ASSERT_TRUE(runUntil([&] { return watching->isVisible() && watching->text().count(',') == 1; }, 5000));
    // The introduction is cut off and the names are sorted, since the order of the links is of no
    // interest.
    QStringList names = watching->text().remove("Watching now: ").split(", ");
    names.sort();
    // A station without a key has no name that could be relied on, so it is shown as unnamed and
    // not verified.
    EXPECT_EQ(names, (QStringList{"Anna's laptop", "Unnamed station (not verified)"}));

    // Closed: a station that is not paired is refused, and the screen says when it tried.
    baby.window.close();
    // The line with the remaining time goes as soon as the window is closed.
    EXPECT_FALSE(open->isVisible());
    // Another silent parent, which this time meets a closed window.
    RawStation late(*services().endpoint, DeviceRole::parent, "717171");
    // Again the manual clock has to move, until the baby station gives up waiting for an
    // introduction.
    for (int i = 0; i < 20 && trust->refusedTries() == 0; ++i) {
        clock.advance(1s);
        spin(100);
    }
    // Exactly one try, although the loop may have run for several rounds.
    ASSERT_EQ(trust->refusedTries(), 1);
    auto* refused = station->findChild<QLabel*>("refusedTry");
    EXPECT_TRUE(refused->isVisible());
    // The time comes from the record of the try itself, so the text is compared with what was kept
    // and not with a clock that has moved on.
    EXPECT_EQ(refused->text(), "A station that is not paired tried to connect, " +
                                   trust->lastRefusedTry()->toLocalTime().toString("hh:mm"));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // Made new for each language and popped after its picture.
        navigator.push(new BabyStationScreen(screens));
        spin(50);
        screenshot(&navigator, "baby-watching-" + language);
        navigator.pop();
    }

    // A new PIN: a new room, the parents it paired with kept; its list is in the settings.
    const QString pin = station->pinText();
    // The PIN is noted before the click, so the new one can be told from it.
    QTest::mouseClick(station->findChild<QPushButton*>("newPin"), Qt::LeftButton);
    // The dashes appear for a moment between the two rooms and are not taken for the new PIN.
    ASSERT_TRUE(runUntil([&] { return station->pinText() != pin && station->pinText() != "------"; }, 5000));
    EXPECT_EQ(QString::fromStdString(session->controller()->pin().value_or("")), station->pinText());
    // Of the two parents that were allowed, one is remembered. The other gave no key by which it
    // could be known again.
    ASSERT_EQ(baby.remembered.all().size(), 1u);
    // The settings of the baby station are reached from its own screen while it runs.
    QTest::mouseClick(station->findChild<QToolButton*>("settings"), Qt::LeftButton);
    auto* settingsPage = qobject_cast<SettingsScreen*>(navigator.top());
    ASSERT_NE(settingsPage, nullptr);
    EXPECT_EQ(settingsPage->findChild<QLabel*>("pairedName")->text(), "Anna's laptop");
    // The list lies far down on the page, so it is scrolled into view for the picture.
    settingsPage->findChild<QScrollArea*>("settingsScroll")
        ->ensureWidgetVisible(settingsPage->findChild<QWidget*>("pairedStation"));
    spin(50);
    screenshot(&navigator, "baby-settings-paired-en");
    navigator.pop();
    // Made by this test and therefore disposed of by it.
    parent->dispose();
}

// Where the parent's camera shows, it follows how its baby station answered: the code both screens
// show while it asks, why nothing of it shows, or that it proves nothing.
TEST_F(TrustScreensTest, TheParentShowsTheCodeAndEachAnswerOfItsBabyStation) {
    Keeping mine(dir.filePath("parent.ini"), RememberedStations::kBabiesKey, clock);
    replaceSession(trusting(mine, "Anna's laptop"));
    // The replaced session starts without a role.
    finish(session->selectRole(DeviceRole::parent));
    using State = ParentTrust::State;
    // One row for each answer a parent can meet: whether the baby station accepts new parents,
    // whether its PIN is already known with another key, what its user does, and what the parent
    // then shows.
    struct Case {
        const char* name;
        bool windowOpen;
        bool knownWithAnotherKey;
        std::function<void(BabyTrust&, Keeping&)> answer;  // once the baby station asks
        State state;
        const char* text;
    };
    // Does nothing, so the question stays open and the parent remains at comparing the code.
    const auto ask = [](BabyTrust&, Keeping&) {};
    // The baby station's user says no.
    const auto deny = [](BabyTrust& trust, Keeping&) {
        trust.decide(trust.requests().front().peerId, false);
    };
    const Case cases[] = {
        {"code", true, false, ask, State::confirming, nullptr},
        {"refused-denied", true, false, deny, State::refused, "The baby station did not allow this station."},
        {"refused-removed", true, false,
         [&](BabyTrust& trust, Keeping& baby) {
             // Allowed at first and then removed again, to reach the state of a station that was
             // paired once. The removal has to wait until the station is really in the list.
             trust.decide(trust.requests().front().peerId, true);
             ASSERT_TRUE(runUntil([&] { return baby.remembered.all().size() == 1; }, 5000));
             // Found by the key of this parent and not by its name.
             ASSERT_TRUE(baby.remembered.forget(mine.identity.publicKey()).ok());
         },
         State::refused, "This station was removed on the baby station."},
        {"refused-closed", false, false, nullptr, State::refused,
         "This baby station is not accepting new parents. Press 'Add a parent' on the baby station, then try "
         "again."},
        {"could-not-verify", true, true, nullptr, State::failed,
         "Could not verify the baby station. It may not be yours."},
    };
    // Raised before each case, so the rooms are 747471 and following. No case meets a station or a
    // memory of the one before.
    int room = 747470;
    for (const Case& c : cases) {
        const std::string pin = std::to_string(++room);
        // A store with the name of the case, so the baby station starts without any known parents.
        Keeping baby(dir.filePath(QString::fromLatin1(c.name) + ".ini"), RememberedStations::kParentsKey,
                     clock);
        if (c.windowOpen)
            baby.window.open();
        // This PIN is remembered with a key that nobody here has. The baby station then proves a
        // different one, which must not be taken for the known station.
        if (c.knownWithAnotherKey) {
            ASSERT_TRUE(
                mine.remembered.remember({StationIdentity::ephemeral().publicKey(), "Nursery", pin, {}, {}})
                    .ok());
        }
        auto station = WebRtcController::create(DeviceRole::baby, std::nullopt, trusting(baby, "Nursery"));
        ASSERT_TRUE(finish(station->startSession(pin))->ok());
        pair(QString::fromStdString(pin));
        const auto camera = session->parentCams().front();
        // Where there is no answer in the table the baby station does not ask: the window is
        // closed, or the proof fails before it comes to that.
        if (c.answer) {
            ASSERT_TRUE(runUntil([&] { return station->babyTrust()->requests().size() == 1; }, 5000))
                << c.name;
            // Both screens show the same code.
            ASSERT_EQ(station->babyTrust()->requests().front().code, camera->parentTrust()->code()) << c.name;
            // Called once the question is there, since two of the answers refer to the first
            // request.
            c.answer(*station->babyTrust(), baby);
        }
        ASSERT_TRUE(runUntil([&] { return camera->parentTrust()->state() == c.state; }, 5000)) << c.name;
        // The code is different in each run, so its text is put together here. The other texts are
        // fixed.
        const QString expected =
            c.text ? QString::fromLatin1(c.text)
                   : "Check that the baby station shows " +
                         QString::fromStdString(*camera->parentTrust()->code()).insert(3, ' ');
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
            Localization texts(language);
            auto* monitor = new ParentMonitorScreen(screens);
            navigator.push(monitor);
            auto* pane = monitor->panes().front();
            spin(50);
            // A notice lies over the pane in place of the picture.
            EXPECT_TRUE(pane->findChild<QWidget*>("trustNotice")->isVisible()) << c.name;
            // The chip for "not verified" belongs to another case: a station that proves nothing.
            // Here the baby station did prove something or refused.
            EXPECT_FALSE(pane->findChild<QLabel*>("notVerified")->isVisible()) << c.name;
            if (language == "en") {
                EXPECT_EQ(pane->findChild<QLabel*>("trustText")->text(), expected) << c.name;
            }
            if (c.state == State::confirming) {
                // Paired with no name given: the baby station's own, as it is remembered for next time.
                EXPECT_EQ(pane->findChild<QLabel*>("label")->text(), "Nursery") << c.name;
            }
            screenshot(&navigator, QStringLiteral("parent-%1-%2").arg(QLatin1String(c.name), language));
            // The Slovak sentences are the longer ones, so it is they that are tried in the low
            // and the wide windows.
            if (language == "sk") {  // the longer texts, in the short window
                navigator.resize(800, 560);
                spin(50);
                screenshot(&navigator, QStringLiteral("parent-%1-wide-sk").arg(QLatin1String(c.name)));
                for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
                    navigator.resize(size);
                    spin(50);
                    screenshot(
                        &navigator,
                        QStringLiteral("parent-%1-%2-sk").arg(QLatin1String(c.name)).arg(size.width()));
                }
                navigator.resize(420, 760);
            }
            navigator.pop();
        }
        // The camera leaves the list before the next case, so front() is again the new one.
        finish(session->removeParentCam(camera));
        station->dispose();
    }
}

// A baby station that proves nothing of who it is shows with a chip; one that tells of a station that
// is not paired trying to connect, with a line.
TEST_F(TrustScreensTest, ABabyStationThatIsNotVerifiedAndAStrangersTry) {
    // A baby station that speaks the messages but has no key.
    RawStation baby(*services().endpoint, DeviceRole::baby, "757575");
    pair("757575");
    const auto camera = session->parentCams().front();
    // The parent introduces itself first. Its hello shows that it is in the room and can receive
    // the offer.
    ASSERT_TRUE(runUntil([&] { return baby.heardOf(PeerSignalType::hello); }, 5000));
    // An offer without anything that proves the sender's identity.
    baby.say(PeerSignalType::offer, camera->signaling().peerId(),
             Json{{"type", "offer"}, {"sdp", "v=0 raw\r\na=fingerprint:sha-256 ab:cd:01\r\n"}});
    // The camera settles on "not verified" and not on "failed": no key is remembered for this PIN
    // that could be contradicted.
    ASSERT_TRUE(
        runUntil([&] { return camera->parentTrust()->state() == ParentTrust::State::notVerified; }, 5000));
    const QDateTime at(QDate(2026, 12, 16), QTime(2, 14));
    // The time travels as milliseconds since 1970, so it is shown correctly whatever time zone the
    // two stations use.
    baby.say(PeerSignalType::pairingTry, camera->signaling().peerId(), Json{{"at", at.toMSecsSinceEpoch()}});
    ASSERT_TRUE(runUntil([&] { return camera->parentTrust()->lastStrangerTry().has_value(); }, 5000));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        auto* pane = monitor->panes().front();
        spin(50);
        // The chip and the notice exclude each other: the picture shows, with the remark that its
        // source is not known.
        EXPECT_TRUE(pane->findChild<QLabel*>("notVerified")->isVisible());
        EXPECT_FALSE(pane->findChild<QWidget*>("trustNotice")->isVisible());
        auto* line = monitor->findChild<QLabel*>("strangerTry");
        EXPECT_TRUE(line->isVisible());
        if (language == "en") {
            EXPECT_EQ(pane->findChild<QLabel*>("notVerified")->text(), "Baby station not verified");
            // The camera has no name, so the line uses the one given to it by its place.
            EXPECT_EQ(line->text(), "A station that is not paired tried to connect to Camera 1, 02:14");
        }
        screenshot(&navigator, "parent-not-verified-" + language);
        navigator.pop();
    }
}

// The settings list the stations this one paired with; a removed baby station's camera goes too.
TEST_F(TrustScreensTest, TheSettingsListThePairedStationsAndRemoveOneAfterAsking) {
    ManualClock night(QDateTime(QDate(2026, 12, 16), QTime(2, 14)));
    // This clock gives the list its times, so "last seen" can be compared exactly below.
    Keeping mine(dir.filePath("parent.ini"), RememberedStations::kBabiesKey, night);
    const StationIdentity nursery = StationIdentity::ephemeral();
    // The last field, the time it was last seen, is left empty. The expected text below shows that
    // the clock's time takes its place.
    ASSERT_TRUE(
        mine.remembered
            .remember(
                {nursery.publicKey(), "Nursery", "767676", QDateTime(QDate(2026, 12, 3), QTime(21, 5)), {}})
            .ok());
    ASSERT_TRUE(mine.remembered
                    .remember({StationIdentity::ephemeral().publicKey(),
                               "Grandma's tablet",
                               "777777",
                               QDateTime(QDate(2026, 11, 28), QTime(18, 0)),
                               {}})
                    .ok());
    screens.identity = &mine.identity;
    screens.remembered = &mine.remembered;
    // A camera in the room of the Nursery. It has to go when that station is removed.
    pair("767676");
    ASSERT_EQ(session->parentCams().size(), 1u);
    const QString fingerprint = QString::fromStdString(mine.identity.fingerprint());
    // Name and times of each visible row, put together in one text for easy comparison.
    auto rows = [](QWidget* page) {
        QStringList shown;
        for (auto* row : page->findChildren<QWidget*>("pairedStation"))
            if (row->isVisibleTo(page))
                shown << row->findChild<QLabel*>("pairedName")->text() + " | " +
                             row->findChild<QLabel*>("pairedWhen")->text();
        return shown;
    };
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        auto* page = new SettingsScreen(screens);
        navigator.push(page);
        auto* own = page->findChild<QLabel*>("fingerprint");
        // The whole fingerprint is in the tip, and the label shows its first 19 characters.
        EXPECT_EQ(own->toolTip(), fingerprint);
        if (language == "en") {
            EXPECT_EQ(own->text(), "This station: " + fingerprint.left(19) + QString::fromUtf8(" …"));
            EXPECT_EQ(rows(page),
                      (QStringList{
                          QString::fromUtf8("Nursery | Paired on 3 Dec 2026 · last seen 16 Dec 2026, 02:14"),
                          QString::fromUtf8(
                              "Grandma's tablet | Paired on 28 Nov 2026 · last seen 16 Dec 2026, 02:14")}));
        } else {
            // Slovak has a date format of its own, so the first row is compared in full.
            EXPECT_EQ(
                rows(page).value(0),
                QString::fromUtf8("Nursery | Spárovaná 3. 12. 2026 · naposledy videná 16. 12. 2026, 02:14"));
        }
        // The list is below the visible part of the page.
        page->findChild<QScrollArea*>("settingsScroll")
            ->ensureWidgetVisible(page->findChild<QWidget*>("pairedStation"));
        spin(50);
        screenshot(&navigator, "settings-paired-" + language);
        // The first row is the Nursery.
        QTest::mouseClick(page->findChildren<QPushButton*>("removeStation").front(), Qt::LeftButton);
        QDialog* asking = dialogNamed("removeStationDialog");
        ASSERT_NE(asking, nullptr);
        spin(30);
        screenshot(asking, "settings-remove-" + language);
        // Closed without an answer, so the station is still there for the next language.
        asking->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        navigator.pop();
    }

    // Asked first: cancelled, nothing goes; confirmed, the station and its camera go.
    auto* page = new SettingsScreen(screens);
    navigator.push(page);
    // The same button twice, first with "cancel" and then with "remove".
    for (const bool confirm : {false, true}) {
        QTest::mouseClick(page->findChildren<QPushButton*>("removeStation").front(), Qt::LeftButton);
        QDialog* asking = dialogNamed("removeStationDialog");
        ASSERT_NE(asking, nullptr);
        // Names the station that would go, as there are several.
        EXPECT_EQ(qobject_cast<QMessageBox*>(asking)->text(), "Remove Nursery? It will have to pair again.");
        QTest::mouseClick(asking->findChild<QPushButton*>(confirm ? "confirmRemove" : "cancelRemove"),
                          Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Two remain after the cancelled question, one after the confirmed one.
        EXPECT_EQ(mine.remembered.all().size(), confirm ? 1u : 2u);
    }
    // Looked up by key: the right one of the two is gone.
    EXPECT_EQ(mine.remembered.byKey(nursery.publicKey()), nullptr);
    // The camera with the PIN of the removed station is taken out as well, through a task that
    // needs some time.
    EXPECT_TRUE(runUntil([&] { return session->parentCams().empty(); }, 5000));
    // The page that is open follows the list without being opened again.
    EXPECT_EQ(rows(page).size(), 1);
}

// ---- Talk-back held, keyboard conventions, confirmations ----

namespace {

/// A parent station's window on its monitor, with one camera named "Nursery" whose baby station
/// answers on the fake engine, so that talk-back really switches.
class TalkTest : public ScreensTest {
protected:
    // The link is brought up completely before a test begins, because talking needs a baby station
    // that can be reached. A failed assertion in SetUp keeps the test itself from running.
    void SetUp() override {
        pairedBabies.push_back(WebRtcController::create(DeviceRole::baby, std::nullopt, services()));
        ASSERT_TRUE(finish(pairedBabies.back()->startSession("454545"))->ok());
        ASSERT_TRUE(finish(session->addParentCam("454545", "Nursery"))->ok());
        camera = session->parentCams().front();
        ASSERT_TRUE(runUntil([&] { return !camera->peers().empty() && camera->peers().front()->pc; }, 5000));
        // The fake connection is told that the link is up. The camera reports "connected" some
        // moments later.
        std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
            ->setIceState(engine::IceConnectionState::Connected);
        ASSERT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 5000));
        screens.timeline = &timeline;
        // A real window, because keys, focus and the closing questions are matters of the window
        // and not of a screen.
        window = std::make_unique<MainWindow>(screens);
        monitor = new ParentMonitorScreen(window->screens());
        window->navigator()->push(monitor);
        // Wide enough for the pictures of the tests below and the same for each of them.
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Answers "no" to whatever question a test may have left open, until none is found. A box
        // that stayed would be taken for the question of the next test.
        while (answer(false)) {
        }
        // The window goes before the members of the fixture that its screens refer to.
        window.reset();
    }

    /// The monitor made anew, in the language now in force, as the program makes its screens.
    void remakeMonitor() {
        // Follows the old screen, so the check below sees that it was really deleted. After this
        // the member points to the new one.
        QPointer<ParentMonitorScreen> gone = monitor;
        window->navigator()->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull());
        monitor = new ParentMonitorScreen(window->screens());
        window->navigator()->push(monitor);
        spin(30);
    }
    /// What the parent holds, and what the camera's talk-back came to.
    bool talking() const { return monitor->talking(); }
    bool micOpen() {
        // Opening the microphone is a task that takes time after the press, so the state is
        // awaited.
        return runUntil([&] { return camera->pushToTalkActive(); }, 3000);
    }
    bool micClosed() {
        return runUntil([&] { return !camera->pushToTalkActive(); }, 3000);
    }
    // QTest sends single key strokes without the repeat mark. Events with it have to be built by
    // hand.
    static void send(QWidget* to, QEvent::Type type, bool autoRepeat = false) {
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
        QApplication::sendEvent(to, &key);
    }

    SessionProvider::ControllerPtr camera;
    std::unique_ptr<MainWindow> window;
    // Owned by the navigator of the window, and replaced by remakeMonitor().
    ParentMonitorScreen* monitor = nullptr;
};

}  // namespace

// Whatever has the focus, Space talks while held and does nothing else; a held key repeating
// itself changes nothing.
TEST_F(TalkTest, SpaceTalksWhileHeldWhateverHasTheFocusAndNothingElseToggles) {
    // Its buttons for the sound and the fit are two of the places where the focus can be.
    CameraPane* pane = monitor->panes().front();
    struct Case {
        const char* name;
        QWidget* focus;
    };
    // Each button that would react to Space by itself, and the window with none of them focused.
    // Qt presses a focused button with Space, which has to be prevented here.
    const Case cases[] = {
        {"talk button", monitor->talkButton()},
        {"torch", monitor->findChild<QPushButton*>("torch")},
        {"switch camera", monitor->findChild<QPushButton*>("switchCamera")},
        {"screen mode", monitor->findChild<QPushButton*>("screenMode")},
        {"record", monitor->recordControl()},
        {"pane mute", pane->findChild<QToolButton*>("mute")},
        {"pane fit", pane->findChild<QToolButton*>("fit")},
        {"diary", monitor->findChild<QToolButton*>("diary")},
        {"hang-up", monitor->findChild<QToolButton*>("hangUp")},
        {"window", window.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.focus, nullptr);
        c.focus->setFocus();
        // The states that a focused button could have changed, read before the key is pressed.
        const bool torch = camera->torchOn(), front = camera->frontCamera(), muted = camera->sound().muted();
        // The fit is recognised by its tip, which changes with the state.
        const auto fit = pane->findChild<QToolButton*>("fit")->toolTip();
        QTest::keyPress(c.focus, Qt::Key_Space);
        EXPECT_TRUE(talking());
        EXPECT_TRUE(micOpen());
        // The key repeats, and on X11 each repeat is a release and a press: still talking.
        send(c.focus, QEvent::KeyPress, true);
        // A repeated release must not count as letting go, or the talk would stutter while the key
        // is held.
        send(c.focus, QEvent::KeyRelease, true);
        send(c.focus, QEvent::KeyPress, true);
        spin(20);
        EXPECT_TRUE(talking());
        // Checked on the camera as well as on the screen, so a short interruption of the
        // microphone would be noticed.
        EXPECT_TRUE(camera->pushToTalkActive());
        QTest::keyRelease(c.focus, Qt::Key_Space);
        // The real release ends the talk immediately. The microphone follows.
        EXPECT_FALSE(talking());
        EXPECT_TRUE(micClosed());
        // Nothing that has the focus did anything with the key.
        spin(20);
        // Everything as it was before the key was pressed.
        EXPECT_EQ(camera->torchOn(), torch);
        EXPECT_EQ(camera->frontCamera(), front);
        EXPECT_EQ(camera->sound().muted(), muted);
        EXPECT_EQ(pane->findChild<QToolButton*>("fit")->toolTip(), fit);
        // The focus was on "hang up" in one of the cases. A question on the screen would mean that
        // the key had reached the button.
        EXPECT_EQ(confirmBox(), nullptr);
        EXPECT_EQ(monitor->findChild<ScreenModeSheet*>(), nullptr);
        // No dialog of any kind may have opened, for instance from the button for recording.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QDialog*>(top) && top->isVisible()) << top->objectName().toStdString();
        EXPECT_EQ(window->navigator()->top(), monitor);
    }
    // A second press while talking (the other Space key, a stuck repeat) does not toggle it off.
    QTest::keyPress(window.get(), Qt::Key_Space);
    // The second press without a release in between.
    QTest::keyPress(window.get(), Qt::Key_Space);
    EXPECT_TRUE(talking());
    QTest::keyRelease(window.get(), Qt::Key_Space);
    // One release is enough to end it, although there were two presses.
    EXPECT_FALSE(talking());
}

TEST_F(TalkTest, ATextFieldTakesSpaceAsText) {
    // Placed in the monitor itself, so the window's handling of Space would get the key if it did
    // not look at the focus.
    auto* field = new QLineEdit(monitor);
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "a b");
    // The blank arrived as text between the two letters.
    EXPECT_EQ(field->text(), "a b");
    EXPECT_FALSE(talking());
    EXPECT_FALSE(camera->pushToTalkActive());
}

// Every way the key can be lost ends the talk: its release would never come to this window.
TEST_F(TalkTest, LosingTheFocusMinimisingOrLockingEndsTheTalk) {
    // Each row is one way in which the release of the key goes elsewhere.
    struct Case {
        const char* name;
        std::function<void()> lose;
    };
    // Another window of the program. It is declared before the table, whose functions refer to it.
    QWidget other;
    const Case cases[] = {
        {"another window active",
         [&] {
             other.show();
             other.activateWindow();
             QApplication::setActiveWindow(&other);
             QApplication::processEvents();
         }},
        {"application inactive", [] { Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive); }},
        {"minimised", [&] { window->showMinimized(); }},
        {"screen locked", [&] { Q_EMIT window->screenLock()->locked(); }},
        {"another screen on top", [&] { window->navigator()->push(new SettingsScreen(window->screens())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state before each case is restored completely, since the one before it may have left
        // the window minimised or inactive.
        window->showNormal();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        QTest::keyPress(window.get(), Qt::Key_Space);
        ASSERT_TRUE(talking());
        // The microphone must be open before the focus is lost, otherwise its closing would prove
        // nothing.
        ASSERT_TRUE(micOpen());
        c.lose();
        QApplication::processEvents();
        // The talk is over before any release of the key has come.
        EXPECT_FALSE(talking());
        EXPECT_TRUE(micClosed());
        // The late release changes nothing, and the next press talks again.
        QTest::keyRelease(window.get(), Qt::Key_Space);
        // A release that arrives after the end does not start or toggle anything.
        EXPECT_FALSE(talking());
        other.hide();
        // The last case put a screen on top, which is taken off again.
        if (window->navigator()->top() != monitor)
            window->navigator()->pop();
    }
}

// Talk-back finishes in its own time: one that comes on after the key was let go goes off again.
TEST_F(TalkTest, TalkThatComesOnWhileNobodyHoldsTheKeyGoesOffAgain) {
    // Switched on at the camera with nobody holding anything, as when the microphone opens after
    // the key was let go.
    finish(camera->setPushToTalk(true));
    // The monitor notices that nobody wants to talk and switches it off again.
    EXPECT_TRUE(micClosed());
    EXPECT_FALSE(talking());
}

TEST_F(TalkTest, WhileTalkingTheButtonAndTheCaptionSaySoInBothLanguages) {
    // The words at rest and while talking, and the spoken name of the button, for each language.
    struct Case {
        const char* language;
        const char* rest;
        const char* talking;
        const char* button;
    };
    const Case cases[] = {
        {"en", "Hold Space or the button to talk", "Talking to Nursery - release to stop",
         "Talk to Nursery: talking"},
        {"sk", "Podr\u017ete medzern\u00edk alebo tla\u010didlo a hovorte",
         "Hovor\u00edte do kamery Nursery - pustite a prestanete",
         "Hovori\u0165 do kamery Nursery: hovor\u00edte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Localization texts(QString::fromLatin1(c.language));
        // The texts are set when the screen is made, so it has to be made again for the language.
        remakeMonitor();
        // One short talk before the text at rest is compared, so the caption has to find its way
        // back to it.
        monitor->setTalking(true);
        monitor->setTalking(false);
        ASSERT_TRUE(micClosed());
        ASSERT_TRUE(
            runUntil([&] { return monitor->talkCaption()->text() == QString::fromUtf8(c.rest); }, 2000))
            << monitor->talkCaption()->text().toStdString();
        // Held with the mouse this time. The key is covered by another test.
        QTest::mousePress(monitor->talkButton(), Qt::LeftButton);
        ASSERT_TRUE(micOpen());
        EXPECT_EQ(monitor->talkCaption()->text(), QString::fromUtf8(c.talking));
        // The style sheet chooses the look of the caption by this property.
        EXPECT_TRUE(monitor->talkCaption()->property("talking").toBool());
        // The state is part of the name, so a screen reader says it too.
        EXPECT_EQ(monitor->talkButton()->accessibleName(), QString::fromUtf8(c.button));
        EXPECT_TRUE(monitor->talkButton()->active());
        // Red, not the resting yellow, in the middle of the button.
        spin(200);
        const QImage button = monitor->talkButton()->grab().toImage();
        const QColor centre = button.pixelColor(button.width() / 2 + 14, button.height() / 2);
        // Red is high and green low. The resting yellow also has much red, so the green value is
        // what tells them apart.
        EXPECT_GT(centre.red(), 150);
        EXPECT_LT(centre.green(), 80);
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            // The mouse button is still held while the window changes its size, so the pictures
            // show the talk.
            window->resize(size);
            spin(60);
            screenshot(window.get(), QStringLiteral("talk-talking-%1x%2-%3")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(QString::fromLatin1(c.language)));
        }
        QTest::mouseRelease(monitor->talkButton(), Qt::LeftButton);
        EXPECT_TRUE(micClosed());
        // The mark on the caption goes with the talk.
        EXPECT_FALSE(monitor->talkCaption()->property("talking").toBool());
    }
}

// No microphone to open (none on this computer, or another program holds it): held, the talk
// says so, instead of "Opening the microphone" for as long as the key is held.
TEST_F(TalkTest, WithNoMicrophoneTheCaptionSaysNobodyHearsYou) {
    camera->talkBack().release();  // the microphone it opened at the start is gone
    // From here on each request for a microphone fails with this error.
    engine->failGetUserMedia = Error{"could not open the microphone"};
    // The talk is asked for without key or mouse, because it is the answer that matters here.
    monitor->setTalking(true);
    // The failure comes from a task, so the caption passes through another text first.
    EXPECT_TRUE(runUntil(
        [&] {
            return monitor->talkCaption()->text() ==
                   "No microphone could be opened - Nursery cannot hear you";
        },
        3000))
        << monitor->talkCaption()->text().toStdString();
    EXPECT_FALSE(camera->pushToTalkActive());
    // The button stays at rest although it is held: it shows the talk that is heard, and there is
    // none.
    EXPECT_FALSE(monitor->talkButton()->active());
    // Letting go clears the message.
    monitor->setTalking(false);
    EXPECT_TRUE(
        runUntil([&] { return monitor->talkCaption()->text() == "Hold Space or the button to talk"; }, 3000));
    // Back again: the next press talks.
    engine->failGetUserMedia.reset();
    // The failure is not remembered. Each press tries to open the microphone again.
    monitor->setTalking(true);
    EXPECT_TRUE(micOpen());
    EXPECT_EQ(monitor->talkCaption()->text(), "Talking to Nursery - release to stop");
    monitor->setTalking(false);
    EXPECT_TRUE(micClosed());
}

// The question over its window, as the parent sees both.
static void screenshotWithBox(QWidget* window, QWidget* box, const QString& name) {
    // The question is a window of its own, so a grab of the window below does not contain it. The
    // two are put together in one picture here, with the window darkened as behind a dialog.
    QImage shot = window->grab().toImage();
    QPainter painter(&shot);
    painter.fillRect(shot.rect(), QColor(0, 0, 0, 60));
    const QImage boxShot = box->grab().toImage();
    // In the middle of the window, where a desktop would usually place it.
    painter.drawImage(QPoint((shot.width() - boxShot.width()) / 2, (shot.height() - boxShot.height()) / 2),
                      boxShot);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QDir().mkpath(QStringLiteral(CRIVANA_SCREENSHOTS));
    shot.save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/" + name + ".png");
}

// Hang-up, quit and removing a camera ask first; the safe answer is the default, and Esc gives it.
TEST_F(TalkTest, HangUpQuitAndRemovingACameraAskFirst) {
    bool quit = false;
    // In place of ending the program. It stays false for as long as the questions are answered
    // with "no".
    window->setShutdownHook([&](std::function<void()>) { quit = true; });
    // Hang-up: kept, then done.
    QTest::mouseClick(monitor->findChild<QToolButton*>("hangUp"), Qt::LeftButton);
    QMessageBox* box = confirmBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Hang up every camera?");
    // The answer that changes nothing is the one that Enter gives.
    EXPECT_EQ(box->defaultButton()->objectName(), "confirmNo");
    screenshotWithBox(window.get(), box, "talk-confirm-hangup-1280x800-en");
    // Escape counts as "no".
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(confirmBox(), nullptr);
    // The camera is still there and so is the screen.
    EXPECT_EQ(session->parentCams().size(), 1u);
    EXPECT_EQ(window->navigator()->top(), monitor);
    // Quit (Ctrl+Q): kept with Enter, which answers the default.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    box = confirmBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Quit Crivana?");
    // Sent to the default button, where the focus of a dialog lies.
    QTest::keyClick(box->defaultButton(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(quit);
    EXPECT_TRUE(window->isVisible());
    // The window's own close button (a close from the window manager) asks too.
    {
        // Built by hand, because a close from code would not count as coming from outside and
        // would ask nothing.
        QCloseEvent closing;
        QSpontaneKeyEvent::setSpontaneous(&closing);
        qApp->notify(window.get(),
                     &closing);  // as the window manager's close comes: sendEvent is never spontaneous
        // Refused for now: the window must stay until the question has been answered.
        EXPECT_FALSE(closing.isAccepted());
        EXPECT_TRUE(window->isVisible());
        ASSERT_NE(confirmBox(), nullptr);
        EXPECT_EQ(confirmBox()->text(), "Quit Crivana?");
        ASSERT_TRUE(answer(false));
        // "No" also leaves the program running.
        EXPECT_FALSE(quit);
    }
    // A second camera, removed only once confirmed.
    pairedBabies.push_back(WebRtcController::create(DeviceRole::baby, std::nullopt, services()));
    ASSERT_TRUE(finish(pairedBabies.back()->startSession("464646"))->ok());
    // The second camera has a name, so that the question can name it.
    ASSERT_TRUE(finish(session->addParentCam("464646", "Kitchen"))->ok());
    ASSERT_TRUE(runUntil([&] { return monitor->panes().size() == 2; }));
    QTest::mouseClick(monitor->panes()[1]->findChild<QToolButton*>("remove"), Qt::LeftButton);
    box = confirmBox();
    ASSERT_NE(box, nullptr);
    // Names the one camera that would go and not the whole session.
    EXPECT_EQ(box->text(), "Remove Kitchen?");
    ASSERT_TRUE(answer(false));
    spin(50);
    // Both are still there after "no".
    EXPECT_EQ(session->parentCams().size(), 2u);
    // Looked up again, since the panes could have been made anew.
    QTest::mouseClick(monitor->panes()[1]->findChild<QToolButton*>("remove"), Qt::LeftButton);
    ASSERT_TRUE(answer(true));
    EXPECT_TRUE(runUntil([&] { return session->parentCams().size() == 1; }));
    // Holding the key while the question comes up: the question ends the talk.
    QTest::keyPress(window.get(), Qt::Key_Space);
    // The talk is on before the question comes up.
    ASSERT_TRUE(talking());
    monitor->askHangUp();
    // The dialog takes the focus, so the release of the key would go to it and not to the monitor.
    EXPECT_FALSE(talking());
    ASSERT_TRUE(answer(true));
    // The end of the session and the way back to the start both follow from the one "yes".
    EXPECT_TRUE(runUntil([&] { return session->parentCams().empty() && window->navigator()->depth() == 1; }));
    // Nothing watched: quitting asks nothing.
    window->quit();
    EXPECT_EQ(confirmBox(), nullptr);
    // The only point in this test at which the program really would have ended.
    EXPECT_TRUE(quit);
}

TEST_F(TalkTest, TheConfirmationsAndTheKeyListInBothLanguagesAndSizes) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // The texts belong to the language in which the screen was made.
        remakeMonitor();
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            window->resize(size);
            spin(60);
            const QString suffix =
                QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(language);
            // The question is opened through the method of the screen, since the button is covered
            // by another test.
            monitor->askHangUp();
            QMessageBox* box = confirmBox();
            ASSERT_NE(box, nullptr);
            spin(30);
            screenshotWithBox(window.get(), box, "talk-confirm-hangup-" + suffix);
            // "No" each time, so the camera stays for the remaining pictures.
            ASSERT_TRUE(answer(false));
            window->quit();
            box = confirmBox();
            ASSERT_NE(box, nullptr);
            spin(30);
            screenshotWithBox(window.get(), box, "talk-confirm-quit-" + suffix);
            ASSERT_TRUE(answer(false));
            // The list of keys is reached with a key as well.
            QTest::keyClick(window.get(), Qt::Key_F1);
            auto* list = window->findChild<ShortcutList*>();
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->isVisible());
            spin(30);
            screenshotWithBox(window.get(), list, "talk-shortcuts-" + suffix);
            // One label for each row of the table the list is made from, so none was left out.
            EXPECT_EQ(list->findChildren<QLabel*>("shortcutKey").size(), int(ShortcutList::rows().size()));
            // Escape goes to the list itself, which has the focus of a window of its own.
            QTest::keyClick(list, Qt::Key_Escape);
            QApplication::processEvents();
            spin(20);
            // Deleted and not just hidden, so the next F1 makes a new one in the right size.
            EXPECT_EQ(window->findChild<ShortcutList*>(), nullptr);
        }
    }
}

// Esc closes sheets and goes back, Alt+Left goes back, Enter presses the focused card; the
// monitor itself is never left by a key.
TEST_F(TalkTest, EscAltLeftAndEnterFollowTheDesktopsConventions) {
    // On the monitor: Esc closes the diary, then does nothing more.
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_NE(monitor->diary(), nullptr);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Closing is awaited for up to a second.
    EXPECT_TRUE(runUntil([&] { return monitor->diary() == nullptr; }, 1000));
    // With no sheet open neither key may leave the monitor: a single key stroke would end the
    // watch over a child.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    spin(20);
    EXPECT_EQ(window->navigator()->top(), monitor);
    // The camera is still being watched.
    EXPECT_EQ(session->parentCams().size(), 1u);
    // Settings during the session, and back with Alt+Left: still watching.
    QTest::mouseClick(monitor->findChild<QToolButton*>("settings"), Qt::LeftButton);
    ASSERT_NE(qobject_cast<SettingsScreen*>(window->navigator()->top()), nullptr);
    EXPECT_EQ(session->parentCams().size(), 1u);
    // The key goes to the widget with the focus, as on a desktop. Without one the window gets it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Left,
                    Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return window->navigator()->top() == monitor; }, 1000));
    // Adding a camera, and back with Esc from the PIN field.
    window->navigator()->push(new PairingScreen(window->screens(), true));
    auto* pairing = qobject_cast<PairingScreen*>(window->navigator()->top());
    ASSERT_NE(pairing, nullptr);
    // A text field has the focus and must let Escape through instead of keeping it.
    pairing->pinField()->setFocus();
    QTest::keyClick(pairing->pinField(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return window->navigator()->top() == monitor; }, 1000));
    // Back at the start: Enter on the focused card goes on to pairing, Alt+Left comes back.
    monitor->hangUp();
    // hangUp() ends the session directly. The question comes with askHangUp() and is not of
    // interest here.
    ASSERT_TRUE(runUntil([&] { return window->navigator()->depth() == 1; }));
    // The first card of the role selection.
    auto* card = window->navigator()->top()->findChild<QPushButton*>("roleCard");
    ASSERT_NE(card, nullptr);
    card->setFocus();
    // Qt's push buttons react to Space by themselves. That Enter presses a focused card too is a
    // convention the program adds.
    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_TRUE(
        runUntil([&] { return qobject_cast<PairingScreen*>(window->navigator()->top()) != nullptr; }));
    // From within the PIN field, where Alt+Left must not be taken for a movement of the cursor.
    QTest::keyClick(qobject_cast<PairingScreen*>(window->navigator()->top())->pinField(), Qt::Key_Left,
                    Qt::AltModifier);
    EXPECT_TRUE(runUntil([&] { return window->navigator()->depth() == 1; }, 1000));
}

TEST_F(TalkTest, EveryStateHasItsAccessibleNameAndTheFocusRingShows) {
    // The button for the light carries its state in its name, so a screen reader can tell it
    // without seeing the colour.
    auto* torch = monitor->findChild<QPushButton*>("torch");
    EXPECT_EQ(torch->accessibleName(), "Flashlight: off");
    camera->setTorch(true);
    EXPECT_TRUE(runUntil([&] { return torch->accessibleName() == "Flashlight: on"; }, 1000));
    camera->setTorch(false);
    EXPECT_TRUE(runUntil([&] { return torch->accessibleName() == "Flashlight: off"; }, 1000));
    // The name contains the camera that would hear the parent.
    EXPECT_EQ(monitor->talkButton()->accessibleName(), "Talk to Nursery: not talking");
    EXPECT_EQ(monitor->findChild<QToolButton*>("settings")->accessibleName(), "Settings");
    // The ring (the theme's style sheet is the application's): a focused control is drawn with a
    // dark edge it lacks without the focus.
    auto* diary = monitor->findChild<QToolButton*>("diary");
    // The focus is put elsewhere first, so the picture "before" shows the button without the ring.
    monitor->findChild<QToolButton*>("settings")->setFocus();
    spin(30);
    const QImage before = diary->grab().toImage();
    diary->setFocus();
    spin(30);
    const QImage after = diary->grab().toImage();
    // One pixel inside the left edge at half the height, where the ring runs.
    const QColor edge = after.pixelColor(1, after.height() / 2);
    // Dark with the focus and light without it, far enough apart that smoothing at the edge does
    // not matter.
    EXPECT_LT(edge.lightness(), 60) << edge.name().toStdString();
    EXPECT_GT(before.pixelColor(1, before.height() / 2).lightness(), 150);
}

TEST(HighContrast, FollowsWhatTheDesktopPortalSays) {
    struct Case {
        const char* space;
        const char* key;
        QVariant value;
        std::optional<bool> high;
    };
    // Two sources with different kinds of value: a number from the freedesktop setting, which can
    // also come wrapped in a D-Bus variant, and a truth value from GNOME. A space or key that is
    // not about contrast gives no answer at all, which is different from "no".
    const Case cases[] = {
        {"org.freedesktop.appearance", "contrast", QVariant(1u), true},
        {"org.freedesktop.appearance", "contrast", QVariant(0u), false},
        {"org.freedesktop.appearance", "contrast", QVariant::fromValue(QDBusVariant(QVariant(1u))), true},
        {"org.gnome.desktop.a11y.interface", "high-contrast", QVariant(true), true},
        {"org.gnome.desktop.a11y.interface", "high-contrast", QVariant(false), false},
        {"org.freedesktop.appearance", "color-scheme", QVariant(1u), std::nullopt},
        {"org.gnome.desktop.interface", "high-contrast", QVariant(true), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ContrastPreference::readValue(QString::fromLatin1(c.space), QString::fromLatin1(c.key), c.value),
            c.high)
            << c.space << " " << c.key;
    // The look itself: the high-contrast rules come after the usual ones and only when asked.
    EXPECT_FALSE(AppTheme::styleSheet(false).contains("high-contrast look"));
    // The marker is a comment inside the rules, so it can be searched for in the text.
    EXPECT_TRUE(AppTheme::styleSheet(true).contains("high-contrast look"));
    // The usual rules come first and unchanged. What follows them in the sheet takes precedence
    // over a rule of the same weight.
    EXPECT_TRUE(AppTheme::styleSheet(true).startsWith(AppTheme::styleSheet(false)));
}

TEST_F(TalkTest, TheHighContrastLook) {
    auto* app = qApp;
    // Applies to the whole application and not just to this window.
    AppTheme::setHighContrast(*app, true);
    EXPECT_EQ(app->styleSheet(), AppTheme::styleSheet(true));
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // Shown with screens made after the change.
        remakeMonitor();
        screenshot(window.get(), "talk-high-contrast-1280x800-" + language);
    }
    const QImage page = window->grab().toImage();
    // The page is pure white in this look. A point in the corner is enough to see that the rules
    // are in effect.
    EXPECT_EQ(page.pixelColor(4, 4), QColor(Qt::white));
    // Taken back, since the style sheet would stay in force for the tests that run after this one.
    AppTheme::setHighContrast(*app, false);
    EXPECT_EQ(app->styleSheet(), AppTheme::styleSheet(false));
}

// The baby station knows a parent talks only by the sound that comes: a muted talk-back sends
// silence, an open one the parent's voice. Its screen says so while the voice comes.
TEST_F(ScreensTest, TheBabyStationShowsThatAParentTalks) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // Set before the start screen is made, since it decides which kind of start screen that
        // is.
        screens.babyStation = true;
        auto* start = openPairing(false);
        QTest::mouseClick(start->button(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return qobject_cast<BabyStationScreen*>(navigator.top()) != nullptr; }));
        auto* station = qobject_cast<BabyStationScreen*>(navigator.top());
        ASSERT_TRUE(runUntil([&] { return station->pinText() != "------"; }));
        const auto baby = session->controller();
        // A parent station beside the session of the fixture, which plays the baby station in this
        // test.
        auto parent = WebRtcController::create(DeviceRole::parent, std::nullopt, services());
        ASSERT_TRUE(finish(parent->startSession(*baby->pin()))->ok());
        // Here it is the baby station's side on which a connection must appear.
        ASSERT_TRUE(runUntil([&] { return !baby->peers().empty() && baby->peers().front()->pc; }, 5000));
        std::static_pointer_cast<engine::fake::FakePeerConnection>(baby->peers().front()->pc)
            ->setIceState(engine::IceConnectionState::Connected);
        // The parent's voice, as a track that the baby station receives.
        auto voice = std::make_shared<engine::fake::FakeTrack>("parent-voice", "audio", true);
        auto stream = std::make_shared<engine::fake::FakeStream>("parent-mic");
        stream->addTrack(voice);
        std::static_pointer_cast<engine::fake::FakePeerConnection>(baby->peers().front()->pc)
            ->receiveTrack(voice, {stream});
        auto* indicator = station->findChild<QLabel*>("talkIndicator");
        ASSERT_NE(indicator, nullptr);
        // Muted: silence comes, and nothing is said.
        for (int i = 0; i < 5; ++i) {
            // Blocks of zeros: sound arrives, but there is nothing in it.
            play(*voice, 0);
            spin(30);
        }
        // Receiving a track is not enough. The content decides.
        EXPECT_FALSE(station->parentTalking());
        EXPECT_FALSE(indicator->isVisible());
        // A voice.
        ASSERT_TRUE(runUntil(
            [&] {
                // Played again in each round, because a talk has to go on for a moment to be
                // noticed and a single block is soon over.
                play(*voice, 3000);
                return station->parentTalking();
            },
            2000));
        EXPECT_TRUE(indicator->isVisible());
        EXPECT_EQ(indicator->text(), language == "en" ? QStringLiteral("A parent is talking")
                                                      : QString::fromUtf8("Rodi\u010d hovor\u00ed"));
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            navigator.resize(size);
            // The voice goes on while the window is being laid out, so the line does not vanish
            // before the picture.
            for (int i = 0; i < 4; ++i) {
                play(*voice, 3000);
                spin(20);
            }
            screenshot(&navigator, QStringLiteral("talk-baby-indicator-%1x%2-%3")
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(language));
        }
        // Let go: silence again, and after a moment the line goes.
        EXPECT_TRUE(runUntil(
            [&] {
                // Silence and not the end of the track, since a parent who lets go goes on
                // sending.
                play(*voice, 0);
                // The line stays for some moments after the last sound, so a pause between words
                // does not make it flicker. Up to 4 s are allowed for that.
                return !station->parentTalking();
            },
            4000));
        EXPECT_FALSE(indicator->isVisible());
        // The same over the picture in full screen.
        station->setImmersive(true);
        // The layout with just the picture has a label of its own for this.
        ASSERT_TRUE(runUntil(
            [&] {
                play(*voice, 3000);
                return station->findChild<QLabel*>("fullTalkIndicator")->isVisible();
            },
            2000));
        spin(30);
        screenshot(&navigator, "talk-baby-indicator-immersive-" + language);
        station->setImmersive(false);
        // The parent leaves first and is disposed of, then the baby station ends its own session.
        finish(parent->hangUp());
        parent->dispose();
        station->hangUp();
        ASSERT_TRUE(runUntil([&] { return navigator.depth() == 1; }));
        // The next language starts in the upright window again.
        navigator.resize(420, 760);
    }
}

// ---- Each pane's state, the chip's summary, the controlled camera and the grid ----

namespace {

/// The fake renderer's picture never changes; this one stands in where a screenshot needs a picture.
QImage nurseryPicture(QColor colour) {
    // 16:9 like a camera's picture, so it fills a pane without bars.
    QImage picture(640, 360, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 640, 360);
    gradient.setColorAt(0, colour.lighter(160));
    gradient.setColorAt(1, colour.darker(180));
    painter.fillRect(picture.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(320, 200), 120, 80);
    return picture;
}

/// The camera's link up, on the fake engine.
void linkUp(const SessionProvider::ControllerPtr& camera) {
    // Needs a peer with a connection. The callers wait for one before, as pairWithSound does.
    std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
        ->setIceState(engine::IceConnectionState::Connected);
}

/// A new picture from the camera, as the engine says it.
void newPicture(const SessionProvider::ControllerPtr& camera) {
    // The picture itself stays the same. Its arrival is what the watch over frozen pictures
    // counts.
    camera->remoteRenderer()->onFrame.notify();
}

}  // namespace

TEST(CameraState, TheWorstFirstAndCamerasInTheSameWordsTogether) {
    // The words for a state, with "LAN" as the connection type where one is shown.
    const auto is = [](CameraState state) { return stateLabel(state, "LAN"); };
    // The order of the summary from the worst to the best. Cameras with the same words are named
    // together, as "Nursery, Hall". A single camera is not named, since there is nothing to
    // confuse it with. A stopped picture stands before a link that reconnects, and waiting before
    // connecting.
    const struct {
        std::vector<CameraSummary> cameras;
        const char* chip;
        CameraState worst;
    } cases[] = {
        {{{"Nursery", CameraState::connected, is(CameraState::connected)}},
         "Connected - LAN",
         CameraState::connected},
        {{{"Nursery", CameraState::frozen, is(CameraState::frozen)}}, "Picture frozen", CameraState::frozen},
        {{{"Nursery", CameraState::connected, is(CameraState::connected)},
          {"Kitchen", CameraState::lost, is(CameraState::lost)}},
         "Kitchen: Connection lost \u00B7 Nursery: Connected - LAN",
         CameraState::lost},
        {{{"Nursery", CameraState::connected, is(CameraState::connected)},
          {"Kitchen", CameraState::reconnecting, is(CameraState::reconnecting)},
          {"Hall", CameraState::connected, is(CameraState::connected)},
          {"Garden", CameraState::frozen, is(CameraState::frozen)}},
         "Garden: Picture frozen \u00B7 Kitchen: Reconnecting\u2026 \u00B7 Nursery, Hall: Connected - LAN",
         CameraState::frozen},
        {{{"Nursery", CameraState::waiting, is(CameraState::waiting)},
          {"Kitchen", CameraState::connecting, is(CameraState::connecting)}},
         "Nursery: Waiting for baby station \u00B7 Kitchen: Connecting\u2026",
         CameraState::waiting},
    };
    for (const auto& c : cases) {
        // The text and the state come from two functions, and both have to agree on which camera
        // is the worst.
        EXPECT_EQ(summaryText(c.cameras), QString::fromUtf8(c.chip));
        EXPECT_EQ(worstState(c.cameras), c.worst) << c.chip;
    }
    // The lost watch over the link's word; a link that is up over a stopped picture is frozen.
    EXPECT_EQ(cameraState(MonitorStatus::connected, true, true), CameraState::lost);
    // The link says connected and is not lost, but the picture has stopped: frozen.
    EXPECT_EQ(cameraState(MonitorStatus::connected, false, true), CameraState::frozen);
    // While the link itself says that it is down, a stopped picture adds nothing new, and the
    // state of the link is shown.
    EXPECT_EQ(cameraState(MonitorStatus::reconnecting, false, true), CameraState::reconnecting);
    EXPECT_EQ(cameraState(MonitorStatus::negotiating, false, false), CameraState::connecting);
}

TEST_F(ScreensTest, APictureThatStopsIsFrozenWithItsAgeLongBeforeTheLinkIsLost) {
    const auto sound = pairWithSound("717171");
    const auto camera = session->parentCams().front();
    linkUp(camera);
    ASSERT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 5000));
    // With this the pane measures the age of its picture on the manual clock.
    screens.clock = &clock;
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    CameraPane* pane = monitor->panes().front();
    auto* age = pane->findChild<QLabel*>("pictureAge");
    auto* chip = monitor->findChild<QLabel*>("status");
    // Pictures and sound go on for a while: connected.
    const QDateTime lastAt = clock.now().addSecs(2);
    // Eight steps of 250 ms are 2 s, with a picture at the end of each. The last one therefore
    // arrives exactly at the time noted above.
    for (int i = 0; i < 8; ++i) {
        clock.advance(Millis(250));
        newPicture(camera);
        play(*sound, 1000);
    }
    spin(5);
    EXPECT_EQ(pane->state(), CameraState::connected);
    // A picture that keeps coming shows no age.
    EXPECT_FALSE(age->isVisibleTo(pane));
    // The picture stops, the sound goes on (the link still says connected): frozen after 3 s.
    const struct {
        Millis after;
        CameraState state;
        const char* age;
    } steps[] = {
        {Millis(2900), CameraState::connected, nullptr},
        {Millis(3000), CameraState::frozen, "3 s ago"},
        {Millis(8000), CameraState::frozen, "8 s ago"},
        {Millis(75'000), CameraState::frozen, "1 min ago"},
    };
    // Counts on from step to step, measured from the last picture. The second step therefore adds
    // just 100 ms to the 2900 ms of the first and hits the limit itself.
    Millis passed{0};
    for (const auto& step : steps) {
        // Sound in each of the small steps, so the link is not taken for lost while the picture
        // stands still.
        for (; passed < step.after; passed += Millis(100)) {
            clock.advance(Millis(100));
            play(*sound, 1000);
        }
        spin(5);
        EXPECT_EQ(pane->state(), step.state) << step.after.count();
        // The link still says connected. The state of the pane comes from the missing pictures
        // alone.
        EXPECT_EQ(camera->status(), MonitorStatus::connected);
        EXPECT_FALSE(camera->connectionLost());
        if (step.age) {
            // The age is the time of the last picture and not the time at which it was noticed.
            // From a minute on it is given in whole minutes: 75 s become "1 min ago".
            EXPECT_EQ(age->text(),
                      "Picture from " + lastAt.toLocalTime().toString("HH:mm:ss") + ", " + step.age);
            EXPECT_TRUE(age->isVisibleTo(pane));
            // The pane, the chip and the property for its colour all follow.
            EXPECT_EQ(pane->findChild<QLabel*>("paneState")->text(), "Picture frozen");
            EXPECT_EQ(chip->text(), "Picture frozen");
            EXPECT_EQ(chip->property("status").toString(), "frozen");
        }
    }
    // A new picture: connected at once, the age gone.
    newPicture(camera);
    // One picture is enough, without waiting for a second one.
    EXPECT_EQ(pane->state(), CameraState::connected);
    EXPECT_FALSE(age->isVisibleTo(pane));
    EXPECT_EQ(chip->property("status").toString(), "connected");
    // Nothing shows it (night view): no pictures are taken, and none missing says anything.
    camera->remoteRenderer()->setPaused(true);
    // Ten seconds without a picture would count as frozen three times over, if the renderer were
    // not paused.
    clock.advance(Millis(10'000));
    EXPECT_EQ(pane->state(), CameraState::connected);
    camera->remoteRenderer()->setPaused(false);
    // 2500 ms after the pause ended it is still in time, and 600 ms later, at 3100 ms, the limit
    // of 3 s is passed. The paused time is not counted.
    clock.advance(Millis(2500));
    EXPECT_EQ(pane->state(), CameraState::connected);
    clock.advance(Millis(600));
    EXPECT_EQ(pane->state(), CameraState::frozen);
    // Neither picture nor sound for the lost time: lost, over frozen, with the picture's age.
    for (int i = 0; i < 25 && !camera->connectionLost(); ++i)
        clock.advance(std::chrono::seconds(1));
    // Without sound as well the link is lost in the end.
    ASSERT_TRUE(camera->connectionLost());
    spin(5);
    // Lost stands above frozen, but the age of the last picture stays on the pane.
    EXPECT_EQ(pane->state(), CameraState::lost);
    EXPECT_EQ(chip->text(), "Connection lost");
    EXPECT_TRUE(age->isVisibleTo(pane));
}

// The panes are made anew when a camera comes; how long a picture stood still is not forgotten.
TEST_F(ScreensTest, AFrozenPictureStaysFrozenWhenAnotherCameraIsAdded) {
    pairWithSound("797979");
    const auto camera = session->parentCams().front();
    linkUp(camera);
    ASSERT_TRUE(runUntil([&] { return camera->status() == MonitorStatus::connected; }, 5000));
    screens.clock = &clock;
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    // One picture, from which the age is counted.
    newPicture(camera);
    // 5 s without another one are beyond the limit of 3 s.
    clock.advance(Millis(5000));
    ASSERT_EQ(monitor->panes()[0]->state(), CameraState::frozen);
    // A second camera makes the monitor build its panes anew.
    pair("808080");
    ASSERT_EQ(monitor->panes().size(), 2u);
    EXPECT_EQ(monitor->panes()[0]->state(), CameraState::frozen);
    // The age goes on from the same picture. Had it started again with the new pane, the picture
    // would count as fresh.
    EXPECT_TRUE(monitor->panes()[0]->findChild<QLabel*>("pictureAge")->text().endsWith(", 5 s ago"));
}

TEST_F(ScreensTest, TheChipSummarisesEveryCameraWorstFirstAndNamesIt) {
    pairWithSound("727272");
    // The sound of the second camera is needed further down to keep its link from counting as
    // lost.
    const auto secondSound = pairWithSound("737373");
    const auto cams = session->parentCams();
    for (const auto& camera : cams)
        linkUp(camera);
    ASSERT_TRUE(runUntil([&] { return cams[1]->status() == MonitorStatus::connected; }, 5000));
    screens.clock = &clock;
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    auto* chip = monitor->findChild<QLabel*>("status");
    // The words for a connected camera include the connection type, so they are taken from the
    // function and not written out.
    const QString connected = stateLabel(CameraState::connected, cams[0]->iceConnectionType());
    newPicture(cams[0]);
    newPicture(cams[1]);
    // Both in the same state, so they are named together in the order of pairing.
    EXPECT_EQ(chip->text(), "Camera 1, Camera 2: " + connected);
    // The second camera's picture stops: the chip names it first, in its colour.
    for (int i = 0; i < 16; ++i) {
        // 16 steps of 250 ms are 4 s in which just the first camera sends pictures.
        clock.advance(Millis(250));
        newPicture(cams[0]);
    }
    EXPECT_EQ(monitor->panes()[1]->state(), CameraState::frozen);
    EXPECT_EQ(monitor->panes()[0]->state(), CameraState::connected);
    // The second camera is now named first, although it was paired later.
    EXPECT_EQ(chip->text(), "Camera 2: Picture frozen \u00B7 Camera 1: " + connected);
    EXPECT_EQ(chip->property("status").toString(), "frozen");
    // The first camera's link goes: a link that says it is down is less of a trap than a picture
    // that stopped under "connected"; a lost one is the worst.
    std::static_pointer_cast<engine::fake::FakePeerConnection>(cams[0]->peers().front()->pc)
        ->setIceState(engine::IceConnectionState::Failed);
    // A failed link is tried again, and the camera reports that as reconnecting.
    ASSERT_TRUE(runUntil([&] { return cams[0]->status() == MonitorStatus::reconnecting; }, 5000));
    spin(5);
    EXPECT_EQ(chip->text(), "Camera 2: Picture frozen \u00B7 Camera 1: Reconnecting\u2026");
    // The second camera's sound goes on: only the first is lost.
    for (int i = 0; i < 25 && !cams[0]->connectionLost(); ++i) {
        // The second camera's sound is played in each round, while the first gets nothing. Only
        // one of the two is lost at the end.
        clock.advance(std::chrono::seconds(1));
        play(*secondSound, 1000);
    }
    ASSERT_TRUE(cams[0]->connectionLost());
    EXPECT_FALSE(cams[1]->connectionLost());
    // Lost overtakes frozen, so the order of the two changes again.
    EXPECT_EQ(chip->text(), "Camera 1: Connection lost \u00B7 Camera 2: Picture frozen");
    EXPECT_EQ(chip->property("status").toString(), "lost");
}

TEST_F(ScreensTest, EveryControlOfTheStripActsOnTheSelectedCamera) {
    pairWithSound("747474");
    pairWithSound("757575");
    const auto cams = session->parentCams();
    for (const auto& camera : cams)
        linkUp(camera);
    // The commands below need a baby station that can be controlled.
    ASSERT_TRUE(runUntil([&] { return cams[1]->canControlBabyStation(); }, 5000));
    navigator.resize(1280, 800);
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    spin(20);
    // The plate on the strip with the name of the camera in charge.
    auto* strip = monitor->controlledName();
    // Until one is chosen, the first camera is in charge, framed and named on the strip.
    EXPECT_EQ(monitor->controlledCamera(), cams[0]);
    EXPECT_TRUE(monitor->panes()[0]->selected());
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->text(), "Camera 1");

    // The controls are found by name in the monitor for every click.
    auto click = [&](const char* name) {
        QTest::mouseClick(monitor->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    };
    // How a control is used, how its effect on a camera is recognised, and what is to be done
    // afterwards. Most controls need nothing afterwards, so that part is empty by default.
    const struct {
        const char* control;
        std::function<void()> use;
        std::function<bool(const SessionProvider::ControllerPtr&)> acted;
        std::function<void()> done = [] {};
    } controls[] = {
        // Held while the check runs.
        {"talk", [&] { QTest::mousePress(monitor->talkButton(), Qt::LeftButton); },
         [](const auto& camera) { return camera->pushToTalkActive(); },
         [&] { QTest::mouseRelease(monitor->talkButton(), Qt::LeftButton); }},
        {"torch", [&] { click("torch"); }, [](const auto& camera) { return camera->torchOn(); }},
        {"switch camera", [&] { click("switchCamera"); },
         [](const auto& camera) { return camera->frontCamera(); }},
        {"screen mode",
         [&] {
             click("screenMode");
             auto* sheet = monitor->findChild<ScreenModeSheet*>();
             ASSERT_NE(sheet, nullptr);
             QTest::mouseClick(sheet->findChild<QPushButton*>("mode-black"), Qt::LeftButton);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         },
         [](const auto& camera) { return camera->displayMode() == BabyDisplayMode::black; }},
    };
    // The second camera first: what the first then does cannot have come from it.
    for (std::size_t chosen : {1u, 0u}) {
        // A click on the pane chooses its camera.
        QTest::mouseClick(monitor->panes()[chosen], Qt::LeftButton, {}, QPoint(200, 200));
        // The choice has effect at once, on the frame of the pane as well as on the name on the
        // strip.
        EXPECT_EQ(monitor->controlledCamera(), cams[chosen]);
        EXPECT_TRUE(monitor->panes()[chosen]->selected());
        EXPECT_FALSE(monitor->panes()[1 - chosen]->selected());
        EXPECT_EQ(strip->text(), QStringLiteral("Camera %1").arg(chosen + 1));
        if (chosen == 1) {
            spin(20);
            screenshot(&navigator, "panes-selected-second-en");
        }
        for (const auto& c : controls) {
            // The other camera is compared with its own state before and not with "off": in the
            // second round it still has the light and the mode from the first.
            const bool before = c.acted(cams[1 - chosen]);
            c.use();
            // Commands go through tasks and partly through the server, so the effect is awaited.
            EXPECT_TRUE(runUntil([&] { return c.acted(cams[chosen]); }, 5000))
                << c.control << " on camera " << chosen + 1;
            // Time for a command that went to the wrong camera to show there.
            spin(50);
            EXPECT_EQ(c.acted(cams[1 - chosen]), before) << c.control << " reached the other camera";
            // Lets go of the talk button, which has to be held while its effect is looked for.
            c.done();
        }
    }
    // The strip's plate goes on to the next camera; the one chosen that goes leaves the first.
    QTest::mouseClick(strip, Qt::LeftButton);
    // The plate goes from the first camera to the second.
    EXPECT_EQ(monitor->controlledCamera(), cams[1]);
    finish(session->removeParentCam(cams[1]));
    ASSERT_TRUE(runUntil([&] { return monitor->panes().size() == 1; }));
    // The camera in charge is gone, so the first one takes over and the controls are never without
    // a camera.
    EXPECT_EQ(monitor->controlledCamera(), session->parentCams().front());
    // With one camera there is nothing to tell apart, so the plate and the frame go.
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(monitor->panes()[0]->selected());  // one camera: nothing to choose between
}

TEST_F(ScreensTest, FullScreenNamesEachPictureAndItsControlsFollowTheSelection) {
    pair("767676");
    // The second camera has a name, the first does not. The full-screen view has to show the given
    // one.
    finish(session->addParentCam("777777", std::string("Nursery")));
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    navigator.resize(1280, 800);
    monitor->setFullscreen(true);
    ASSERT_TRUE(monitor->fullscreen());
    auto* full = monitor->findChild<FullscreenView*>();
    ASSERT_NE(full, nullptr);
    spin(20);
    // One header for each picture, in the order of the cameras.
    const auto headers = full->headers();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1]->findChild<QLabel*>("fullName")->text(), "Nursery");
    EXPECT_EQ(headers[1]->findChild<QLabel*>("paneState")->text(), "Waiting for baby station");
    // A click on the second picture: the full-screen torch acts on it.
    QTest::mouseClick(full, Qt::LeftButton, {}, full->findChildren<VideoView*>()[1]->geometry().center());
    // The choice made in full screen is the choice of the monitor.
    EXPECT_EQ(monitor->controlledCamera(), session->parentCams()[1]);
    QTest::mouseClick(full->findChild<QAbstractButton*>("fullTorch"), Qt::LeftButton);
    EXPECT_TRUE(session->parentCams()[1]->torchOn());
    // The first camera's light stays off.
    EXPECT_FALSE(session->parentCams()[0]->torchOn());
    // The chip shows the state of the camera that is in charge now.
    EXPECT_TRUE(full->findChild<QAbstractButton*>("fullTorch")->property("active").toBool());
    screenshot(&navigator, "panes-fullscreen-names-en");

    // The mini monitor names its pictures too.
    monitor->setFullscreen(false);
    monitor->setMiniMonitor(true);
    ASSERT_NE(monitor->miniMonitor(), nullptr);
    const auto names = monitor->miniMonitor()->findChildren<QLabel*>("miniName");
    // The names in the small window, in the same order.
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[1]->text(), "Nursery");
    monitor->setMiniMonitor(false);
}

TEST_F(ScreensTest, TheGridKeepsEachPictureLargeSideBySideInLandscape) {
    // Three and four cameras share one layout of two columns, so their least widths are the same.
    // Two cameras lie side by side and get more than that.
    const struct {
        QSize window;
        int cameras;
        int columns;
        int minPictureWidth;  // of each 16:9 picture in its pane
    } cases[] = {
        {{1280, 800}, 1, 1, 950},  {{1280, 800}, 2, 2, 600},   {{1280, 800}, 3, 2, 420},
        {{1280, 800}, 4, 2, 420},  {{1920, 1080}, 1, 1, 1450}, {{1920, 1080}, 2, 2, 930},
        {{1920, 1080}, 3, 2, 700}, {{1920, 1080}, 4, 2, 700},
    };
    const char* pins[] = {"781781", "782782", "783783", "784784"};
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    int paired = 0;
    for (const auto& c : cases) {
        // The cases go from one to four cameras and then start again, so cameras are added here
        // and removed below. `paired` is the place of the next PIN.
        for (; paired < c.cameras; ++paired)
            pair(pins[paired]);
        // From the end of the list, so those that remain are the first ones and match the PINs.
        while (int(session->parentCams().size()) > c.cameras)
            finish(session->removeParentCam(session->parentCams().back()));
        paired = c.cameras;
        navigator.resize(c.window);
        spin(30);
        const std::string name = std::to_string(c.cameras) + " at " + std::to_string(c.window.width());
        ASSERT_EQ(int(monitor->panes().size()), c.cameras) << name;
        EXPECT_EQ(monitor->grid()->columns(), c.columns) << name;
        // The area for the cameras in its own coordinates, which are also those of the panes.
        const QRect area = monitor->findChild<QWidget*>("cameraArea")->rect();
        for (int i = 0; i < c.cameras; ++i) {
            const QRect pane = monitor->panes()[std::size_t(i)]->geometry();
            // The width of a 16:9 picture shown whole in the pane: limited by its width or by its
            // height. In a pane of 700 x 300 the height decides, and 300 * 16 / 9 gives 533.
            const int picture = std::min(pane.width(), pane.height() * 16 / 9);
            EXPECT_GE(picture, c.minPictureWidth) << name << ", pane " << i;
            EXPECT_TRUE(area.contains(pane)) << name << ", pane " << i;
            // Compared with the panes before it, so each pair is looked at once.
            for (int j = 0; j < i; ++j)
                EXPECT_FALSE(pane.intersects(monitor->panes()[std::size_t(j)]->geometry())) << name;
            // Read across the room on a 1080p screen: capitals of 30 px and more.
            if (c.window.width() == 1920) {
                // The height of a capital letter in the font that is really used, and not the
                // nominal size.
                const QFont font = monitor->panes()[std::size_t(i)]->findChild<QLabel*>("paneState")->font();
                EXPECT_GE(QFontMetrics(font).capHeight(), 30) << name;
            }
        }
        // The same top edge for two cameras. With three or four the second row begins lower.
        if (c.cameras == 2) {  // side by side
            EXPECT_EQ(monitor->panes()[0]->geometry().top(), monitor->panes()[1]->geometry().top()) << name;
        }
        screenshot(&navigator, QStringLiteral("panes-grid-%1-%2x%3")
                                   .arg(c.cameras)
                                   .arg(c.window.width())
                                   .arg(c.window.height()));
    }
}

namespace {
/// The colour a style sheet value names: #rrggbb, rgba(r,g,b,a) or a few names.
std::optional<QColor> sheetColour(QString value) {
    // Blanks at the ends are removed here and those inside on the way to the first comparison, so
    // "rgba(0, 0, 0, 0.5)" is understood as well.
    value = value.trimmed();
    static const QRegularExpression rgba(QStringLiteral(R"(rgba\((\d+),(\d+),(\d+),([0-9.]+)\))"));
    // The three colours are whole numbers, while the opacity is a fraction that is scaled to 255:
    // 0.5 becomes 128.
    if (const auto m = rgba.match(value.remove(' ')); m.hasMatch())
        return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                      int(std::lround(m.captured(4).toDouble() * 255)));
    if (value == "transparent")
        return QColor(0, 0, 0, 0);
    // Names and the # notation are left to Qt. What it does not know gives no colour, and the
    // caller reports that.
    const QColor colour = QColor::fromString(value);
    return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
}
/// The declarations of the rule whose selector list holds `selector`, exactly.
std::map<QString, QString> sheetRule(const QString& sheet, const QString& selector) {
    // Comments are removed first, since a brace or a comma in one of them would mislead the search
    // below.
    QString text = sheet;
    text.remove(
        QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption));
    // A list of selectors, followed by what stands between the braces. Style sheets of Qt have no
    // nested braces, so this is enough.
    static const QRegularExpression rule(QStringLiteral(R"(([^{}]+)\{([^}]*)\})"));
    std::map<QString, QString> declarations;
    for (auto it = rule.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // A rule may serve several selectors. Each is compared as a whole, so "QLabel#miniName"
        // does not match a longer selector that contains it.
        const QStringList selectors = m.captured(1).split(',');
        if (!std::any_of(selectors.begin(), selectors.end(),
                         [&](const QString& s) { return s.trimmed() == selector; }))
            continue;
        // Later rules overwrite earlier ones with the same property, as they would in effect.
        for (const QString& declaration : m.captured(2).split(';')) {
            // Only the first colon separates the name from the value, so a value may contain
            // further ones.
            const auto colon = declaration.indexOf(':');
            if (colon > 0)
                declarations[declaration.left(colon).trimmed()] = declaration.mid(colon + 1).trimmed();
        }
    }
    return declarations;
}
// The colour that results when a partly transparent one is laid on an opaque one. Half-transparent
// black on white gives a middle grey.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a),
                            top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}
double luminance(const QColor& colour) {
    // The sRGB values are made linear before they are weighted, as the contrast formula demands.
    // The three weights add up to 1, so white has the luminance 1 and black 0.
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}
/// The WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // The lighter one is always above the line, so the order of the arguments does not matter.
    // Black on white gives 1.05 / 0.05 = 21, two equal colours give 1.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

TEST(Contrast, EveryStatesTextReadsOnItsBackgroundAtLeast4Point5To1) {
    // The rules are read from the sheet the program uses, so a change of a colour is noticed here
    // without a screen.
    const QString sheet = AppTheme::styleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    // A picture may be anything: text over it is measured over white and over black, the worse.
    const std::vector<QColor> picture{Qt::white, Qt::black};
    // One row for each text: where its rule is found and on what its background lies.
    struct Shown {
        QString what, selector;
        std::vector<QColor> under;  // what the rule's background lies on
        QString textSelector;       // where the text's colour is set, when not in the rule itself
    };
    std::vector<Shown> shown;
    // The states are listed by hand, so a new one has to be added here to be measured.
    const std::pair<CameraState, const char*> states[] = {
        {CameraState::idle, "Ready"},
        {CameraState::waiting, "Waiting for baby station"},
        {CameraState::connecting, "Connecting\u2026"},
        {CameraState::connected, "Connected"},
        {CameraState::reconnecting, "Reconnecting\u2026"},
        {CameraState::frozen, "Picture frozen"},
        {CameraState::error, "Error"},
        {CameraState::lost, "Connection lost"},
    };
    for (const auto& [state, text] : states) {
        const QString style = QString::fromLatin1(styleName(state));
        // In a style sheet Qt writes the :: of a namespace as two dashes, hence the form of the
        // class name.
        shown.push_back({QString("chip \"%1\"").arg(QString::fromUtf8(text)),
                         QString("crivana--ui--ConnectionStatusChip[status=\"%1\"]").arg(style),
                         {palette::page},
                         {}});
        // The label on the pane lies on the picture, so it is measured over both extremes.
        shown.push_back({QString("pane \"%1\"").arg(QString::fromUtf8(text)),
                         QString("QLabel#paneState[state=\"%1\"]").arg(style),
                         picture,
                         {}});
    }
    // The background belongs to the header, while the colour of the letters is set by a rule of
    // its own.
    shown.push_back({"pane name and picture age", "QWidget#paneHeader", picture, "QLabel[tone=\"onDark\"]"});
    shown.push_back({"strip's camera", "QPushButton#controlledCamera", {palette::page}, {}});
    shown.push_back({"mini monitor name", "QLabel#miniName", picture, {}});
    shown.push_back({"mini monitor frozen", "QLabel#miniFrozen", picture, {}});
    shown.push_back({"mini monitor lost", "QLabel#miniLost", picture, {}});
    for (const Shown& s : shown) {
        const auto rule = sheetRule(sheet, s.selector);
        // A rule without the property gives an empty text and so no colour, which the assertion
        // below reports.
        const auto background = sheetColour(rule.count("background") ? rule.at("background") : QString());
        const auto textRule = s.textSelector.isEmpty() ? rule : sheetRule(sheet, s.textSelector);
        const auto text = sheetColour(textRule.count("color") ? textRule.at("color") : QString());
        // A selector that was renamed fails here, instead of passing for lack of anything to
        // measure.
        ASSERT_TRUE(background && text) << s.selector.toStdString();
        double worst = 100;
        for (const QColor& under : s.under) {
            // The background is laid on what is under it, and the text on the result of that. Only
            // then are there two opaque colours to compare.
            const QColor back = over(*background, under);
            worst = std::min(worst, contrast(over(*text, back), back));
        }
        // Prints the measured values, so the distance from the limit can be seen in a run that
        // passes.
        std::printf("contrast %-40s %5.2f:1  (%s on %s)\n", s.what.toUtf8().constData(), worst,
                    text->name().toLatin1().constData(),
                    background->name(QColor::HexArgb).toLatin1().constData());
        // 4.5 : 1 is the minimum for normal text at level AA of the WCAG.
        EXPECT_GE(worst, 4.5) << s.what.toStdString();
    }
}

// Screenshots of every state a pane can say, in both languages, at 1280x800 and 1920x1080: a
// camera connected, one whose picture stopped, one reconnecting, one waiting and then lost.
TEST_F(ScreensTest, TheCamerasStatesInBothLanguagesAtBothSizes) {
    screens.clock = &clock;
    const QSize sizes[] = {{1280, 800}, {1920, 1080}};
    // Makes the PINs of the two languages differ: 801000, 801111, 801222 and 801333 in the first
    // round, and the same from 802000 in the second.
    int round = 0;
    BothLanguages shots;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        ++round;
        // A name and a colour for each camera, so the panes can be told apart in the pictures.
        const std::pair<const char*, QColor> named[] = {
            {"Nursery", QColor(0x8D, 0x6E, 0x63)},
            {"Kitchen", QColor(0x5C, 0x6B, 0xC0)},
            {"Hall", QColor(0x26, 0xA6, 0x9A)},
            {"Garden", QColor(0x9C, 0xCC, 0x65)},
        };
        std::vector<std::shared_ptr<engine::fake::FakeTrack>> sounds;
        for (int i = 0; i < 4; ++i) {
            const std::string pin = std::to_string(800000 + round * 1000 + i * 111);
            // Three cameras have a baby station. The fourth is left alone and first waits and then
            // counts as lost.
            if (i < 3) {
                pairedBabies.push_back(WebRtcController::create(DeviceRole::baby, std::nullopt, services()));
                ASSERT_TRUE(finish(pairedBabies.back()->startSession(pin))->ok());
            }
            finish(session->addParentCam(pin, std::string(named[i].first)));
            // Just added, and so the last in the list.
            const auto camera = session->parentCams().back();
            if (i == 3)
                break;
            // The fourth camera does not get here, as it would wait in vain for a connection.
            ASSERT_TRUE(
                runUntil([&] { return !camera->peers().empty() && camera->peers().front()->pc; }, 5000));
            auto sound = std::make_shared<engine::fake::FakeTrack>("sound-" + pin, "audio", true);
            auto stream = std::make_shared<engine::fake::FakeStream>("remote-" + pin);
            stream->addTrack(sound);
            std::static_pointer_cast<engine::fake::FakePeerConnection>(camera->peers().front()->pc)
                ->receiveTrack(sound, {stream});
            // In the order of the cameras, so the places in the two lists agree.
            sounds.push_back(sound);
            linkUp(camera);
        }
        const auto cams = session->parentCams();
        // The last of the three links is up, and the others were started before it.
        ASSERT_TRUE(runUntil([&] { return cams[2]->status() == MonitorStatus::connected; }, 5000));
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        // Just the picture on the pane is replaced. The state still depends on the camera's own
        // renderer, which newPicture() reports to.
        for (std::size_t i = 0; i < 4; ++i)
            monitor->panes()[i]->video()->setRenderer(
                std::make_shared<StillRenderer>(nurseryPicture(named[i].second)));
        // The second camera is chosen, so that the frame is in the pictures.
        QTest::mouseClick(monitor->panes()[1], Qt::LeftButton, {}, QPoint(300, 200));
        // The third camera's link fails and stays that way, so it is shown as reconnecting.
        std::static_pointer_cast<engine::fake::FakePeerConnection>(cams[2]->peers().front()->pc)
            ->setIceState(engine::IceConnectionState::Failed);
        // The nursery's pictures and sound go on; the kitchen's sound goes on, its picture stops.
        const Millis kitchenStopsAt = clock.elapsed() + Millis(1000);
        // Lets time pass in steps of a quarter of a second, with sound from the first two cameras
        // and pictures as long as they are meant to come.
        auto run = [&](Millis total) {
            for (Millis passed{0}; passed < total; passed += Millis(250)) {
                clock.advance(Millis(250));
                newPicture(cams[0]);
                play(*sounds[0], 1000);
                play(*sounds[1], 1000);
                // The second camera's pictures end after the first second. Its sound goes on, so
                // it freezes and is not lost.
                if (clock.elapsed() <= kitchenStopsAt)
                    newPicture(cams[1]);
            }
            spin(20);
        };
        // The same state in both sizes. The clock stands still meanwhile, so nothing changes
        // between the two pictures.
        auto shoot = [&](const char* moment) {
            for (const QSize& size : sizes) {
                navigator.resize(size);
                spin(30);
                shots.shoot(&navigator,
                            QStringLiteral("panes-states-%1-%2x%3")
                                .arg(QLatin1String(moment))
                                .arg(size.width())
                                .arg(size.height()),
                            language);
            }
        };
        // 9 s are beyond the 3 s for a frozen picture and short of the 20 s for a lost link.
        run(Millis(9000));
        EXPECT_EQ(monitor->panes()[0]->state(), CameraState::connected);
        EXPECT_EQ(monitor->panes()[1]->state(), CameraState::frozen);
        EXPECT_EQ(monitor->panes()[2]->state(), CameraState::reconnecting);
        EXPECT_EQ(monitor->panes()[3]->state(), CameraState::waiting);
        shoot("frozen");
        // Together 25 s, so the camera without a baby station is lost by now.
        run(Millis(16'000));
        EXPECT_EQ(monitor->panes()[1]->state(), CameraState::frozen);
        EXPECT_EQ(monitor->panes()[3]->state(), CameraState::lost);
        shoot("lost");
        // Full screen names each picture; the mini monitor names its cells.
        navigator.resize(1280, 800);
        monitor->setFullscreen(true);
        spin(30);
        shots.shoot(&navigator, "panes-fullscreen-states", language);
        monitor->setFullscreen(false);
        monitor->setMiniMonitor(true);
        // Checked and not asserted, so a failure here does not skip the clean-up that follows.
        if (MiniMonitor* mini = monitor->miniMonitor()) {
            mini->resize(640, 200);
            spin(30);
            shots.shoot(mini, "panes-mini-states", language);
        }
        monitor->setMiniMonitor(false);
        navigator.pop();
        // Goes through a copy, because the removal changes the list itself.
        for (const auto& camera : std::vector(session->parentCams()))
            finish(session->removeParentCam(camera));
    }
    shots.expectTranslated({QStringLiteral("Crivana"), QStringLiteral("Mini monitor (Ctrl+M)"),
                            QStringLiteral("Nursery"), QStringLiteral("Kitchen"), QStringLiteral("Hall"),
                            QStringLiteral("Garden")});
}

// ---- Cries kept until seen, the diary's cry bursts, one notification per camera --------------

namespace {

/// A notification service on a private bus: answers Notify with ids, replacing in place when asked,
/// and keeps every call.
class FakeNotifications : public QDBusVirtualObject {
public:
    // The arguments of one Notify call, and the id it was answered with.
    struct Call {
        uint replacesId = 0;
        QString icon, title, body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };
    std::vector<Call> notified;
    // The ids that the program asked to be taken down, in order.
    std::vector<uint> closed;

    // Nobody asks this object what it offers, so the description is left empty.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        // Not handled: Qt then answers the caller with an error.
        if (message.interface() != QLatin1String("org.freedesktop.Notifications"))
            return false;
        const QList<QVariant> args = message.arguments();
        // Notify has eight arguments: the program, the id to replace, the icon, the title, the
        // text, the actions, the hints and the time to show. The first and the last are not kept.
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            Call call{args[1].toUInt(),   args[2].toString(),     args[3].toString(),
                      args[4].toString(), args[5].toStringList(), qdbus_cast<QVariantMap>(args[6])};
            // With an id to replace the notification keeps that id. Otherwise it gets the next
            // free one, just as a desktop does it.
            call.id = call.replacesId != 0 ? call.replacesId : m_next++;
            notified.push_back(call);
            // The caller learns the id from this answer and needs it to replace the notification
            // later.
            bus.send(message.createReply(QVariant::fromValue(call.id)));
            return true;
        }
        // Noted and confirmed. Nothing has to be taken off a screen.
        if (message.member() == QLatin1String("CloseNotification") && args.size() == 1) {
            closed.push_back(args[0].toUInt());
            bus.send(message.createReply());
            return true;
        }
        return false;
    }
    // Each id once. However often a notification was replaced, it counts as one.
    std::set<uint> ids() const {
        std::set<uint> all;
        for (const auto& call : notified)
            all.insert(call.id);
        return all;
    }

private:
    // Not zero, because zero in a call means "a new one" and could not be told from an id.
    uint m_next = 41;
};

/// A bus of its own (dbus-daemon), with the fake notification service on it.
class PrivateBus {
public:
    PrivateBus() {
        // In the foreground, so that the process belongs to this object and can be ended with it.
        // The daemon prints its address as the first line.
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Without the program the address stays empty, and the tests that need the bus are
        // skipped.
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // The service has a connection of its own, separate from that of the station, so the
        // messages really travel over the bus.
        QDBusConnection service =
            QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications"));
        // If one of the steps fails the address is cleared again, so that up() does not promise a
        // bus without the service.
        if (!service.isConnected() ||
            !service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake) ||
            !service.registerService(QStringLiteral("org.freedesktop.Notifications")))
            address.clear();
    }
    // The connections are closed by name before the daemon ends. Qt would otherwise hand out the
    // old, dead connection when the next test asks for the same name.
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("crivana-notifier"));
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
    bool up() const { return !address.isEmpty(); }
    /// The connection the station's notifications go on.
    QDBusConnection station() const {
        // Asking again with the same name gives the same connection.
        return QDBusConnection::connectToBus(address, QStringLiteral("crivana-notifier"));
    }
    /// The parent chose an action on a notification.
    void invoke(uint id, const QString& action) {
        // Sent as a signal from the path and the interface of the notification service, with the
        // id and the name of the chosen action.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection(QStringLiteral("fake-notifications")).send(signal);
    }

    QString address;
    FakeNotifications fake;

private:
    QProcess m_daemon;
};

/// Named cameras whose baby stations are linked, and their cry alerts told as the baby stations
/// tell them; the monitor's cries go by the manual clock, from 03:12 at night.
class CryScreensTest : public ScreensTest {
protected:
    // Runs after the constructor of the base, so the clock is set before any camera is paired in a
    // test.
    CryScreensTest() {
        clock.advance(std::chrono::hours(3) + std::chrono::minutes(12));
        // The monitor takes the beginning and the end of a cry from this clock.
        screens.clock = &clock;
        navigator.resize(1280, 800);
    }

    // The controller together with the track, since a test needs both: one to report a cry, the
    // other to keep the link alive.
    struct Camera {
        SessionProvider::ControllerPtr controller;
        std::shared_ptr<engine::fake::FakeTrack> sound;
    };
    // Pairs a camera with a name and gives it sound and a link. Returns only when the camera
    // reports that it is connected.
    Camera camera(const std::string& pin, const std::string& name) {
        pairedBabies.push_back(WebRtcController::create(DeviceRole::baby, std::nullopt, services()));
        EXPECT_TRUE(finish(pairedBabies.back()->startSession(pin))->ok());
        finish(session->addParentCam(pin, name));
        Camera made{session->parentCams().back(),
                    std::make_shared<engine::fake::FakeTrack>("sound-" + pin, "audio", true)};
        const auto& controller = made.controller;
        EXPECT_TRUE(
            runUntil([&] { return !controller->peers().empty() && controller->peers().front()->pc; }, 5000));
        auto pc = std::static_pointer_cast<engine::fake::FakePeerConnection>(controller->peers().front()->pc);
        auto stream = std::make_shared<engine::fake::FakeStream>("remote-" + pin);
        stream->addTrack(made.sound);
        pc->receiveTrack(made.sound, {stream});
        pc->setIceState(engine::IceConnectionState::Connected);
        EXPECT_TRUE(runUntil([&] { return controller->status() == MonitorStatus::connected; }, 5000));
        // Kept in a list as well, so that pass() can play the sound of each of them.
        cameras.push_back(made);
        return made;
    }
    /// The baby station's alert: a cry rises (with its own onset) or is released.
    void cry(const Camera& camera, bool on) {
        // Handed straight to the camera and not sent through the server, so the alert has been
        // dealt with when the function returns.
        SignalingMessage alert;
        alert.type = PeerSignalType::cryAlert;
        alert.roomId = *camera.controller->pin();
        alert.fromRole = "baby";
        alert.fromPeerId = camera.controller->babyPeerId();
        // Each rise gets a higher number than the one before and so counts as new. A release
        // carries none.
        alert.payload = on ? Json{{"active", true}, {"onset", ++m_onset}} : Json{{"active", false}};
        finish(camera.controller->onSignal(alert));
    }
    /// Time passes, with the cameras' sound coming in so no link counts as lost.
    void pass(Millis duration) {
        for (Millis passed{0}; passed < duration;) {
            // At most half a second at a time, and the rest at the end: 1300 ms are passed as 500,
            // 500 and 300.
            const Millis step = std::min<Millis>(Millis(500), duration - passed);
            // Before the clock moves each camera gets sound. Long waits would otherwise end in a
            // lost link and not just in time passed.
            for (const auto& each : cameras)
                play(*each.sound, 300);
            clock.advance(step);
            passed += step;
        }
        spin(1);
    }
    ParentMonitorScreen* openMonitor() {
        auto* monitor = new ParentMonitorScreen(screens);
        navigator.push(monitor);
        // Whether a cry counts as seen depends on the window being active, so the tests start from
        // a window that is.
        navigator.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        return monitor;
    }
    // Cries are kept in UTC and shown in local time, and expected texts have to follow that.
    static QString at(const QDateTime& utc) { return utc.toLocalTime().toString(QStringLiteral("HH:mm")); }

    std::vector<Camera> cameras;
    // Goes on counting through the whole test, across the cameras.
    std::int64_t m_onset = 0;
};

}  // namespace

// The banner names the crying cameras and outlives their cries; once the parent has been at the
// monitor after a cry ended, the cry is a line on its camera's pane, until dismissed.
TEST_F(CryScreensTest, TheBannerNamesTheCamerasStaysUntilSeenThenBecomesThePanesLine) {
    const Camera nursery = camera("212121", "Nursery");
    const Camera kitchen = camera("232323", "Kitchen");
    auto* monitor = openMonitor();
    auto* banner = monitor->banner();
    ASSERT_EQ(monitor->panes().size(), 2u);
    auto* nurseryPane = monitor->panes()[0];
    auto* kitchenPane = monitor->panes()[1];
    // The time is noted in the form in which it will later stand in the line.
    const QString started = at(clock.now());

    cry(nursery, true);
    EXPECT_TRUE(banner->showing());
    EXPECT_EQ(banner->shownText(), "Nursery: possible cry - check on your baby");
    pass(Millis(2000));
    const QString kitchenStarted = at(clock.now());
    cry(kitchen, true);
    // In the order in which the cries began, and both in one sentence.
    EXPECT_EQ(banner->shownText(), "Nursery, Kitchen: possible cry - check on your baby");
    pass(Millis(3 * 60'000));
    cry(nursery, false);
    // The end that the line has to name, two minutes before anybody looks.
    const QString nurseryEnded = at(clock.now());
    // Over, but nobody has looked yet: the window being active is no sign that anyone is there.
    pass(Millis(2 * 60'000));
    EXPECT_TRUE(banner->showing());
    EXPECT_EQ(banner->shownText(), "Nursery, Kitchen: possible cry - check on your baby");
    // No line yet: the cry is still on the banner, and the two would say the same.
    EXPECT_TRUE(nurseryPane->cryNote().isEmpty());

    // Someone moves the mouse: after a moment to read it, the Nursery's cry, over, is its pane's
    // line; the Kitchen's goes on and stays on the banner.
    QTest::mouseMove(nurseryPane, QPoint(40, 40));
    // Just under the time that counts as reading the banner.
    pass(ParentMonitorScreen::kCryReadFor - Millis(100));
    EXPECT_TRUE(nurseryPane->cryNote().isEmpty());
    // The remaining 100 ms complete it.
    pass(Millis(100));
    // From the first rise to the release, and not to the moment at which it was seen.
    EXPECT_EQ(nurseryPane->cryNote(), "Nursery cried " + started + "-" + nurseryEnded);
    // The Nursery leaves the banner and the Kitchen stays, as its cry is not over.
    EXPECT_EQ(banner->shownText(), "Kitchen: possible cry - check on your baby");
    EXPECT_TRUE(kitchenPane->cryNote().isEmpty());

    // Closed by the parent during its cry: the Kitchen's line says it goes on.
    QTest::mouseClick(banner->findChild<QToolButton*>("dismiss"), Qt::LeftButton);
    EXPECT_FALSE(banner->showing());
    // There is no end yet, so the line gives the beginning only.
    EXPECT_EQ(kitchenPane->cryNote(), "Kitchen crying since " + kitchenStarted);
    spin(400);
    screenshot(&navigator, "cry-lines-en");

    // Each line stays until it is dismissed.
    pass(Millis(10 * 60'000));
    EXPECT_FALSE(nurseryPane->cryNote().isEmpty());
    // The line is itself the button that removes it.
    QTest::mouseClick(nurseryPane->findChild<QPushButton*>("cryNote"), Qt::LeftButton);
    EXPECT_TRUE(nurseryPane->cryNote().isEmpty());
    // The two lines are independent of each other.
    EXPECT_FALSE(kitchenPane->cryNote().isEmpty());

    // A rise soon after a cry ended continues it, back on the banner from its first start.
    const QString rose = at(clock.now());
    // Ten minutes after the last one, so this is a new cry and starts a new line.
    cry(nursery, true);
    pass(Millis(30'000));
    cry(nursery, false);
    // A pause of 30 s, less than the time in which a rise still belongs to the cry before.
    pass(Millis(30'000));
    cry(nursery, true);
    // The Kitchen's cry was dismissed before and does not come back with this one.
    EXPECT_EQ(banner->shownText(), "Nursery: possible cry - check on your baby");
    pass(Millis(60'000));
    cry(nursery, false);
    const QString fell = at(clock.now());
    // A key without a function is enough to show that somebody is there.
    QTest::keyClick(&navigator, Qt::Key_Shift);
    pass(ParentMonitorScreen::kCryReadFor);
    // One cry from the first rise to the last release, with the pause inside it.
    EXPECT_EQ(nurseryPane->cryNote(), "Nursery cried " + rose + "-" + fell);
    EXPECT_FALSE(banner->showing());
}

// What counts as the parent having looked after the cry ended, and what does not.
TEST_F(CryScreensTest, ACryCountsAsSeenOnlyWhenSomeoneIsAtTheMonitorAfterItEnded) {
    const Camera nursery = camera("252525", "Nursery");
    // Ways in which a parent may or may not have been at the monitor. The value is printed as a
    // number with a failure.
    enum class Look { nobody, duringTheCryOnly, keyThenMinimised, activated, mouseWhileDark, click };
    // Being there during the cry says nothing about its end, and a glance cut short by minimising
    // is too short. A mouse moved over the dark night view does not count either. Coming back to
    // the window and a click do.
    const std::pair<Look, bool> cases[] = {
        {Look::nobody, false},   {Look::duringTheCryOnly, false}, {Look::keyThenMinimised, false},
        {Look::activated, true}, {Look::mouseWhileDark, false},   {Look::click, true},
    };
    for (const auto& [look, seen] : cases) {
        SCOPED_TRACE(int(look));
        auto* monitor = openMonitor();
        CameraPane* pane = monitor->panes().at(0);
        cry(nursery, true);
        // Before the release, and so too early.
        if (look == Look::duringTheCryOnly)
            QTest::keyClick(&navigator, Qt::Key_Shift);
        pass(Millis(20'000));
        if (look == Look::mouseWhileDark) {
            // No quiet time, so the view goes dark again without delay.
            monitor->setNightQuietFor(0);
            monitor->setNightView(true);
        }
        cry(nursery, false);
        pass(Millis(1000));
        switch (look) {
            case Look::keyThenMinimised:
                QTest::keyClick(&navigator, Qt::Key_Shift);
                pass(Millis(1000));
                // One second after the key, before the time for reading is over.
                navigator.showMinimized();
                break;
            case Look::activated: {
                // The parent comes back from another window.
                QWidget elsewhere;
                elsewhere.show();
                elsewhere.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
                // A whole minute in which the window is visible but not active.
                pass(Millis(60'000));
                navigator.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
                break;
            }
            case Look::mouseWhileDark:
                // The view must really be dark before the mouse moves, otherwise this would be the
                // ordinary case.
                ASSERT_TRUE(runUntil([&] { return monitor->asleep(); }, 2000));
                QTest::mouseMove(monitor, QPoint(30, 30));
                break;
            case Look::click:
                // On the picture: a click needs no special place to count.
                QTest::mouseClick(pane->video(), Qt::LeftButton);
                break;
            default:
                break;
        }
        // Far longer than the reading time, so the result no longer depends on the exact moment.
        pass(Millis(2 * 60'000));
        // The banner and the line exclude each other: the cry is either unseen and on the banner
        // or seen and on the pane.
        EXPECT_EQ(monitor->banner()->showing(), !seen);
        EXPECT_EQ(pane->cryNote().isEmpty(), !seen);
        // Everything that a case may have changed is put back, and a new monitor is made for the
        // next one.
        monitor->setNightView(false);
        navigator.showNormal();
        navigator.pop();
        spin(20);
    }
}

// The pane's cry line stays above its name and state however many lines they take as the state
// changes (a frozen picture adds its age, a narrow pane puts the state under the name): never
// under them, where its words and its close mark could not be read or clicked.
TEST(CameraPaneTest, TheCryLineStaysAboveTheNameAndStateAsTheyGrow) {
    // Widths and texts that make the header grow to different heights.
    const struct {
        int width;
        CameraState state;
        const char* label;
        const char* age;
    } cases[] = {
        {640, CameraState::connected, "Connected - LAN", ""},
        {640, CameraState::frozen, "Picture frozen", "Picture from 03:12:07, 8 s ago"},
        {420, CameraState::connecting, "Waiting for baby station", "Picture from 03:12:07, 11 s ago"},
        {640, CameraState::lost, "Connection lost", "Picture from 03:12:07, 25 s ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without a camera: only the layout matters, and the texts are set by hand.
        CameraPane pane(nullptr, {QStringLiteral("Kitchen")});
        pane.resize(c.width, 360);
        pane.show();
        // The order of these three calls is the point of the test. The line is placed while the
        // header is low, and the header grows afterwards.
        pane.setState(CameraState::connected, QStringLiteral("Connected - LAN"), {});
        pane.setCryNote(QStringLiteral("Kitchen crying since 03:12"));
        pane.setState(c.state, QString::fromUtf8(c.label), QString::fromUtf8(c.age));
        const auto* note = pane.findChild<QPushButton*>("cryNote");
        const auto* header = pane.findChild<QWidget*>("paneHeader");
        ASSERT_TRUE(note->isVisible());
        // The last row of the line lies above the first row of the header, so the two do not
        // overlap.
        EXPECT_LE(note->geometry().bottom(), header->geometry().top() - 1)
            << "line " << note->geometry().bottom() << ", header from " << header->geometry().top();
        // It must not have been pushed out of the pane at the top either.
        EXPECT_GE(note->geometry().top(), 0);
    }
}

// A cry is one diary entry from its first rise to its last release: rises closer than the join
// time (60 s unless set) join it, farther ones make a new one, and each camera keeps its own.
TEST_F(ScreensTest, TheDiaryHasOneEntryPerCryBurstPerCamera) {
    // The seconds are counted from 03:12:00, and not from the step before.
    struct Step {
        int second;
        const char* pin;
        bool rise;
    };
    struct Case {
        const char* what;
        // Nothing means that the setting is left alone and its default applies.
        std::optional<int> joinSeconds;
        std::vector<Step> steps;
        QStringList lines;
    };
    const char* N = "111111";
    const char* K = "222222";
    // The pause is measured from the last release. In the first case the pauses are 38 s and 53 s,
    // both under 60, so the three rises are one cry, which ends at 100 s and shows 03:13. In the
    // second case the pause is exactly 60 s, which is no longer joined. A cry within one minute
    // shows a single time.
    const Case cases[] = {
        {"close rises join",
         std::nullopt,
         {{0, N, true}, {2, N, false}, {40, N, true}, {42, N, false}, {95, N, true}, {100, N, false}},
         {"03:12-03:13 Cry / loud sound Nursery"}},
        {"a rise 60 s after the last release is a new cry",
         std::nullopt,
         {{0, N, true}, {2, N, false}, {62, N, true}, {63, N, false}},
         {"03:13 Cry / loud sound Nursery", "03:12 Cry / loud sound Nursery"}},
        {"one long cry is one entry however long",
         std::nullopt,
         {{0, N, true}, {300, N, false}},
         {"03:12-03:17 Cry / loud sound Nursery"}},
        {"two cameras kept apart",
         std::nullopt,
         {{0, N, true}, {10, K, true}, {20, N, false}, {30, N, true}, {100, K, false}, {110, N, false}},
         {"03:12-03:13 Cry / loud sound PIN 222222", "03:12-03:13 Cry / loud sound Nursery"}},
        {"a release with no cry before it stands alone",
         std::nullopt,
         {{0, N, false}},
         {"03:12 Quiet after cry Nursery"}},
        {"joining off: every rise its own entry",
         0,
         {{0, N, true}, {1, N, false}, {50, N, true}, {51, N, false}},
         {"03:12 Cry / loud sound Nursery", "03:12 Cry / loud sound Nursery"}},
        {"a longer join time joins farther rises",
         120,
         {{0, N, true}, {1, N, false}, {100, N, true}, {101, N, false}},
         {"03:12-03:13 Cry / loud sound Nursery"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock night(QDateTime(QDate(2026, 12, 16), QTime(3, 12)));
        // The place of the case in the table gives each its own file, so no entries are carried
        // over.
        QSettings store(dir.filePath(QString("diary-%1.ini").arg(&c - cases)), QSettings::IniFormat);
        // Stored before the diary is made, the way the settings screen leaves it.
        if (c.joinSeconds)
            store.setValue(SettingsService::kCryJoinSeconds, *c.joinSeconds);
        SleepTimelineService diary([&store] { return &store; }, night);
        finish(diary.init());
        int now = 0;
        for (const Step& step : c.steps) {
            // The clock moves by the distance from the step before, because the table gives
            // absolute seconds.
            night.advance(std::chrono::seconds(step.second - now));
            now = step.second;
            finish(
                diary.add(step.rise ? TimelineKind::cryStart : TimelineKind::cryEnd, std::string(step.pin)));
        }
        QWidget over;
        over.resize(600, 800);
        // Knows one of the two rooms by name. For the other the sheet gets an empty name and falls
        // back to the PIN.
        SleepTimelineSheet sheet(diary, &over, nullptr, 0.12, [&](const std::string& pin) {
            return pin == N ? QStringLiteral("Nursery") : QString();
        });
        EXPECT_EQ(sheet.lines(), c.lines);
        // As stored, the same after a restart.
        SleepTimelineService again([&store] { return &store; }, night);
        // A second service on the same store reads what the first has written.
        finish(again.init());
        ASSERT_EQ(again.events().size(), diary.events().size());
        for (std::size_t i = 0; i < diary.events().size(); ++i) {
            // Begin and end are the same after reading, so joining has changed the stored entries
            // too and not just those in memory.
            EXPECT_EQ(again.events()[i].at, diary.events()[i].at);
            EXPECT_EQ(again.events()[i].end, diary.events()[i].end);
        }
    }
}

// A diary written before cries had an end reads as it was; one with ends keeps them.
TEST(SleepTimelineStore, OlderDiariesStillLoadAndACrysEndIsKept) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("t.ini"), QSettings::IniFormat);
    ManualClock night(QDateTime(QDate(2026, 12, 16), QTime(4, 0)));
    // Written by hand in the form of the store, oldest entry first: one without an end, an old
    // release, one with an end, and one whose end cannot be read.
    store.setValue(SleepTimelineService::kStoreKey,
                   R"([{"at":"2026-12-16T03:12:00.000","kind":"cryStart","roomPin":"111111","label":null},)"
                   R"({"at":"2026-12-16T03:12:05.000","kind":"cryEnd","roomPin":"111111","label":null},)"
                   R"({"at":"2026-12-16T03:20:00.000","kind":"cryStart","roomPin":"111111","label":null,)"
                   R"("end":"2026-12-16T03:23:10.250"},)"
                   R"({"at":"2026-12-16T03:30:00.000","kind":"cryStart","roomPin":"111111","label":null,)"
                   R"("end":"yesterday"}])");
    SleepTimelineService diary([&store] { return &store; }, night);
    finish(diary.init());
    const auto events = diary.events();
    // An unreadable end costs neither its entry nor the others.
    ASSERT_EQ(events.size(), 4u);
    // The service gives the newest first, so the oldest has the highest place.
    EXPECT_EQ(events[3].kind, TimelineKind::cryStart);
    EXPECT_FALSE(events[3].end);
    // A release from an older diary stays an entry of its own and is not joined to the cry before
    // it.
    EXPECT_EQ(events[2].kind, TimelineKind::cryEnd);
    ASSERT_TRUE(events[1].end);
    // The milliseconds are kept.
    EXPECT_EQ(*events[1].end, QDateTime(QDate(2026, 12, 16), QTime(3, 23, 10, 250)));
    EXPECT_FALSE(events[0].end);  // an end that cannot be read: the moment it began
    // Written back, an entry without an end has the keys it always had.
    finish(diary.add(TimelineKind::connected, std::string("111111")));
    // Adding an entry writes the whole diary again, so the old entries can be examined in their
    // new form.
    const Json stored = Json::parse(store.value(SleepTimelineService::kStoreKey).toString().toStdString());
    // No key for an end where there is none, exactly as it was read.
    EXPECT_EQ(stored[0].dump(),
              R"({"at":"2026-12-16T03:12:00.000","kind":"cryStart","roomPin":"111111","label":null})");
    EXPECT_EQ(stored[2]["end"], "2026-12-16T03:23:10.250");
}

// The crying test pattern through the cameras' sessions: one entry per burst and per camera, named
// as the panes name the cameras.
TEST_F(CryScreensTest, TheCryingTestPatternIsOneDiaryEntryNamedByItsCamera) {
    screens.timeline = &timeline;
    // The levels of this test, which the charts further down are drawn from.
    LevelHistory levels(dir.path());
    screens.levels = &levels;
    const Camera nursery = camera("272727", "Nursery");
    const Camera kitchen = camera("282828", "Kitchen");
    auto* monitor = openMonitor();
    // Pairing has made entries of its own, which would disturb the counting.
    finish(timeline.clear());
    const QString from = at(clock.now());
    // 21 loud parts in 100 s, each about 2 s, on the Nursery; one on the Kitchen.
    for (int i = 0; i < 21; ++i) {
        cry(nursery, true);
        pass(Millis(2000));
        cry(nursery, false);
        pass(Millis(2760));
    }
    cry(kitchen, true);
    pass(Millis(1500));
    cry(kitchen, false);
    // Taken after the Kitchen's cry. The Nursery's last release was at 97.2 s and this is at about
    // 101.5 s, and from 03:12 both lie in the minute 03:13.
    const QString to = at(clock.now());
    // A camera removed since: the name it was paired with; one this station never knew: its PIN.
    RememberedStations remembered([this] { return &settingsStore; }, RememberedStations::kBabiesKey, clock);
    // Known from an earlier pairing, but not among the cameras of this session.
    ASSERT_TRUE(
        remembered.remember({"key-of-grandmas", "Grandma's", "343434", clock.now(), clock.now()}).ok());
    screens.remembered = &remembered;
    finish(timeline.add(TimelineKind::connectionLost, std::string("343434")));
    finish(timeline.add(TimelineKind::connectionLost, std::string("353535")));
    // The monitor is made again, so that it gets the list of known stations from the bundle.
    navigator.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    monitor = openMonitor();
    monitor->showDiary();
    ASSERT_NE(monitor->diary(), nullptr);
    const QStringList lines = monitor->diary()->lines();
    // One entry per camera, out of 22 rises.
    EXPECT_EQ(lines.filter("Cry / loud sound").size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(from + "-" + to + " Cry / loud sound Nursery"))
        << lines.join('\n').toStdString();
    // The name has to be at the very end of the line.
    EXPECT_EQ(lines.filter(QRegularExpression("Cry / loud sound Kitchen$")).size(), 1);
    // A PIN is shown for the one room that no name is known for.
    EXPECT_EQ(lines.filter("PIN").size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("Connection lost (Grandma's|PIN 353535)$")).size(), 2)
        << lines.join('\n').toStdString();
    // The charts are named by the cameras too.
    QStringList charts;
    for (NightChart* chart : monitor->diary()->charts())
        charts << chart->accessibleName();
    charts.sort();
    // There is a chart for each room in the diary, also for those without a recorded level.
    EXPECT_EQ(charts, (QStringList{"Grandma's", "Kitchen", "Nursery", "PIN 353535"}));
    spin(50);
    screenshot(&navigator, "cry-diary-en");
    // The sheet goes before the monitor, and both go before the local levels and the list of
    // stations.
    delete monitor->diary();
    navigator.popToFirst();  // before the levels it keeps go
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Out of sight, each crying camera has one notification that is updated in place, not stacked: a
// new cry, its end and the next rise replace it; it says which camera, carries the installed icon
// and a "Show" that brings the window back, and goes once the cry was seen.
TEST_F(CryScreensTest, OneNotificationPerCameraUpdatedInPlaceWithShow) {
    // Declared first, so the bus is still there when the screens of this test are taken down.
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon here";
    // Has to be set before the monitor is made. By default the fixture points to a connection that
    // does not exist.
    screens.notificationBus = bus.station();
    const Camera nursery = camera("292929", "Nursery");
    const Camera kitchen = camera("303030", "Kitchen");
    auto* monitor = openMonitor();
    // Out of sight, so the banner does not reach the parent and the notification has to.
    navigator.showMinimized();
    spin(20);
    auto& fake = bus.fake;
    // Waits for a number of calls, since each one has to travel over the bus.
    auto calls = [&](std::size_t count) {
        return runUntil([&] { return fake.notified.size() >= count; }, 3000);
    };

    cry(nursery, true);
    ASSERT_TRUE(calls(1));
    // Zero asks for a new notification.
    EXPECT_EQ(fake.notified[0].replacesId, 0u);
    EXPECT_EQ(fake.notified[0].title, "Nursery: possible cry - check on your baby");
    EXPECT_EQ(fake.notified[0].icon, "org.crivana.Crivana");
    // By this hint the desktop finds the program that the notification belongs to.
    EXPECT_EQ(fake.notified[0].hints.value("desktop-entry").toString(), "org.crivana.Crivana");
    EXPECT_TRUE(fake.notified[0].actions.contains("show"));
    // The actions are one flat list in which each name is followed by its label, so the label is
    // one place after "show".
    EXPECT_EQ(fake.notified[0].actions.value(fake.notified[0].actions.indexOf("show") + 1), "Show");
    // The id that all further notifications about this camera have to refer to.
    const uint nurseryId = fake.notified[0].id;
    // Rises of one burst, one after another faster than the server answers, and the other camera.
    for (int i = 0; i < 6; ++i) {
        // Six more releases and rises. With the first rise and the release after the loop they
        // make the 14 named below.
        pass(Millis(2000));
        cry(nursery, false);
        pass(Millis(2000));
        cry(nursery, true);
    }
    cry(kitchen, true);
    pass(Millis(2000));
    cry(nursery, false);
    // The time after which a change counts as settled and is passed on.
    pass(ParentMonitorScreen::kCryNotificationSettles);
    spin(200);
    // At least the first one for each camera and one with the end of the Nursery's cry.
    ASSERT_GE(fake.notified.size(), 3u);
    EXPECT_EQ(fake.ids().size(), 2u);  // one per camera, however many rises
    // Brought up to date as the loud parts settle, not at each of its 14 rises and releases.
    EXPECT_LE(std::count_if(fake.notified.begin(), fake.notified.end(),
                            [](const auto& call) { return call.title.startsWith("Nursery"); }),
              5);
    // The latest state of a camera's notification, searched from the end. An empty one comes back
    // if there is none.
    const auto last = [&](const QString& camera) {
        for (auto it = fake.notified.rbegin(); it != fake.notified.rend(); ++it)
            if (it->title.startsWith(camera))
                return *it;
        return FakeNotifications::Call{};
    };
    // From the second call on. The first could not refer to anything yet.
    for (std::size_t i = 1; i < fake.notified.size(); ++i) {
        if (fake.notified[i].title.startsWith("Nursery")) {
            EXPECT_EQ(fake.notified[i].replacesId, nurseryId);
        }
    }
    // Just the beginning is compared, because the times follow.
    EXPECT_EQ(last("Nursery").body.left(14), "Nursery cried ");
    // The two cameras do not replace each other's notification.
    EXPECT_NE(last("Kitchen").id, nurseryId);
    EXPECT_EQ(last("Kitchen").body.left(21), "Kitchen crying since ");

    // "Show" brings the window back.
    bus.invoke(nurseryId, "show");
    // Both are needed: a window can be shown and still be minimised.
    ASSERT_TRUE(runUntil([&] { return !navigator.isMinimized() && navigator.isVisible(); }, 3000));
    // Seen there: the Nursery's notification goes; the Kitchen, still crying, keeps its own.
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    // A sign that somebody is at the monitor, after which the time for reading begins.
    QTest::keyClick(&navigator, Qt::Key_Shift);
    pass(ParentMonitorScreen::kCryReadFor);
    ASSERT_TRUE(runUntil([&] { return !fake.closed.empty(); }, 3000));
    // Exactly one was taken down, and it is that of the cry that is over and was seen.
    EXPECT_EQ(fake.closed, (std::vector<uint>{nurseryId}));
    // What the notification said has become the line on the pane.
    EXPECT_FALSE(monitor->panes()[0]->cryNote().isEmpty());
}

// With the settings (or pairing) screen over the monitor the banner cannot be read, though the
// window is in front: the desktop tells of the cry, and its "Show" brings the monitor back.
TEST_F(CryScreensTest, UnderAnotherScreenACryIsToldByTheDesktopAndShowBringsTheMonitorBack) {
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon here";
    screens.notificationBus = bus.station();
    const Camera nursery = camera("313233", "Nursery");
    auto* monitor = openMonitor();
    auto& fake = bus.fake;
    cry(nursery, true);  // in view: the banner says it, no notification
    // Time for a notification that should not come.
    spin(200);
    EXPECT_TRUE(fake.notified.empty());
    cry(nursery, false);
    // Beyond the 60 s in which a further rise would still belong to the first cry.
    pass(Millis(61'000));  // a cry of its own, not the same burst

    // Any widget will do as the screen on top. What matters is that the monitor is covered.
    navigator.push(new QLabel(QStringLiteral("Settings")));
    spin(20);
    // The window is in front, so this alone cannot decide whether the banner can be read.
    ASSERT_TRUE(navigator.isActiveWindow());
    cry(nursery, true);
    // The only notification of this test, since nothing was sent before.
    ASSERT_TRUE(runUntil([&] { return !fake.notified.empty(); }, 3000));
    EXPECT_EQ(fake.notified.back().title, "Nursery: possible cry - check on your baby");
    bus.invoke(fake.notified.back().id, "show");
    // The screen on top is taken off and the monitor is not made anew: it is the same object.
    ASSERT_TRUE(runUntil([&] { return navigator.top() == monitor; }, 3000));
    EXPECT_TRUE(monitor->banner()->showing());
}

// The banner and the pane's line as the parent sees them, in both languages and both sizes.
TEST_F(CryScreensTest, TheCryBannerAndThePanesLineInBothLanguagesAndSizes) {
    const Camera nursery = camera("313131", "Nursery");
    const Camera kitchen = camera("323232", "Kitchen");
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sk")}) {
        Localization texts(language);
        // The monitor is made for each combination, so its layout starts in the right size.
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            navigator.resize(size);
            auto* monitor = openMonitor();
            const QString name = QString("%1x%2-%3").arg(size.width()).arg(size.height()).arg(language);
            cry(nursery, true);
            // The first cry has lasted for some minutes when the second begins, so the two lines
            // show different times.
            pass(Millis(3 * 60'000));
            cry(kitchen, true);
            // Over but not seen, so it is still on the banner in the first picture.
            cry(nursery, false);
            spin(400);
            screenshot(&navigator, "cry-banner-" + name);
            // Reduced to a quarter, to judge what can still be made out from a distance.
            navigator.grab()
                .scaled(size / 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/cry-banner-quarter-" + name + ".png");
            const QImage shot = navigator.grab().toImage();
            // A point just inside the banner, in the coordinates of the navigator.
            const QPoint strip = monitor->banner()->mapTo(&navigator, QPoint(4, 4));
            EXPECT_EQ(QColor(shot.pixel(strip)).name(), palette::error.name());
            EXPECT_TRUE(monitor->banner()->shownText().startsWith("Nursery, Kitchen: "));
            // With the banner closed the lines appear on the panes, for the second picture.
            QTest::mouseClick(monitor->banner()->findChild<QToolButton*>("dismiss"), Qt::LeftButton);
            cry(kitchen, false);
            spin(400);
            screenshot(&navigator, "cry-lines-" + name);
            // As from across the room: a quarter of the size.
            navigator.grab()
                .scaled(size / 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .save(QStringLiteral(CRIVANA_SCREENSHOTS) + "/cry-lines-quarter-" + name + ".png");
            EXPECT_FALSE(monitor->panes()[0]->cryNote().isEmpty());
            // The form of the sentence differs in Slovak, with the name in front.
            if (language == "sk") {
                EXPECT_TRUE(monitor->panes()[0]->cryNote().startsWith(QString::fromUtf8("Nursery: plač ")));
            }
            navigator.pop();
            spin(20);
        }
    }
}

// The join time is a setting: chosen on the settings screen, the diary joins by it.
TEST_F(ScreensTest, TheCryJoinTimeIsChosenInTheSettingsAndTheDiaryFollowsIt) {
    auto* page = new SettingsScreen(screens);
    navigator.push(page);
    // The choice of the join time, in seconds.
    auto* join = page->findChild<QComboBox*>("cryJoin");
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->currentData().toInt(), 60);
    // By its value and not by its place in the list.
    join->setCurrentIndex(join->findData(120));
    // The signal that a user's choice would send. Setting the index alone does not send it.
    Q_EMIT join->activated(join->currentIndex());
    // Storing is a task, and the diary may only be used after it.
    ASSERT_TRUE(runUntil([&] { return settings.cryJoinSeconds() == 120; }));
    finish(timeline.add(TimelineKind::cryStart, std::string("111111")));
    finish(timeline.add(TimelineKind::cryEnd, std::string("111111")));
    // 100 s after the release: with the default of 60 this would be a second cry, with 120 it is
    // still the first.
    clock.advance(std::chrono::seconds(100));
    finish(timeline.add(TimelineKind::cryStart, std::string("111111")));
    const auto events = timeline.events();
    // Counts the cries only, so the check does not depend on other entries in the diary.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.kind == TimelineKind::cryStart; }),
              1);
    navigator.pop();
}

// ---- Saying what is wrong, in words ---------------------------------------------------------------

namespace {

/// The navigator at the two window sizes of a desktop, grabbed as `name`-WxH.
void shotsAtDesktopSizes(Navigator& navigator, const QString& name) {
    // Remembered and restored, so the caller goes on in the size it had.
    const QSize before = navigator.size();
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        navigator.resize(size);
        spin(60);
        screenshot(&navigator, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    navigator.resize(before);
    spin(20);
}

/// Advances the clock a second at a time until the camera's link counts as lost (25 s at most).
bool untilLost(ManualClock& clock, const WebRtcController& camera) {
    // A link that is lost already costs no time at all. The result says whether it was reached
    // within the 25 steps.
    for (int i = 0; i < 25 && !camera.connectionLost(); ++i) {
        clock.advance(std::chrono::seconds(1));
        spin(5);
    }
    return camera.connectionLost();
}

}  // namespace

// A PIN with no baby station in its room is called wrong within a few seconds, in words, and leaves
// no trace: no camera, no diary entry (nor the chart that comes with one). A PIN this station paired
// with before may only be off tonight: the monitor waits for it, as it always did.
TEST_F(ScreensTest, AWrongPinIsSaidInWordsAndLeavesNothingInTheDiary) {
    const struct {
        const char* language;
        const char* text;
        const char* button;
    } cases[] = {
        {"en", "No baby station answered on PIN 111 111. Check the number on the baby station.", "Connect"},
        {"sk", "Na PIN 111 111 neodpovedala žiadna detská stanica. Skontrolujte číslo na detskej stanici.",
         "Pripojiť sa"},
    };
    // The whole sequence for both languages, with the same PIN: the first round must leave nothing
    // behind that would disturb the second.
    for (const auto& c : cases) {
        Localization texts(QString::fromUtf8(c.language));
        auto* pairing = openPairing(false);
        pairing->pinField()->setText("111111");
        QTest::mouseClick(pairing->button(), Qt::LeftButton);
        // Time is counted from when the parent is in the room and listening. Moving the clock
        // earlier could miss the beginning.
        ASSERT_TRUE(runUntil(
            [&] {
                return !session->parentCams().empty() && session->parentCams()[0]->signaling().isPolling();
            },
            5000));
        spin(100);
        // 1 ms short of 8 s. The step after it reaches the limit exactly.
        clock.advance(std::chrono::milliseconds(7999));
        spin(20);
        EXPECT_TRUE(pairing->busy()) << "called wrong before its time";
        clock.advance(std::chrono::milliseconds(1));
        // The answer comes through the event loop, so it is awaited although the clock has reached
        // the time.
        ASSERT_TRUE(runUntil([&] { return !pairing->busy(); }, 5000));
        EXPECT_EQ(pairing->errorText(), QString::fromUtf8(c.text)) << c.language;
        // The parent stays on the screen on which the number can be corrected.
        EXPECT_EQ(navigator.top(), pairing);
        // The camera that was tried has been taken out again.
        EXPECT_TRUE(session->parentCams().empty());
        EXPECT_TRUE(pairing->button()->isEnabled());
        EXPECT_EQ(pairing->button()->text(), QString::fromUtf8(c.button));
        // There is nothing to wait for with a wrong number, so no further try is announced.
        EXPECT_FALSE(pairing->retryLine()->isVisible());
        clock.advance(std::chrono::seconds(30));  // past the lost-link time
        spin(20);
        // A camera left behind unseen would have entered a lost link by now.
        EXPECT_TRUE(timeline.events().empty()) << c.language;
        shotsAtDesktopSizes(navigator, QStringLiteral("words-wrong-pin-") + QString::fromUtf8(c.language));
        navigator.pop();
    }

    RememberedStations remembered([this] { return &settingsStore; }, RememberedStations::kBabiesKey, clock);
    // This PIN is known, so its empty room does not make it wrong.
    ASSERT_TRUE(remembered.remember({"nursery-key", "Nursery", "121212", {}, {}}));
    screens.remembered = &remembered;
    auto* known = openPairing(false);
    known->pinField()->setText("121212");
    known->start();
    // The monitor opens although nobody is in the room.
    ASSERT_TRUE(runUntil([&] { return qobject_cast<ParentMonitorScreen*>(navigator.top()) != nullptr; }));
    EXPECT_TRUE(timeline.events().empty()) << "\"connected\" belongs to a baby station that was there";
    // The list is local to this test, while the bundle belongs to the fixture and outlives it.
    screens.remembered = nullptr;
}

// With the server out of reach, pairing tries again by itself, counting down where the parent sees it;
// "Try again now" skips the rest of the pause.
TEST_F(ScreensTest, APairingThatCannotReachTheServerCountsDownAndTriesAgainByItself) {
    // The texts at five and at four seconds, to see the countdown move and not just appear.
    const struct {
        const char* language;
        const char* pin;
        const char* five;
        const char* four;
        const char* now;
    } cases[] = {
        {"en", "414243", "No connection to the server. Trying again in 5 s\u2026",
         "No connection to the server. Trying again in 4 s\u2026", "Try again now"},
        {"sk", "515253", "Bez spojenia so serverom. Skúšam znova o 5 s\u2026",
         "Bez spojenia so serverom. Skúšam znova o 4 s\u2026", "Skúsiť hneď"},
    };
    for (const auto& c : cases) {
        // The room is occupied from the start. Only the way to the server is missing at first.
        babyStationIn(c.pin);
        Localization texts(QString::fromUtf8(c.language));
        int made = 0;
        // The session makes its controllers through this function. The first one gets an address
        // where nobody answers, the ones after it the real server, which looks like a server that
        // comes back.
        auto provider = std::make_shared<SessionProvider>(
            services(), [&](DeviceRole role, std::optional<std::string> name) {
                SessionServices s = services();
                // Counted with every controller made, so the check further down can tell how many
                // tries there were.
                if (made++ == 0)
                    s.endpoint->url = QUrl(QStringLiteral("http://127.0.0.1:9/signal.php"));  // nobody there
                return WebRtcController::create(role, std::move(name), s);
            });
        finish(provider->selectRole(DeviceRole::parent));
        Screens elsewhere = screens;
        elsewhere.session = provider;
        auto* pairing = new PairingScreen(elsewhere, false);
        navigator.push(pairing);
        pairing->pinField()->setText(QString::fromUtf8(c.pin));
        QTest::mouseClick(pairing->button(), Qt::LeftButton);
        ASSERT_TRUE(runUntil(
            [&] {
                // The client's own pauses between its tries run on this clock too.
                clock.advance(std::chrono::milliseconds(250));
                return pairing->retryLine()->isVisible();
            },
            20'000));
        // The line is read as soon as it appears, before the clock has moved again, so the full
        // five seconds stand there.
        EXPECT_EQ(pairing->retryLine()->text(), QString::fromUtf8(c.five));
        // Still under way, although nothing is happening at the moment.
        EXPECT_TRUE(pairing->busy());
        // Unlike during the first attempt the button can be pressed, with other words on it.
        EXPECT_TRUE(pairing->button()->isEnabled());
        EXPECT_EQ(pairing->button()->text(), QString::fromUtf8(c.now));
        EXPECT_EQ(pairing->errorText().split('\n').size(), 2);  // and why, in the server's words
        clock.advance(std::chrono::seconds(1));
        spin(10);
        // One second of the clock is one step of the countdown.
        EXPECT_EQ(pairing->retryLine()->text(), QString::fromUtf8(c.four));
        shotsAtDesktopSizes(navigator, QStringLiteral("words-retry-") + QString::fromUtf8(c.language));
        // In the middle of the pause. The clock is not moved further, so the second try comes from
        // the button.
        QTest::mouseClick(pairing->button(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return qobject_cast<ParentMonitorScreen*>(navigator.top()) != nullptr; }))
            << "the second try reaches the server and its baby station";
        // One controller for each try: the first one with the dead address was given up and not
        // used again.
        EXPECT_EQ(made, 2);
        EXPECT_EQ(provider->parentCams().size(), 1u);
        navigator.popToFirst();
        // This session belongs to the round and is ended with it.
        finish(provider->endSession());
        provider->dispose();
    }

    // Another PIN typed while it waits: pressing the button pairs that one, and the first is given up.
    babyStationIn("616171");
    // Counted anew, so again only the first controller gets the dead address.
    int made = 0;
    auto provider =
        std::make_shared<SessionProvider>(services(), [&](DeviceRole role, std::optional<std::string> name) {
            SessionServices s = services();
            if (made++ == 0)
                s.endpoint->url = QUrl(QStringLiteral("http://127.0.0.1:9/signal.php"));
            return WebRtcController::create(role, std::move(name), s);
        });
    finish(provider->selectRole(DeviceRole::parent));
    Screens elsewhere = screens;
    elsewhere.session = provider;
    auto* pairing = new PairingScreen(elsewhere, false);
    navigator.push(pairing);
    // One digit off from the room that is occupied.
    pairing->pinField()->setText("616170");  // mistyped
    pairing->start();
    ASSERT_TRUE(runUntil(
        [&] {
            clock.advance(std::chrono::milliseconds(250));
            return pairing->retryLine()->isVisible();
        },
        20'000));
    // The field can be changed while the first number is still waiting for its next try.
    pairing->pinField()->setText("616171");
    QTest::mouseClick(pairing->button(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return qobject_cast<ParentMonitorScreen*>(navigator.top()) != nullptr; }));
    ASSERT_EQ(provider->parentCams().size(), 1u);
    // The second number and not the first is paired.
    EXPECT_EQ(provider->parentCams().front()->pin(), "616171");
    // Well beyond the pause. A countdown that was still running would have started a third try.
    clock.advance(std::chrono::seconds(60));  // the first one's countdown would have run out by now
    spin(50);
    // Two controllers in all: one for each number.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(provider->parentCams().size(), 1u);
    navigator.popToFirst();
    finish(provider->endSession());
    provider->dispose();
}

// Without a sound output the monitor and the tray say so, and a lost link is then also shown: the
// window flashes and the notification goes out even with the window in view.
TEST_F(ScreensTest, WithoutSoundOutputTheMonitorAndTheTraySayItAndALostLinkIsFlashed) {
    // What the test says about the sound output, read through the function on each check.
    bool available = true;
    SoundOutput output([&] { return available; });
    screens.soundOutput = &output;
    // A tray of its own, without a main window, so its entries can be examined alone.
    TrayStatus tray(session, &settings);
    tray.watchSoundOutput(&output);
    // The line in the menu exists from the start and is just hidden.
    auto* trayLine = tray.menu()->findChild<QAction*>("trayNoSound");
    ASSERT_NE(trayLine, nullptr);
    const QString warning = QStringLiteral("No sound output: alarms cannot be heard");

    pair("616263");
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    int flashed = 0;
    // Sent when the window is to flash and the desktop is told. Nobody has to watch for a real
    // flashing window.
    QObject::connect(monitor, &ParentMonitorScreen::lostAlertSent, monitor, [&] { ++flashed; });
    EXPECT_FALSE(monitor->soundWarning()->isVisible());
    EXPECT_FALSE(trayLine->isVisible());
    EXPECT_FALSE(tray.toolTip().contains(warning));
    // The first loss, with the sound working.
    ASSERT_TRUE(untilLost(clock, *session->parentCams().front()));
    EXPECT_TRUE(monitor->alarm()->sounding());
    EXPECT_EQ(flashed, 0) << "heard, and in view: nothing more";
    // Silenced, it says so.
    QTest::mouseClick(monitor->panes()[0]->findChild<QPushButton*>("silence"), Qt::LeftButton);
    // Silenced on the pane with the button of its own box.
    EXPECT_FALSE(monitor->alarm()->sounding());
    auto* said = monitor->findChild<QLabel*>("snackText");
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), "Alarm silenced. It sounds again when a link is lost anew.");
    // The lost camera is taken out, so the next loss is a new one and not the silenced one.
    finish(session->removeParentCam(session->parentCams().front()));

    available = false;
    // Asks for the state at once and does not wait for the next regular look.
    output.check();
    EXPECT_TRUE(monitor->soundWarning()->isVisible());
    EXPECT_EQ(monitor->soundWarning()->text(), warning);
    EXPECT_TRUE(trayLine->isVisible());
    EXPECT_EQ(trayLine->text(), warning);
    // The tip keeps its usual beginning, and the warning is added at the end.
    EXPECT_TRUE(tray.toolTip().endsWith(warning)) << tray.toolTip().toStdString();
    // A camera in another empty room gives the second loss.
    pair("646566");
    ASSERT_TRUE(untilLost(clock, *session->parentCams().front()));
    EXPECT_EQ(flashed, 1) << "unheard: flashed and notified though in view";
    shotsAtDesktopSizes(navigator, "words-no-sound-en");
    {
        Localization texts(QStringLiteral("sk"));
        // A monitor made while the output is missing shows the warning from the start and does not
        // wait for a change.
        auto* slovak = new ParentMonitorScreen(screens);
        navigator.push(slovak);
        EXPECT_EQ(slovak->soundWarning()->text(),
                  QString::fromUtf8("Žiadny zvukový výstup: alarm nebude počuť"));
        shotsAtDesktopSizes(navigator, "words-no-sound-sk");
        navigator.pop();
    }

    available = true;
    output.check();
    // The output is back, and the warnings go without anything being closed by hand.
    EXPECT_FALSE(monitor->soundWarning()->isVisible());
    EXPECT_FALSE(trayLine->isVisible());
    // The output is a local of this test and must not stay in the bundle.
    screens.soundOutput = nullptr;
}

// The small things a parent trips over, each as it should be.
TEST_F(ScreensTest, TheAboutLinksShowOnlyWithAWebSiteToGoTo) {
    // An address of blanks counts as none. Otherwise the three links would lead nowhere.
    for (const auto& [site, links] :
         {std::pair{"", 0}, std::pair{"  ", 0}, std::pair{"crivana.example.org", 3}}) {
        screens.siteUrl = QString::fromUtf8(site);
        // Built on the stack for each address and not shown.
        SettingsScreen page(screens);
        EXPECT_EQ(page.findChildren<QPushButton*>("aboutLink").size(), links) << '"' << site << '"';
    }
}

TEST_F(ScreensTest, TheFolderPickerStartsInVideosAndSpeaksTheProgramsLanguage) {
    QTemporaryDir home;
    // The folder for videos with its default name, an empty one for the settings, and one that a
    // parent may have chosen.
    ASSERT_TRUE(QDir(home.path()).mkpath("Videos") && QDir(home.path()).mkpath("config") &&
                QDir(home.path()).mkpath("Night"));
    // Kept for the end of the test, since the environment belongs to the whole process.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());  // no user-dirs.dirs: the default names
    // What was remembered and where the picker then begins.
    const struct {
        std::optional<QString> remembered;
        QString start;
    } starts[] = {
        {std::nullopt, home.filePath("Videos")},
        {home.filePath("Night"), home.filePath("Night")},
        {home.filePath("gone"), home.filePath("Videos")},  // a remembered folder that went
    };
    // The rule is tried by itself first, without a dialog.
    for (const auto& c : starts)
        EXPECT_EQ(startingFolder(c.remembered), c.start) << c.remembered.value_or("none").toStdString();
    {
        Localization texts(QStringLiteral("sk"));
        spin(20);  // as in the program, the language is in place before any dialog opens
        // Started and not awaited, because the dialog stays open until it is rejected further
        // down.
        auto picked = crivana::test::start(askForRecordingsFolder(&navigator, std::nullopt));
        QFileDialog* dialog = nullptr;
        // The dialog is a window of its own, so it is searched among these by type and by name.
        ASSERT_TRUE(runUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(top);
                    found && found->objectName() == "folderDialog")
                    dialog = found;
            return dialog && dialog->isVisible();
        })) << (dialog ? "not shown" : "none");
        // Nothing was remembered, so it opens in the folder for videos.
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), home.filePath("Videos"));
        QStringList buttons;
        for (auto* button : dialog->findChildren<QPushButton*>())
            buttons << button->text();
        // Not Qt's own words for these buttons, but those of the program's language.
        EXPECT_TRUE(buttons.contains(QString::fromUtf8("Zrušiť"))) << buttons.join(", ").toStdString();
        EXPECT_TRUE(buttons.contains(QString::fromUtf8("Vybrať"))) << buttons.join(", ").toStdString();
        spin(50);
        screenshot(dialog, "folder-picker-sk");
        // Looked at a second time after a pause, since the dialog may set its texts again once it
        // is shown.
        for (auto* button : dialog->findChildren<QPushButton*>())
            EXPECT_TRUE(buttons.contains(button->text())) << "still " << button->text().toStdString();
        dialog->reject();
        ASSERT_TRUE(runUntil([&] { return picked->done(); }));
        // Rejected: no folder comes back.
        EXPECT_FALSE(*picked->value);
    }
    // The environment is put back. A variable that was not set before is removed and not set to an
    // empty value, which would mean something else.
    qputenv("HOME", oldHome);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

// What the baby-station destination promises holds for a Linux baby station too, and stopping such a
// recording says where it went, in the baby station's own words.
TEST_F(ScreensTest, ARecordingOnTheBabyStationSaysWhereItWasSaved) {
    // A bare member of the room, whose reports are written by the test.
    SignalingService babyStation(*services().endpoint);
    ASSERT_TRUE(finish(babyStation.connect())->ok());
    ASSERT_TRUE(finish(babyStation.joinRoom(DeviceRole::baby, "717171"))->ok());
    pair("717171");
    auto camera = session->parentCams().front();
    // The camera has to know the sender before it accepts reports from it.
    ASSERT_TRUE(runUntil([&] { return camera->babyPeerId() == babyStation.peerId(); }, 5000));
    SignalingMessage report;
    report.type = PeerSignalType::recording;
    report.roomId = "717171";
    report.fromRole = "baby";
    report.fromPeerId = babyStation.peerId();
    // What the baby station reports as its folder, and the sentence the parent reads.
    const struct {
        Json folder;
        const char* said;
    } cases[] = {
        {"~/Videos/Crivana", "Saved on the baby station, in ~/Videos/Crivana"},
        {nullptr, "Saved on the baby station"},  // a baby station that does not say where
    };
    // One monitor for both cases. It is the messages that change.
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    for (const auto& c : cases) {
        // Recording on the baby station itself, so the file is there and not on this computer.
        report.payload = Json{{"active", true}, {"sink", "baby"}, {"quality", "high"}};
        // Left out altogether where there is none, as a station that does not know the field would
        // do.
        if (!c.folder.is_null())
            (*report.payload)["folder"] = c.folder;
        ASSERT_TRUE(finish(camera->onSignal(report)));
        ASSERT_TRUE(camera->recording());
        // An old message must not be taken for the answer to the next click.
        clearSnacks(monitor);
        QTest::mouseClick(monitor->recordControl(), Qt::LeftButton);
        QLabel* said = nullptr;
        // The message is looked for anew on each round, as the click sends a request and the bar
        // follows later.
        ASSERT_TRUE(runUntil([&] {
            said = monitor->findChild<QLabel*>("snackText");
            return said != nullptr;
        }));
        EXPECT_EQ(said->text(), QString::fromUtf8(c.said));
        // The baby station confirms the end, so the next case starts with nothing recording.
        report.payload = Json{{"active", false}, {"sink", "baby"}};
        ASSERT_TRUE(finish(camera->onSignal(report)));
        clearSnacks(monitor);
        // The cleared bars are deleted here, or the next search would still find one of them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The destination's promise, as the dialog shows it.
    auto sink = crivana::test::start(showRecordingSinkSheet(monitor));
    // Looked for below the window this time, where the dialog is a child.
    QDialog* dialog = nullptr;
    // The single = is meant: the result is kept and tested at once.
    ASSERT_TRUE(runUntil([&] { return (dialog = navigator.window()->findChild<QDialog*>("sinkDialog")); }));
    QStringList texts;
    // The label and the explanation of this destination are separate labels inside its button.
    for (auto* label : dialog->findChild<QPushButton*>("sink-baby")->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(
        texts.contains(QString::fromUtf8("Saved on the baby station itself (a phone\u2019s gallery, a "
                                         "computer\u2019s videos folder, in Crivana). Keeps going if "
                                         "you disconnect.")))
        << texts.join(" | ").toStdString();
    // Closed without a choice, so that the task of the dialog comes to its end.
    dialog->reject();
    ASSERT_TRUE(runUntil([&] { return sink->done(); }));
    finish(babyStation.disconnect());
}

TEST_F(ScreensTest, TheMonitorsTitleIsATitleAndTheMiniMonitorMovesOnlyWhenDragged) {
    pair("727272");
    auto* monitor = new ParentMonitorScreen(screens);
    navigator.push(monitor);
    spin(50);
    auto* title = monitor->findChild<QLabel*>("screenTitle");
    ASSERT_NE(title, nullptr);
    // No field around it: its corner shows the page.
    const QImage shot = navigator.grab().toImage();
    // A point just inside the label, converted to the navigator's coordinates, where no letter
    // reaches.
    const QPoint corner = title->mapTo(&navigator, QPoint(2, 2));
    EXPECT_EQ(QColor(shot.pixel(corner)).name(), QColor(0xF7, 0xF1, 0xE6).name());

    monitor->setMiniMonitor(true);
    MiniMonitor* mini = monitor->miniMonitor();
    ASSERT_NE(mini, nullptr);
    mini->move(200, 200);
    // Read back after the move, since the window system has the last word on the position.
    const QPoint at = mini->pos();
    QTest::mousePress(mini, Qt::LeftButton, {}, QPoint(40, 40));
    // A movement of one pixel with the button held, less than the distance from which Qt speaks of
    // a drag. It is built by hand, so that the held button is part of the event.
    QMouseEvent still(QEvent::MouseMove, QPointF(41, 41), mini->mapToGlobal(QPointF(41, 41)), Qt::NoButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(mini, &still);
    EXPECT_EQ(mini->pos(), at) << "a press that does not move is a click, not a move";
    // 50 px across and 30 down from the press, clearly a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(90, 70), mini->mapToGlobal(QPointF(90, 70)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(mini, &drag);
    // Let go at the place reached, which ends the drag before the double-click below.
    QTest::mouseRelease(mini, Qt::LeftButton, {}, QPoint(90, 70));
    EXPECT_NE(mini->pos(), at) << "dragged, it moves";
    QTest::mouseDClick(mini, Qt::LeftButton, {}, QPoint(50, 50));
    // Neither the short press nor the drag has taken away the double-click's meaning: the full
    // window comes back.
    EXPECT_TRUE(runUntil([&] { return monitor->miniMonitor() == nullptr; }));
}
