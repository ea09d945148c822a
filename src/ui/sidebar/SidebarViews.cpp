#include "ui/sidebar/SidebarViews.h"

#include "mail/store/MailStore.h"
#include "mail/store/MailboxCounts.h"
#include "ui/sidebar/LabelSheet.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarEditor.h"
#include "ui/window/FramePieces.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

// The list column until the message list exists: the name of the mailbox
// the sidebar selected, so that a click there shows where it led.
class SelectedMailboxPane : public QWidget {
public:
    SelectedMailboxPane(MailStore *store, QWidget *parent) : QWidget(parent), m_store(store)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        connect(store, &MailStore::changed, this, [this](MailStore::Property p) {
            if (p == MailStore::Property::selectedMailbox || p == MailStore::Property::folders)
                refresh();
        });
        refresh();
    }
    QString title() const { return m_pane ? m_pane->title() : QString(); }

private:
    void refresh()
    {
        if (!m_store)
            return;
        const QString name = m_store->mailboxCounts().mailboxTitle(m_store->listState().selectedMailbox());
        if (m_pane && m_pane->title() == name)
            return;
        delete m_pane;
        m_pane = new PlaceholderPane(name, this);
        layout()->addWidget(m_pane);
    }
    QPointer<MailStore> m_store;
    QPointer<PlaceholderPane> m_pane;
};

} // namespace

QWidget *SidebarViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    if (slot == Slot::sidebar && m_store)
        return new MailSidebar(m_store, context, parent);
    if (slot == Slot::list && screen == Screen::mail && m_store)
        return new SelectedMailboxPane(m_store, parent);
    return PlaceholderViews::make(slot, screen, context, parent);
}

void SidebarViews::presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                                std::function<void(const SheetResult &)> done)
{
    if (sheet.kind == FrameSheet::Kind::editSidebar && m_store && context.preferences) {
        auto *editor = new SidebarEditor(m_store, context.preferences, window);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(editor, &QDialog::finished, editor, [done] {
            if (done)
                done(SheetResult());
        });
        editor->open();
        return;
    }
    if (sheet.kind != FrameSheet::Kind::label || !m_store) {
        PlaceholderViews::presentSheet(sheet, context, window, std::move(done));
        return;
    }
    const std::optional<QString> editing =
        sheet.label.kind == LabelPrompt::Kind::edit ? std::optional<QString>(sheet.label.labelID) : std::nullopt;
    auto *labels = new LabelSheet(m_store, editing, sheet.label.ids, window);
    labels->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(labels, &QDialog::finished, labels, [done] {
        if (done)
            done(SheetResult());
    });
    labels->open();
}

} // namespace qb
