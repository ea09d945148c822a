#include "app/AppInstall.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/AppServices.h"
#include "app/AppState.h"
#include "mail/store/DraftMaking.h"
#include "voice/VoiceDictation.h"
#include "app/StartTask.h"
#include "contacts/ContactBook.h"
#include "mail/store/MailStore.h"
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
QCoro::Task<void> continueReply(QPointer<AppState> app, QString id)
{
    QPointer<MailStore> store = app ? &app->mailStore() : nullptr;
    if (!store)
        co_return;
    const std::optional<Draft> draft = co_await store->drafting().draftFromMessage(std::move(id));
    if (app && draft)
        app->compose(*draft, false);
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
    AppState &state = in.state;
    QPointer<AppState> weak(&state);
    // The one contact book, shared with the compose windows.
    QPointer<ContactBook> weakContacts(&state.contacts());

    QuickReplyHooks &hooks = state.quickReplyHooks();
    hooks.track = [weak](const QString &event, const QVariantMap &properties) {
        if (weak)
            weak->trackUsage(event, properties);
    };
    hooks.compose = [weak](Draft::Kind kind, const QString &id) {
        if (weak)
            startTask(weak->composeFor(kind, id));
    };
    hooks.openDraft = [weak](const MailMessage &draft) {
        if (weak)
            startTask(continueReply(weak, draft.id()));
    };
    hooks.suggestions = [weakContacts](const QString &typed) {
        return weakContacts ? weakContacts->suggestions(typed) : QStringList();
    };
    // The app's one AI service, shared with the assistant and the reply drafts.
    hooks.stream = [weak, service = in.services.aiService](const AIRequest &request) {
        if (!weak || !service)
            return AIStream::failing(AIError::notConfigured());
        return service->stream(request);
    };
    hooks.replySuggestions = state.replySuggestions();
    hooks.instructions = [weak, settings = in.services.aiSettings] {
        return weak && settings ? settings->instructions() : QString();
    };
    hooks.withSpokenLanguage = [weak](const QString &instructions, const QString &request) {
        return weak ? weak->dictation().addingSpokenLanguageNote(instructions, request) : instructions;
    };

    const QuickReplyMail mail = in.mail.quickReply;
    in.makers.underMessage = [weak, mail](MailStore *, const MailMessage &message, QWidget *previous) -> QWidget * {
        if (QuickReply *same = placed(previous, message.id()))
            return same;
        auto *reply = QuickReply::make(mail, message, true, {}, weak ? weak->quickReplyHooks() : QuickReplyHooks());
        reply->setObjectName(QStringLiteral("underMessage"));
        return reply;
    };
    in.makers.underConversation =
        [weak, mail](MailStore *store, const QList<MailMessage> &messages, QWidget *previous) -> QWidget * {
            const auto choice = QuickReply::answered(messages, store->ownAddresses());
            if (!choice)
                return nullptr;
            const auto &[answered, suggests] = *choice;
            if (QuickReply *same = placed(previous, answered.id()))
                return same;
            auto *reply = QuickReply::make(mail, answered, suggests, messages,
                                           weak ? weak->quickReplyHooks() : QuickReplyHooks());
            reply->setObjectName(QStringLiteral("underMessage"));
            return reply;
        };
}

} // namespace qb
