/*
 * Builds the common parts of a dialog in one column: the heading on construction, then the error
 * line and buttons in finish(). Rows added to the column between those two steps sit between
 * heading and error. The error methods use the label that finish() creates, so it must run first.
 */
#include "ui/sidebar/NameSheetFrame.h"

#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qb {

NameSheetFrame::NameSheetFrame(QDialog *sheet, const QString &title) : m_sheet(sheet), m_column(new QVBoxLayout(sheet))
{
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    auto *heading = new QLabel(title, sheet);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(kitFont(15, QFont::DemiBold));
    m_column->addWidget(heading);
}

PillButton *NameSheetFrame::finish(const QString &actionTitle, QWidget *leading)
{
    m_error = new QLabel(m_sheet);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(kitFont(12));
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, Palette::danger());
    m_error->setPalette(pal);
    // A hidden label takes no room in the column until showError() needs it.
    m_error->hide();
    m_column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    if (leading)
        buttons->addWidget(leading);
    buttons->addStretch(1);
    auto *cancel = new PillButton(QCoreApplication::translate("NameSheetFrame", "Cancel"), m_sheet);
    auto *action = new PillButton(actionTitle, m_sheet, true);
    action->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(action);
    m_column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, m_sheet, &QDialog::reject);
    return action;
}

void NameSheetFrame::showError(const QString &text)
{
    m_error->setText(text);
    m_error->show();
    // Recomputes the layout now, so the height below counts the label just shown.
    m_column->activate();
    // The label wraps, so the height depends on the width. The sheet only grows: at height 220, a
    // need of 260 resizes it, 200 does not.
    const int needed = m_column->totalHeightForWidth(m_sheet->width());
    if (needed > m_sheet->height())
        m_sheet->resize(m_sheet->width(), needed);
}

void NameSheetFrame::hideError() { m_error->hide(); }

void NameSheetFrame::clearError()
{
    m_error->clear();
    m_error->hide();
}

// isHidden() looks at the label's own flag, so an error set before the sheet is on screen is still
// reported.
QString NameSheetFrame::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

} // namespace qb
