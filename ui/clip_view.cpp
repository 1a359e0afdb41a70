/*
 * Builds one row for a clip: a button with its first picture, or a faint line when the file is
 * gone. The file is looked for once, in the constructor, so a clip deleted later keeps its button
 * until the row is rebuilt.
 */
#include "ui/clip_view.h"

#include "ui/app_theme.h"
#include "ui/clip_player.h"
#include "ui/widget_helpers.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace crivana::ui {

// m_clip must stay declared before m_available: the path is read from the member, as the parameter
// has been moved from by then.
ClipView::ClipView(ClipRecord clip, QWidget* parent, std::function<void(const ClipRecord&)> open)
    : QWidget(parent), m_clip(std::move(clip)), m_available(QFile::exists(m_clip.path)) {
    setObjectName(QStringLiteral("clip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    if (!m_available) {
        row->addWidget(textLabel(tr("Clip deleted"), AppTheme::text(9), this, palette::faint));
        return;
    }
    auto* play = new QToolButton(this);
    play->setObjectName(QStringLiteral("playClip"));
    play->setAccessibleName(tr("Play the clip"));
    play->setToolTip(play->accessibleName());
    play->setCursor(Qt::PointingHandCursor);
    play->setAutoRaise(true);
    const QImage first(m_clip.thumbnail);
    const QSize size(128, 72);
    // A missing or unreadable thumbnail gives a null image, and the button then shows its text
    // alone.
    if (!first.isNull()) {
        play->setIcon(QPixmap::fromImage(first.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        play->setIconSize(size);
    }
    play->setText(tr("Play clip"));
    play->setToolButtonStyle(first.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
    if (!open)
        open = [this](const ClipRecord& clip) {
            // The player belongs to the top-level window, so it stays when this row is deleted.
            // With a parent it needs Qt::Window to be a window of its own.
            auto* player =
                new ClipPlayer(clip.path, tr("Clip · %1").arg(QString::fromStdString(clip.camera)), window());
            player->setWindowFlag(Qt::Window);
            player->resize(640, 420);
            player->show();
        };
    connect(play, &QToolButton::clicked, this, [this, open] { open(m_clip); });
    row->addWidget(play);
    row->addStretch(1);
}

}  // namespace crivana::ui
