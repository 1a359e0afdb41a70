/*
 * Builds a panel at the bottom of a dimmable full-size overlay and reports the chosen display mode
 * through a callback. The constructor lays out the choices for the shape of the widget underneath,
 * sizes the panel and shows itself, so the caller only has to create it with new. It ends in one
 * of two ways: a choice goes through choose(), a press outside the panel through
 * mousePressEvent(). Both hide the sheet and schedule its deletion, so a caller must not delete it
 * itself or keep a plain pointer to it.
 */
#include "ui/screen_mode_sheet.h"

#include "ui/app_theme.h"
#include "ui/icons.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace crivana::ui {

ScreenModeSheet::ScreenModeSheet(QWidget* over, BabyDisplayMode current,
                                 std::function<void(BabyDisplayMode)> onPick)
    : QWidget(over), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("screenModeScrim"));
    setAttribute(Qt::WA_StyledBackground);
    setGeometry(over->rect());
    const bool landscape = over->width() > over->height();

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("screenModeSheet"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 16, 20, 20);
    auto* title = new QLabel(tr("Baby phone screen"), m_panel);
    title->setFont(AppTheme::display(15));
    column->addWidget(title);
    auto* explanation = new QLabel(
        tr("Soft glow via the baby phone screen - best with the front camera facing the room."), m_panel);
    explanation->setWordWrap(true);
    explanation->setFont(AppTheme::text(10));
    explanation->setObjectName(QStringLiteral("muted"));
    column->addWidget(explanation);
    column->addSpacing(8);

    // The two directions are opposites: in landscape the choices stand side by side with the icon
    // above the text, in portrait they are stacked with the icon beside the text.
    auto* choices = new QBoxLayout(landscape ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    choices->setSpacing(8);
    const struct {
        BabyDisplayMode mode;
        const char* iconName;
        QString text;
    } options[] = {{BabyDisplayMode::normal, "videocam", tr("Show camera")},
                   {BabyDisplayMode::black, "visibility_off", tr("Dark screen")},
                   {BabyDisplayMode::nightLight, "nightlight", tr("Night light")}};
    for (const auto& option : options) {
        const bool chosen = option.mode == current;
        auto* choice = new QPushButton(m_panel);
        choice->setObjectName(QStringLiteral("mode-") + QString::fromUtf8(name(option.mode).data()));
        choice->setCursor(Qt::PointingHandCursor);
        choice->setAccessibleName(option.text);
        choice->setCheckable(true);
        choice->setChecked(chosen);
        choice->setMinimumHeight(landscape ? 92 : 52);
        choice->setProperty("modeChoice", true);
        choice->setProperty("chosen", chosen);
        auto* inside = new QBoxLayout(landscape ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, choice);
        inside->setContentsMargins(14, 8, 14, 8);
        auto* glyph = new QLabel(choice);
        glyph->setPixmap(
            iconPixmap(QString::fromLatin1(option.iconName), palette::ink, 24, devicePixelRatioF()));
        inside->addWidget(glyph, 0, landscape ? Qt::AlignHCenter : Qt::AlignVCenter);
        auto* label = new QLabel(option.text, choice);
        label->setFont(AppTheme::text(11, chosen ? QFont::Bold : QFont::Normal));
        label->setWordWrap(landscape);
        label->setAlignment(landscape ? Qt::AlignHCenter : Qt::AlignLeft | Qt::AlignVCenter);
        inside->addWidget(label, 1);
        if (chosen) {
            auto* mark = new QLabel(choice);
            mark->setObjectName(QStringLiteral("current"));
            mark->setPixmap(
                iconPixmap(QStringLiteral("check_circle"), palette::secondary, 22, devicePixelRatioF()));
            inside->addWidget(mark, 0, Qt::AlignCenter);
        }
        // Icon, text and check mark cover the button, so they let the mouse through; otherwise a
        // click on them would not be the button's own.
        for (auto* child : choice->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The mode is captured by value because the options array ends with the constructor, long
        // before a click.
        connect(choice, &QPushButton::clicked, this, [this, mode = option.mode] { choose(mode); });
        choices->addWidget(choice, 1);
    }
    column->addLayout(choices);

    // For an 800 by 480 widget the panel is 560 wide and starts at x = (800 - 560) / 2 = 120. Its
    // height is at most int(480 * 0.92) = 441, which leaves a strip above it to press for closing.
    // A portrait widget gives its full width.
    const int width = landscape ? std::min(560, over->width()) : over->width();
    m_panel->setFixedWidth(width);
    m_panel->adjustSize();
    const int height = std::min(m_panel->sizeHint().height(), int(over->height() * 0.92));
    m_panel->setGeometry((over->width() - width) / 2, over->height() - height, width, height);
    // A child made after its parent is already visible stays hidden until it is shown, and raise()
    // puts it above its siblings.
    show();
    raise();
}

void ScreenModeSheet::choose(BabyDisplayMode mode) {
    // The callback is copied to a local first, and the sheet is out of sight before it runs. The
    // callback may then open other screens or even destroy the widget underneath, and this sheet
    // with it, without pulling away the function being executed.
    auto pick = m_onPick;
    hide();
    deleteLater();
    if (pick)
        pick(mode);
}

void ScreenModeSheet::mousePressEvent(QMouseEvent* event) {
    // A press on the panel's bare surface is passed up to this widget by Qt, so it arrives here
    // too. The position is in the sheet's coordinates, as is the panel's geometry, and only a
    // press outside it closes.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        hide();
        deleteLater();
    }
}

}  // namespace crivana::ui
