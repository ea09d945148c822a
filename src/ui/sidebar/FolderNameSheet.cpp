#include "ui/sidebar/FolderNameSheet.h"

#include "platform/base/Error.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/window/FrameTasks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace qb {

FolderNameSheet::FolderNameSheet(const QString &title, const QString &name, const QString &actionTitle, Commit commit,
                                 QWidget *parent)
    : QDialog(parent), m_commit(std::move(commit))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(kitFont(15, QFont::DemiBold));
    column->addWidget(heading);
    m_field = new QLineEdit(name, this);
    m_field->setPlaceholderText(tr("Name"));
    m_field->setMinimumWidth(300);
    m_field->selectAll();
    column->addWidget(m_field);
    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(kitFont(12));
    QPalette pal = m_error->palette();
    pal.setColor(QPalette::WindowText, Palette::danger());
    m_error->setPalette(pal);
    m_error->hide();
    column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new PillButton(tr("Cancel"), this);
    m_action = new PillButton(actionTitle, this, true);
    m_action->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_action);
    column->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_action, &QAbstractButton::clicked, this, &FolderNameSheet::commit);
    const auto refresh = [this] { m_action->setEnabled(!m_working && !m_field->text().trimmed().isEmpty()); };
    connect(m_field, &QLineEdit::textChanged, this, refresh);
    refresh();
}

QString FolderNameSheet::errorText() const
{
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

void FolderNameSheet::commit()
{
    if (m_working || m_field->text().trimmed().isEmpty())
        return;
    detach(run(m_field->text()));
}

QCoro::Task<void> FolderNameSheet::run(QString name)
{
    QPointer<FolderNameSheet> self(this);
    m_working = true;
    m_action->setEnabled(false);
    m_error->clear();
    m_error->hide();
    QString failure;
    try {
        auto commit = m_commit;
        co_await commit(name);
    } catch (const std::exception &e) {
        failure = userMessageOf(e);
        if (failure.isEmpty())
            failure = tr("The folder couldn't be saved.");
    }
    if (!self)
        co_return;
    m_working = false;
    m_action->setEnabled(true);
    if (!failure.isEmpty()) {
        m_error->setText(failure);
        m_error->show();
        co_return;
    }
    emit committed();
    accept();
}

} // namespace qb
