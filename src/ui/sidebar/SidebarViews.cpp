#include "ui/sidebar/SidebarViews.h"


#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "ui/sidebar/LabelSheet.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarEditor.h"
#include "ui/window/FramePieces.h"
#include "ui/window/RegisteredViews.h"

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
        // A folder change matters as well as a new selection, since the title is looked up through
        // the store and may differ for the same mailbox. With this as context, the connection ends
        // with the pane.
        connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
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
        // The first call always builds a pane, even for an empty title, because m_pane is still
        // null. Later calls leave an unchanged title alone, so unrelated folder changes don't
        // replace the widget.
        const QString name = m_store->mailboxCounts().mailboxTitle(m_store->listState().selectedMailbox());
        if (m_pane && m_pane->title() == name)
            return;
        // Deleting the old pane also takes it out of the layout and clears the QPointer.
        delete m_pane;
        m_pane = new PlaceholderPane(name, this);
        layout()->addWidget(m_pane);
    }
    QPointer<MailStore> m_store;
    QPointer<PlaceholderPane> m_pane;
};

} // namespace

void addSidebarViews(RegisteredViews &views, MailStore *store)
{
    using Slot = FrameViews::Slot;
    // The factories may run long after this call, so they hold a guarded pointer and give nullptr
    // or false once the store is gone.
    QPointer<MailStore> kept(store);
    views.addView(Slot::sidebar, std::nullopt, [kept](FrameContext &context, QWidget *parent) -> QWidget * {
        return kept ? new MailSidebar(kept, context, parent) : nullptr;
    });
    views.addView(Slot::list, Screen::mail, [kept](FrameContext &, QWidget *parent) -> QWidget * {
        return kept ? new SelectedMailboxPane(kept, parent) : nullptr;
    }, true);
    views.addSheet(FrameSheet::Kind::editSidebar, [kept](const FrameSheet &, FrameContext &context, QWidget *window,
                                                         std::function<void(const SheetResult &)> &done) {
        if (!kept || !context.preferences)
            return false;
        auto *editor = new SidebarEditor(kept, context.preferences, window);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        // The callback is copied into the lambda because open() returns at once and the reference
        // would not outlast this call. Accepting and cancelling both report the same default
        // result.
        QObject::connect(editor, &QDialog::finished, editor, [done] {
            if (done)
                done(SheetResult());
        });
        editor->open();
        return true;
    });
    views.addSheet(FrameSheet::Kind::label, [kept](const FrameSheet &sheet, FrameContext &, QWidget *window,
                                                   std::function<void(const SheetResult &)> &done) {
        if (!kept)
            return false;
        // An edit prompt passes on its label's ID; other kinds pass nullopt.
        const std::optional<QString> editing =
            sheet.label.kind == LabelPrompt::Kind::edit ? std::optional<QString>(sheet.label.labelID) : std::nullopt;
        auto *labels = new LabelSheet(kept, editing, sheet.label.ids, window);
        labels->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(labels, &QDialog::finished, labels, [done] {
            if (done)
                done(SheetResult());
        });
        labels->open();
        return true;
    });
}

} // namespace qb
