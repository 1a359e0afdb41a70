/*
 * Builds a panel of one check box and two drop-down lists over the ClipLibrary it is given. The
 * constructor reads the library's present values into the controls, and from then on each choice
 * by the user is written straight back through a lambda. Nothing listens to the library, so a
 * value changed elsewhere does not show until the panel is built again. The lambdas hold the
 * library by reference, so it must outlive this widget.
 */
#include "ui/clip_settings.h"

#include "services/clips/clip_library.h"
#include "ui/app_theme.h"
#include "ui/widget_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace crivana::ui {

namespace {
/// A row of a title and a choice of values, the current one chosen (added when not among them).
QComboBox* choice(QVBoxLayout* column, QWidget* parent, const QString& title, const char* name,
                  const std::vector<std::pair<int, QString>>& choices, int current, const QString& other) {
    auto* row = new QHBoxLayout;
    row->addWidget(textLabel(title, AppTheme::text(12, QFont::DemiBold), parent), 1);
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(title);
    for (const auto& [value, text] : choices)
        box->addItem(text, value);
    // A value that is not on offer gets an entry of its own at the end, so the box shows what is
    // really set: 10 days reads "10 days" after "30 days".
    if (box->findData(current) < 0)
        box->addItem(other.arg(current), current);
    box->setCurrentIndex(box->findData(current));
    row->addWidget(box);
    column->addLayout(row);
    return box;
}
}  // namespace

ClipSettings::ClipSettings(ClipLibrary& clips, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("clipSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const QString title = tr("A clip of every cry");
    const QString line =
        tr("The 10 s before a cry and the 20 s after it, in the recordings folder under Clips");
    auto* on = new QCheckBox(title, this);
    on->setObjectName(QStringLiteral("cryClips"));
    on->setFont(AppTheme::text(12, QFont::DemiBold));
    // Set before the signal is connected, so showing the stored state does not write it back.
    on->setChecked(clips.enabled());
    on->setAccessibleName(title);
    on->setAccessibleDescription(line);
    column->addWidget(on);
    column->addWidget(textLabel(line, AppTheme::text(10), this, palette::muted));
    connect(on, &QCheckBox::toggled, this, [&clips](bool value) { clips.setEnabled(value); });

    auto* days = choice(
        column, this, tr("Keep clips for"), "clipDays",
        {{1, tr("1 day")}, {3, tr("3 days")}, {7, tr("7 days")}, {14, tr("14 days")}, {30, tr("30 days")}},
        clips.keepDays(), tr("%1 days"));
    // activated fires on the user's choice and not when code sets the index. The number comes from
    // the item's data, so the wording of an entry can change freely.
    connect(days, &QComboBox::activated, this,
            [&clips, days](int index) { clips.setKeepDays(days->itemData(index).toInt()); });
    auto* megabytes = choice(column, this, tr("At most"), "clipMegabytes",
                             {{500, tr("500 MB")},
                              {1000, tr("1,000 MB")},
                              {2000, tr("2,000 MB")},
                              {5000, tr("5,000 MB")},
                              {10000, tr("10,000 MB")}},
                             int(clips.keepMegabytes()), tr("%1 MB"));
    connect(megabytes, &QComboBox::activated, this,
            [&clips, megabytes](int index) { clips.setKeepMegabytes(megabytes->itemData(index).toInt()); });
    column->addWidget(
        textLabel(tr("Older clips are deleted first"), AppTheme::text(10), this, palette::muted));
}

}  // namespace crivana::ui
