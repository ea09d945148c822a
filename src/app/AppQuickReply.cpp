#include "app/AppInstall.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "mail/store/DraftMaking.h"
#include "voice/VoiceDictation.h"
#include "platform/base/StartTask.h"
#include "contacts/ContactBook.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "telemetry/AnalyticsEvents.h"
#include "ui/conversation/ConversationView.h"
#include "ui/quickreply/QuickReply.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/window/ViewMakers.h"

#include <memory>

namespace qb::AppQuickReply {

namespace {

// The quick reply placed for the last drawing when it still answers the
// same message, else a new one (the old one keeps its reply as it goes).
// A reply kept under a message goes on in a composer. The row sits under
// the message the reply answers, which is what is selected, never the
// draft itself, so the draft opens whatever the selection holds.
QCoro::Task<void> continueReply(WindowCommands::Held windows, QPointer<MailStore> store, QString id)
{
    if (!windows || !store)
        co_return;
    const std::optional<Draft> draft = co_await store->drafting().draftFromMessage(std::move(id));
    if (windows && draft)
        windows->compose(*draft, false);
}

QuickReply *placed(QWidget *previous, const QString &messageID)
{
    auto *reply = qobject_cast<QuickReply *>(previous);
    return reply && reply->model()->message().id() == messageID ? reply : nullptr;
}

} // namespace

} // namespace qb::AppQuickReply

namespace qb {

void installQuickReply(const AppInstall &in)
{
    using AppQuickReply::continueReply;
    using AppQuickReply::placed;
    const WindowCommands::Held windows = in.windows.held();
    const QPointer<MailStore> store(in.services.store.get());
    // The one contact book, shared with the compose windows.
    QPointer<ContactBook> weakContacts(in.services.contacts.get());

    QuickReplyHooks &hooks = *in.quickReplyHooks;
    hooks.track = [analytics = in.services.analytics](const QString &event, const QVariantMap &properties) {
        analytics::trackNamed(*analytics, event, properties);
    };
    hooks.compose = [windows](Draft::Kind kind, const QString &id) {
        if (windows)
            startTask(windows->composeFor(kind, id));
    };
    hooks.openDraft = [windows, store](const MailMessage &draft) { startTask(continueReply(windows, store, draft.id())); };
    hooks.suggestions = [weakContacts](const QString &typed) {
        return weakContacts ? weakContacts->suggestions(typed) : QStringList();
    };
    // The app's one AI service, shared with the assistant and the reply drafts.
    hooks.stream = [service = in.services.aiService](const AIRequest &request) {
        if (!service)
            return AIStream::failing(AIError::notConfigured());
        return service->stream(request);
    };
    hooks.replySuggestions = in.services.replySuggestions;
    hooks.instructions = [settings = in.services.aiSettings] { return settings ? settings->instructions() : QString(); };
    // The spoken language's note comes with dictation (AppVoice.cpp).

    const QuickReplyMail mail = in.mail.quickReply;
    // The views may hold the makers after the state, and its hooks, went:
    // then they get no quick reply.
    const std::weak_ptr<const QuickReplyHooks> shared = in.quickReplyHooks;
    in.makers.underMessage = [shared, mail](const MailMessage &message, QWidget *previous) -> QWidget * {
        if (QuickReply *same = placed(previous, message.id()))
            return same;
        const std::shared_ptr<const QuickReplyHooks> hooks = shared.lock();
        if (!hooks)
            return nullptr;
        auto *reply = QuickReply::make(mail, message, true, {}, *hooks);
        reply->setObjectName(QStringLiteral("underMessage"));
        return reply;
    };
    in.makers.underConversation =
        [shared, mail](const QList<MailMessage> &messages, QWidget *previous) -> QWidget * {
            const std::shared_ptr<const QuickReplyHooks> hooks = shared.lock();
            if (!mail || !hooks)
                return nullptr;
            const auto choice = QuickReply::answered(messages, mail.directory->ownAddresses());
            if (!choice)
                return nullptr;
            const auto &[answered, suggests] = *choice;
            if (QuickReply *same = placed(previous, answered.id()))
                return same;
            auto *reply = QuickReply::make(mail, answered, suggests, messages, *hooks);
            reply->setObjectName(QStringLiteral("underMessage"));
            return reply;
        };
}

} // namespace qb
