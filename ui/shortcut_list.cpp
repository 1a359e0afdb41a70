/*
 * Lays out a fixed table of keys and their meanings as a two-column grid above a Close button. The
 * table is text only: nothing here binds a key, so a shortcut that changes elsewhere needs its row
 * changed too.
 */
#include "ui/shortcut_list.h"

#include "ui/app_theme.h"
#include "ui/widget_helpers.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace crivana::ui {

// Key names that hold a word, such as Space or Esc, go through translation; the others are shown
// as typed.
std::vector<std::pair<QString, QString>> ShortcutList::rows() {
    return {
        {tr("Space (hold)"), tr("Talk to the baby station while held")},
        {QStringLiteral("M"), tr("Mute or unmute every camera")},
        {QStringLiteral("N"), tr("Night view")},
        {QStringLiteral("Ctrl+D"), tr("Night diary")},
        {QStringLiteral("Ctrl+M"), tr("Mini monitor")},
        {QStringLiteral("F11"), tr("Full screen")},
        {tr("Esc"), tr("Close a sheet, leave full screen or go back")},
        {tr("Alt+Left"), tr("Go back")},
        {tr("Enter"), tr("Press the focused button")},
        {tr("Tab, Shift+Tab"), tr("Move between the controls")},
        {QStringLiteral("Ctrl+Q"), tr("Quit")},
        {QStringLiteral("F1"), tr("This list")},
    };
}

ShortcutList::ShortcutList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("shortcuts"));
    setProperty("surface", true);
    // Closing deletes the dialog, so it has to be created with new, and its pointer must not be
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Keyboard shortcuts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->addWidget(label(tr("Keyboard shortcuts"), AppTheme::display(15), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const auto& [key, what] : rows()) {
        auto* keyLabel = label(key, AppTheme::text(11, QFont::Bold), this, "shortcutKey");
        // label() turns wrapping on; a key such as "Tab, Shift+Tab" has to stay on one line.
        keyLabel->setWordWrap(false);
        grid->addWidget(keyLabel, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label(what, AppTheme::text(11), this), row, 1);
        ++row;
    }
    // Spare width goes to the meanings, so the key column stays as narrow as its longest key.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so a click on it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeShortcuts"));
    close->setText(tr("Close"));  // in the program's language, whatever Qt's own texts are
    close->setAccessibleName(close->text());
    column->addWidget(buttons);
    setMinimumWidth(460);
}

}  // namespace crivana::ui
