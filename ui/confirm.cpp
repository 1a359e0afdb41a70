/*
 * Opens a question box without blocking and returns it at once; the answer arrives later through
 * buttonClicked. What `yes` captures must therefore still be valid then, or be guarded by the
 * caller.
 */
#include "ui/confirm.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace crivana::ui {

QMessageBox* confirm(QWidget* parent, const QString& question, const QString& detail, const QString& yesText,
                     const QString& noText, std::function<void()> yes) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Crivana"), question,
                                QMessageBox::NoButton, parent);
    // Names put into the question are shown as typed, not read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail);
    box->setObjectName(QStringLiteral("confirm"));
    box->setProperty("surface", true);
    // The box deletes itself on closing, so a caller that keeps the returned pointer needs a
    // QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* accept = box->addButton(yesText, QMessageBox::DestructiveRole);
    accept->setObjectName(QStringLiteral("confirmYes"));
    accept->setAccessibleName(yesText);
    QPushButton* keep = box->addButton(noText, QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("confirmNo"));
    keep->setAccessibleName(noText);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    // Esc counts as a click on `keep`, so it ends here without running `yes`.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [accept, yes = std::move(yes)](QAbstractButton* clicked) {
                         if (clicked == accept && yes)
                             yes();
                     });
    box->open();
    return box;
}

}  // namespace crivana::ui
