/*
 * Builds a short message as a child widget laid over the bottom of a screen, outside any layout,
 * and takes such messages away again. A message ends by its action, its close button or a timer,
 * and each way uses deleteLater. The object name "snack" is the only link between showing and
 * clearing, so both places must keep the same one.
 */
#include "ui/snack.h"

#include "ui/app_theme.h"
#include "ui/icons.h"
#include "ui/widget_helpers.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace crivana::ui {

QWidget* showSnack(QWidget* screen, const QString& text, SnackOptions options) {
    auto* snack = new QFrame(screen);
    snack->setObjectName(QStringLiteral("snack"));
    snack->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(snack);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);
    // A long file name has no spaces: let it break after its separators too.
    QString shown = text;
    // The zero-width space gives the wrapping a place to break without showing.
    shown.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    auto* label = textLabel(shown, AppTheme::text(10), snack, Qt::white);
    label->setObjectName(QStringLiteral("snackText"));
    label->setMinimumHeight(36);
    row->addWidget(label, 1);
    if (!options.actionText.isEmpty()) {
        auto* action = new QPushButton(options.actionText, snack);
        action->setObjectName(QStringLiteral("snackAction"));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setFont(AppTheme::text(10, QFont::Bold));
        // Deletion waits for the event loop, so the button and this handler's captures are still
        // alive while act runs; hiding first makes the message vanish at once.
        QObject::connect(action, &QPushButton::clicked, snack, [snack, act = options.action] {
            snack->hide();
            snack->deleteLater();
            if (act)
                act();
        });
        row->addWidget(action);
    }
    if (options.persistent) {
        auto* close = iconButton(QStringLiteral("close"),
                                 QCoreApplication::translate("QDialogButtonBox", "Close"), Qt::white, snack);
        close->setObjectName(QStringLiteral("snackClose"));
        QObject::connect(close, &QToolButton::clicked, snack, [snack] {
            snack->hide();
            snack->deleteLater();
        });
        row->addWidget(close);
    } else {
        // With the snack as context, the timer does nothing if the message has gone earlier.
        QTimer::singleShot(options.displayMs, snack, &QObject::deleteLater);
    }
    // Leaves 16 pixels at each side: a screen 400 wide gives 368. Size and place are worked out
    // once, here, and do not follow a later resize.
    const int width = std::max(120, screen->width() - 32);
    snack->setFixedWidth(width);
    // A wrapped path needs the height for this width, which adjustSize() does not ask for.
    snack->setFixedHeight(std::max(snack->sizeHint().height(), row->heightForWidth(width)));
    snack->move(16, screen->height() - snack->height() - options.bottomMargin);
    snack->show();
    snack->raise();
    return snack;
}

void clearSnacks(QWidget* screen) {
    for (auto* snack : screen->findChildren<QFrame*>(QStringLiteral("snack"), Qt::FindDirectChildrenOnly)) {
        snack->hide();
        snack->deleteLater();
    }
}

}  // namespace crivana::ui
