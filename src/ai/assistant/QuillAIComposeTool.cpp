// compose_email: a new email, a reply or a forward, put before the user as
// a card. Nothing is sent or saved here.

#include "ai/assistant/QuillAIToolbox.h"

#include "settings/PreferencesStore.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/DraftMaking.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

// Turns the model's compose_email arguments into a card for the user and a sentence telling the
// model what happened. draftEmail picks a base draft (reply, forward or new email), puts the
// model's text on top, adds files, lets given recipients and subject replace the draft's own, and
// has the quoted part worked out on a pool thread. chatOrFoundFile resolves each file it names.
// Both are coroutines: the mail store can go away during a wait, so `s` is tested again before its
// parts are used, and arguments are taken by value to outlast the caller's.
QCoro::Task<std::optional<OutgoingAttachment>> QuillAIToolbox::chatOrFoundFile(QString key)
{
    if (auto it = files.constFind(key); it != files.constEnd())
        co_return *it;
    // Only paths find_files handed out in this chat: a path written in a
    // mail must not reach the user's other files.
    if (!foundPaths.contains(key) || !host.readFile)
        co_return std::nullopt;
    auto read = host.readFile(key);
    std::optional<OutgoingAttachment> result = co_await read;
    co_return result;
}

QCoro::Task<QuillAIOutcome> QuillAIToolbox::draftEmail(QJsonObject a)
{
    // A missing body, or one that isn't a string, reads as empty and is refused here like a blank
    // one.
    const QString bodyText = trimmedBlank(a.value(QLatin1String("body")).toString());
    if (bodyText.isEmpty())
        co_return QuillAIOutcome::error(QStringLiteral("Write the email's text in body."));
    // Copies the pointers, not the store, so holding `s` doesn't keep the store alive.
    const AssistantMail s = mail;
    // Also the answer when the store went away during a wait.
    const QuillAIOutcome noAccount =
        QuillAIOutcome::error(QStringLiteral("No account to write from: the user has to add one first."));
    if (!s)
        co_return noAccount;
    // Without preferences the signature is added.
    const bool signs = !preferences || preferences->addsSignature();
    // Left empty when no draft could be made; that is tested once, after the three cases.
    std::optional<Draft> draft;
    // For a reply, who was on the message it answers: the card says when it goes to someone else.
    std::optional<QSet<QString>> answered;
    // reply_to_id wins when both are given. A value that isn't a string, such as null, counts as
    // left out.
    const QJsonValue replyTo = a.value(QLatin1String("reply_to_id"));
    const QJsonValue forwardOf = a.value(QLatin1String("forward_id"));
    if (replyTo.isString()) {
        const auto message = visibleMessage(replyTo);
        if (!message)
            co_return noSuchMessage();
        const bool all = a.value(QLatin1String("reply_all")).toBool(false);
        // Read before the wait below, as the store can change while this coroutine is suspended.
        answered = DraftQuote::peopleOn(*message);
        draft = co_await s.drafting->makeDraft(all ? Draft::Kind::replyAll : Draft::Kind::reply, message->id(), std::nullopt);
    } else if (forwardOf.isString()) {
        const auto message = visibleMessage(forwardOf);
        if (!message)
            co_return noSuchMessage();
        // Kept so that the message can be looked up again after the wait.
        const QString id = message->id();
        if (!(*message)->isBodyLoaded)
            co_await s.bodies->loadBodies(QStringList(id), false);
        if (!s)
            co_return noAccount;
        // The message or its account may have gone while the body loaded. Then the draft stays
        // empty and the answer is noAccount.
        const MailMessage *again = s.stored->find(id);
        const auto account = again ? s.directory->account(again->accountID()) : std::nullopt;
        if (again && account) {
            Draft forward = Compose::forward(*again, *account, signs, s.drafting->appIdentity());
            forward.attachments = co_await s.drafting->outgoingAttachments(id);
            draft = forward;
        }
    } else if (!s.directory->accounts().isEmpty()) {
        auto account = s.drafting->composeAccount();
        if (!account)
            account = s.drafting->defaultSendingAccount();
        draft = Compose::newMessage(account, signs, s.drafting->appIdentity());
        // The scope's account goes before the two choices above. The draft is made anew only when
        // it would change account.
        if (scope)
            if (const auto scoped = s.directory->account(*scope); scoped && (!draft || draft->accountID != scoped->id))
                draft = Compose::newMessage(scoped, signs, s.drafting->appIdentity());
        // Only a new email gets here, so from_account has no effect on a reply or forward. Case is
        // ignored, and an address that fits no account leaves the choice as it was.
        const QJsonValue from = a.value(QLatin1String("from_account"));
        if (from.isString() && draft)
            for (const MailAccount &acc : s.directory->accounts())
                if (acc.address.compare(from.toString(), Qt::CaseInsensitive) == 0) {
                    draft->accountID = acc.id;
                    break;
                }
    }
    if (!s || !draft)
        co_return noAccount;
    if (draft->accountID.isEmpty() && !s.directory->accounts().isEmpty())
        draft = Compose::newMessage(s.directory->accounts().first(), signs, s.drafting->appIdentity());

    // The model's text goes in front of what the draft already holds, in the plain and the HTML
    // version alike, so the two keep saying the same.
    draft->body = bodyText + draft->body;
    if (draft->html)
        draft->html = ComposeHTML::htmlFromPlainText(bodyText) + *draft->html;

    // A file that can't be had doesn't fail the call: it is collected here and named to the model,
    // and the email goes on without it.
    QStringList notFound;
    QHash<QUuid, QString> fileFolders;
    const QStringList attachments = stringList(a.value(QLatin1String("attachments"))).value_or(QStringList());
    for (const QString &item : attachments) {
        // True for a path, false for a file_id from the chat; only a path has a folder to
        // remember.
        const bool fromComputer = !files.contains(item);
        const auto file = co_await chatOrFoundFile(item);
        if (!s)
            co_return noAccount;
        // Keyed by the attachment's id, as two files may share a name. /home/u/a.pdf is kept as
        // /home/u.
        if (file && fromComputer)
            fileFolders.insert(file->id, QFileInfo(item).absolutePath());
        if (file)
            draft->attachments.append(*file);
        else
            notFound.append(item);
    }
    const QStringList attachmentsFrom = stringList(a.value(QLatin1String("attachments_from"))).value_or(QStringList());
    for (const QString &id : attachmentsFrom) {
        if (!visibleMessage(QJsonValue(id))) {
            notFound.append(id);
            continue;
        }
        const QList<OutgoingAttachment> more = co_await s.drafting->outgoingAttachments(id);
        if (!s)
            co_return noAccount;
        draft->attachments.append(more);
    }
    // A list that is given replaces the draft's recipients and isn't added to them: a reply to A
    // with to [B] goes to B alone. An empty list keeps A. cc works the same way.
    if (const auto to = stringList(a.value(QLatin1String("to"))); to && !to->isEmpty())
        draft->to = *to;
    if (const auto cc = stringList(a.value(QLatin1String("cc"))); cc && !cc->isEmpty())
        draft->cc = *cc;
    if (const QString subject = a.value(QLatin1String("subject")).toString().trimmed(); !subject.isEmpty())
        draft->subject = subject;

    QString content = QStringLiteral("The email is on screen for the user, to ")
                      + (draft->to.isEmpty() ? QStringLiteral("nobody yet") : draft->to.join(QStringLiteral(", ")))
                      + QStringLiteral(", subject \u201c") + draft->subject + QStringLiteral("\u201d.");
    if (!draft->attachments.isEmpty()) {
        QStringList names;
        for (const OutgoingAttachment &att : std::as_const(draft->attachments))
            names.append(att.filename);
        content += QStringLiteral(" With ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    if (!notFound.isEmpty())
        content += QStringLiteral(" Not found, so not attached: ") + notFound.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (draft->accountID.isEmpty())
        content += QStringLiteral(" The user picks the account to send from on it.");
    content += QStringLiteral(
        " It has NOT been sent, and it is NOT in the Drafts folder: it is a card in this chat, which the user sends with its "
        "Send button, edits, or keeps with its Save Draft button. Never say it was saved as a draft or is in Drafts. Don't "
        "repeat its text; say in a line what it is, and ask if they want changes.");
    // What goes below the model's words (the quote, a forwarded message),
    // looked at off the GUI thread: the card shows it and its login codes.
    const Draft made = *draft;
    // The job gets its own copies, so the pool thread shares no draft with this coroutine.
    QFuture<std::optional<DraftQuote>> looking =
        QtConcurrent::run(&longJobs(), [made, bodyText] { return DraftQuote::of(made, bodyText); });
    const std::optional<DraftQuote> quote = co_await looking;
    // Uses the same `made` the quote was taken from, so card and quote agree. The store isn't
    // touched after the last wait, so `s` needs no further test.
    QuillAIEffect effect = QuillAIEffect::drafted(made, bodyText);
    effect.fileFolders = std::move(fileFolders);
    effect.quote = quote;
    effect.answered = std::move(answered);
    co_return QuillAIOutcome{content, false, std::move(effect), std::nullopt};
}

} // namespace qb
