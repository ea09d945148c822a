#include "ui/approvals/MCPAgentRows.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace qb {

MCPAgentRows::MCPAgentRows(QString executablePath, QWidget *parent) : QWidget(parent), m_executable(std::move(executablePath))
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int r = 0;
    for (auto kind : MCPClient::all()) {
        Row row{MCPClient(kind)};
        auto *name = new QLabel(row.client.name());
        name->setFont(kitFont(13, QFont::DemiBold));
        row.status = new QLabel;
        row.status->setFont(kitFont(12));
        row.note = new QLabel;
        row.note->setFont(kitFont(11.5));
        row.note->setWordWrap(true);
        row.add = new PillButton(tr("Add"), nullptr, true);
        row.remove = new PillButton(tr("Remove"), nullptr, false);
        // Both buttons share the trailing edge, whichever of them shows.
        auto *buttons = new QWidget;
        auto *line = new QHBoxLayout(buttons);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addStretch(1);
        line->addWidget(row.add);
        line->addWidget(row.remove);
        grid->addWidget(name, r, 0);
        grid->addWidget(row.status, r, 1);
        grid->addWidget(buttons, r, 2);
        grid->addWidget(row.note, r + 1, 0, 1, 3);
        const int index = int(m_rows.size());
        connect(row.add, &QPushButton::clicked, this, [this, index] {
            [](QPointer<MCPAgentRows> self, int i) -> QCoro::Task<void> {
                QString note;
                try {
                    co_await self->m_rows[i].client.add(self->m_executable);
                    note = self->m_rows[i].client.afterAdding().join(QLatin1Char(' '));
                } catch (const MCPClient::Problem &p) {
                    note = p.text();
                } catch (const Error &e) {
                    note = e.userMessage();
                }
                if (!self)
                    co_return;
                self->m_rows[i].note->setText(note);
                self->refresh();
            }(this, index);
        });
        connect(row.remove, &QPushButton::clicked, this, [this, index] {
            [](QPointer<MCPAgentRows> self, int i) -> QCoro::Task<void> {
                QString note;
                try {
                    co_await self->m_rows[i].client.remove();
                } catch (const MCPClient::Problem &p) {
                    note = p.text();
                } catch (const Error &e) {
                    note = e.userMessage();
                }
                if (!self)
                    co_return;
                self->m_rows[i].note->setText(note);
                self->refresh();
            }(this, index);
        });
        m_rows.append(row);
        r += 2;
    }
    grid->setColumnStretch(1, 1);
    refresh();
}

QString MCPAgentRows::statusText(MCPClient::Kind kind) const
{
    const auto status = MCPClient(kind).status(m_executable);
    if (std::holds_alternative<MCPClient::Added>(status))
        return tr("Set up");
    if (std::holds_alternative<MCPClient::OtherCopy>(status))
        return tr("Runs another copy of Quillbox");
    return tr("Not set up");
}

void MCPAgentRows::refresh()
{
    for (auto &row : m_rows) {
        const auto status = row.client.status(m_executable);
        const bool added = std::holds_alternative<MCPClient::Added>(status);
        row.status->setText(statusText(row.client.kind()));
        // The other copy's path is long: it shows when the pointer rests on the status.
        const auto *other = std::get_if<MCPClient::OtherCopy>(&status);
        row.status->setToolTip(other ? other->command : QString());
        QPalette p = row.status->palette();
        p.setColor(QPalette::WindowText, added ? Palette::success()
                                         : other ? Palette::warning()
                                                 : Palette::secondaryText.resolve(this));
        row.status->setPalette(p);
        QPalette n = row.note->palette();
        n.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
        row.note->setPalette(n);
        row.note->setVisible(!row.note->text().isEmpty());
        row.add->setText(std::holds_alternative<MCPClient::OtherCopy>(status) ? tr("Update") : tr("Add"));
        row.add->setVisible(!added);
        row.remove->setVisible(!std::holds_alternative<MCPClient::NotAdded>(status));
    }
}

void MCPAgentRows::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::surface.resolve(this));
}

} // namespace qb
