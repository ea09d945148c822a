#include "app/AppQuickReply.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/AppState.h"
#include "app/StartTask.h"
#include "mail/contacts/ContactBook.h"
#include "mail/store/MailStore.h"
#include "platform/base/Async.h"
#include "ui/conversation/ConversationView.h"
#include "ui/quickreply/QuickReply.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/reading/SingleMessageView.h"

#include <memory>

namespace qb::AppQuickReply {

namespace {

// The AI service the quick reply asks, made on first use.
class QuickReplyAI : public QObject {
public:
    explicit QuickReplyAI(AppState &state) : QObject(&state), m_state(state) {}

    AIService &service()
    {
        if (!m_service) {
            m_settings = std::make_unique<AISettings>(m_state.defaults(), *m_state.secrets(), true);
            TaskHandle::spawn([settings = m_settings.get()](CancellationToken) -> QCoro::Task<void> {
                co_await settings->loadKeyState();
            });
            m_service = std::make_unique<AIService>(AIMode::proxyWithBYOK, *m_settings, OnDeviceAI::platformDefault(),
                                                    m_state.config().siteHost);
        }
        return *m_service;
    }
    QString instructions()
    {
        service();
        return m_settings->instructions();
    }

private:
    AppState &m_state;
    std::unique_ptr<AISettings> m_settings;
    std::unique_ptr<AIService> m_service;
};

// The quick reply placed for the last drawing when it still answers the
// same message, else a new one (the old one keeps its reply as it goes).
QuickReply *placed(QWidget *previous, const QString &messageID)
{
    auto *reply = qobject_cast<QuickReply *>(previous);
    return reply && reply->model()->message().id() == messageID ? reply : nullptr;
}

} // namespace

void install(AppState &state)
{
    QPointer<AppState> weak(&state);
    auto *ai = new QuickReplyAI(state);
    QPointer<QuickReplyAI> weakAI(ai);
    ContactBook *contacts = ContactBook::forStore(state.mailStore(), &state);
    QPointer<ContactBook> weakContacts(contacts);

    QuickReplyHooks hooks;
    hooks.compose = [weak](Draft::Kind kind, const QString &id) {
        if (weak)
            startTask(weak->composeFor(kind, id));
    };
    hooks.openDraft = [weak](const MailMessage &draft) {
        if (weak)
            startTask(weak->openDraft(draft.id()));
    };
    hooks.suggestions = [weakContacts](const QString &typed) {
        return weakContacts ? weakContacts->suggestions(typed) : QStringList();
    };
    hooks.stream = [weakAI](const AIRequest &request) {
        if (!weakAI)
            return AIStream::failing(AIError::notConfigured());
        return weakAI->service().stream(request);
    };
    hooks.instructions = [weakAI] { return weakAI ? weakAI->instructions() : QString(); };
    QuickReplyModel::setDefaultHooks(hooks);

    SingleMessageView::setUnderMessage([](MailStore *store, const MailMessage &message, QWidget *previous) -> QWidget * {
        if (QuickReply *same = placed(previous, message.id()))
            return same;
        auto *reply = QuickReply::make(store, message, true, {});
        reply->setObjectName(QStringLiteral("underMessage"));
        return reply;
    });
    ConversationView::setUnderConversation(
        [](MailStore *store, const QList<MailMessage> &messages, QWidget *previous) -> QWidget * {
            const auto choice = QuickReply::answered(messages, store->ownAddresses());
            if (!choice)
                return nullptr;
            const auto &[answered, suggests] = *choice;
            if (QuickReply *same = placed(previous, answered.id()))
                return same;
            auto *reply = QuickReply::make(store, answered, suggests, messages);
            reply->setObjectName(QStringLiteral("underMessage"));
            return reply;
        });
}

} // namespace qb::AppQuickReply
