#include "ui/reading/DetailPane.h"

#include "mail/store/MailStore.h"
#include "ui/kit/Palette.h"
#include "ui/reading/MessageWindows.h"
#include "ui/reading/SelectionSummary.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/window/FrameTasks.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

DetailShown DetailShown::of(MailStore &store)
{
    if (const auto send = store.scheduledSendOfSelection())
        return {QStringLiteral("scheduled ") + send->id.toString(QUuid::WithoutBraces).toUpper(), std::nullopt};
    if (const auto conversation = store.selectedConversation())
        return {QStringLiteral("read ") + conversation->id, conversation->id};
    if (const auto message = store.selectedMessage())
        return {QStringLiteral("read ") + message.value().id(), message.value().id()};
    if (store.selection().size() < 2)
        return {QStringLiteral("none"), std::nullopt};
    return {QStringLiteral("several"), std::nullopt};
}

MessageDetail::MessageDetail(MailStore *store, LabelMenuFiller fillLabels, QWidget *parent)
    : QWidget(parent), m_store(store), m_fillLabels(std::move(fillLabels))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    if (m_store) {
        connect(m_store, &MailStore::changed, this, [this](MailStore::Property p) {
            using P = MailStore::Property;
            if (p == P::selection)
                selectionChanged();
            if (p == P::selection || p == P::selectedMailbox || p == P::groupsConversations || p == P::scheduledSends
                || p == P::folders)
                scheduleRefresh();
        });
        connect(m_store, &MailStore::messagesTickChanged, this, [this] { scheduleRefresh(); });
        connect(m_store, &MailStore::readingTickChanged, this, [this] { scheduleRefresh(); });
    }
    refresh();
    selectionChanged();
}

MessageDetail::~MessageDetail() = default;

void MessageDetail::scheduleRefresh()
{
    // Many changes in one turn of the loop are drawn once.
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        refresh();
    });
}

void MessageDetail::selectionChanged()
{
    if (!m_store)
        return;
    // One message opened on its own: its body is fetched with the user
    // waiting; a conversation's view fetches its own.
    const QSet<QString> &selection = m_store->selection();
    std::optional<QString> single;
    if (selection.size() == 1 && !m_store->selectedConversation())
        single = *selection.begin();
    if (single == m_loadingFor)
        return;
    m_loadingFor = single;
    if (single)
        detach(m_store->loadBodies({*single}, true));
}

void MessageDetail::refresh()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ChoiceColors::cardColor().resolve(this));
    setPalette(pal);
    if (!m_store)
        return;
    const DetailShown shown = DetailShown::of(*m_store);
    if (m_page && shown == m_shown) {
        // The same item: follow changes of the shown message in place.
        if (auto *card = qobject_cast<SingleMessageView *>(m_page.data())) {
            if (const auto m = m_store->readingMessage(card->messageID()))
                card->setMessage(*m);
            return;
        }
        if (shown.key.startsWith(QLatin1String("read "))) {
            const auto conversation = m_store->selectedConversation();
            if (conversation && conversation->messages == m_conversation)
                return;
        } else {
            return;
        }
    }
    m_shown = shown;
    QWidget *next = makePage(shown);
    if (m_page) {
        layout()->replaceWidget(m_page, next);
        m_page->hide();
        m_page->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    m_page = next;
}

QWidget *MessageDetail::makePage(const DetailShown &shown)
{
    m_conversation.clear();
    if (shown.key.startsWith(QLatin1String("scheduled "))) {
        auto *label = new QLabel(tr("Scheduled messages can't be shown here yet."));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:%1").arg(Palette::tertiaryText.resolve(this).name()));
        return label;
    }
    if (shown.readingID) {
        if (const auto conversation = m_store->selectedConversation(); conversation && conversation->messages.size() > 1) {
            m_conversation = conversation->messages;
            return MessageWindows::makeContent(*m_store, conversation->messages);
        }
        if (const auto message = m_store->readingMessage(*shown.readingID))
            return new SingleMessageView(m_store, *message);
    }
    if (shown.key == QLatin1String("several"))
        return new SelectionSummary(m_store, m_fillLabels);
    return new NoMessageView;
}

} // namespace qb
