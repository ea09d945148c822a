/*
 * Holds the state of one reply written under a message, and carries it from typing or an AI draft
 * to the send queue. Typed words arrive through setText(); text the model puts in itself is
 * announced with textReplaced(), other state with changed(). content() is the one reading of the
 * reply that sending, keeping and comparing share. Sending, drafting, grammar and attaching run as
 * coroutines on the model, and those that touch it again after a wait first check that it still
 * exists. appear() and disappear() trade the reply with the store's held replies, so leaving and
 * coming back keeps it.
 */
#include "ui/quickreply/QuickReplyModel.h"

#include "platform/base/RequiredService.h"
#include "platform/base/StartTask.h"
#include "ai/QuickReplyDraft.h"
#include "platform/base/WorkPools.h"

#include "ai/AISummaryRequest.h"
#include "ai/AITextHelpers.h"
#include "ai/ReplySuggestions.h"
#include "settings/PreferencesStore.h"
#include "mail/compose/AnsweredMessage.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/DraftChecks.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/Notices.h"
#include "mail/store/SendQueue.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/HeldReplies.h"
#include "mail/store/Notices.h"
#include "mail/store/SendQueue.h"
#include "mail/text/ComposeHTML.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "ui/kit/FormattingTextView.h"
#include "ui/kit/GrowingTextFormatting.h"
#include "ui/reading/DetailReplyTrim.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent>

namespace qb {

// The running AI draft: its stream, so that leaving can stop it.
struct DraftRun {
    // Read by draftTask() after each of its waits. It is needed beside the stream because a cancel
    // can come while the message body still loads.
    bool cancelled = false;
    // Empty until the body has loaded and the request is made.
    std::optional<AIStream> stream;
    void cancel()
    {
        cancelled = true;
        if (stream)
            stream->cancel();
    }
};

namespace {

QString trimmed(const QString &text) { return text::trimmedWhitespaceAndNewlines(text); }

// A file read off the GUI thread: its data, or why it couldn't be read.
struct ReadFile {
    QString name;
    QString mimeType;
    QByteArray data;
    // When set, attach() skips the file, even if some bytes were read into data.
    std::optional<QString> problem;
};

// Runs on a worker thread, so it touches nothing but its argument and its own locals. A failure
// comes back in the result instead of being thrown, which lets one bad file in a batch leave the
// others alone.
ReadFile readFile(const QUrl &url)
{
    ReadFile out;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    out.name = info.fileName();
    // Matches by name alone, without opening the file: "notes.pdf" gives application/pdf. An
    // extension the database doesn't know yields its default type, which the next line turns into
    // plain binary data.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    out.mimeType = type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
    if (info.isDir()) {
        out.problem = localized("It is a folder.");
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = file.errorString();
        return out;
    }
    out.data = file.readAll();
    // readAll() returns whatever it got before an error, so a short read shows only in the file's
    // error state.
    if (file.error() != QFileDevice::NoError)
        out.problem = file.errorString();
    return out;
}

// An AI failure carries its own description; everything else gets the mail wording.
QString reasonOf(const std::exception &error)
{
    if (const auto *ai = dynamic_cast<const AIFailure *>(&error))
        return ai->error().description();
    return describeMailError(error);
}

} // namespace

QuickReplyModel::QuickReplyModel(QuickReplyMail mail, MailMessage message, bool suggests, QList<MailMessage> thread,
                                 QuickReplyHooks hooks, QObject *parent)
    : QObject(parent), m_mail(std::move(mail)), m_message(std::move(message)), m_suggests(suggests),
      m_thread(std::move(thread)), m_hooks(std::move(hooks)), m_formatting(new GrowingTextFormatting(this))
{
    // Without a store the model still works as a plain text holder, but nothing from the store is
    // followed.
    if (m_mail) {
        m_storeWatch = connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::restoredQuickReply)
                restoredChanged();
            else if (p == StoreSignals::Property::answeredQuickReplies)
                answeredChanged();
            else if (p == StoreSignals::Property::accounts)
                emit changed();
        });
        // The starting point for followSavedDraft(), which signals only when the id differs from
        // this one.
        m_savedDraft = savedDraftKey();
        connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, this, [this] {
            // Once for a run of changes.
            if (m_followQueued)
                return;
            // Stays set until followSavedDraft() runs from the event loop, so ten ticks in one go
            // cost a single lookup of the saved draft.
            m_followQueued = true;
            QMetaObject::invokeMethod(this, &QuickReplyModel::followSavedDraft, Qt::QueuedConnection);
        });
    }
    if (m_suggests)
        connect(&requireService(m_hooks.replySuggestions.get(), "the application's reply suggestions"),
                &ReplySuggestions::changed, this, [this](const QString &id) {
                    // The signal is shared by all messages and names the one it concerns.
                    if (id == m_message.id())
                        emit changed();
                });
    connect(&m_blurTimer, &PauseTimer::timeout, this, &QuickReplyModel::blurred);
}

ReplySuggestions &QuickReplyModel::replySuggestions() const
{
    return requireService(m_hooks.replySuggestions.get(), "the application's reply suggestions");
}

QuickReplyModel::~QuickReplyModel()
{
    // Covers a model destroyed without disappear() being called; m_kept stops the same reply from
    // being kept twice.
    if (m_appeared && !m_kept)
        disappear();
}

// Signals only on a real change, so a listener that writes the same value back doesn't set off
// another round.
void QuickReplyModel::set(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

// For text that comes from the field. It doesn't emit textReplaced(), which would tell the field
// to take back what it just gave.
void QuickReplyModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit changed();
}

void QuickReplyModel::setFailure(std::optional<QString> failure)
{
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    emit changed();
}

void QuickReplyModel::setPicksEmoji(bool picks) { set(m_picksEmoji, picks); }
void QuickReplyModel::setOpensCharacters(bool opens) { set(m_opensCharacters, opens); }
void QuickReplyModel::setDragsFiles(bool drags) { set(m_dragsFiles, drags); }
void QuickReplyModel::setDragsFilesOverText(bool drags) { set(m_dragsFilesOverText, drags); }
void QuickReplyModel::showCopies() { set(m_showsCopies, true); }

void QuickReplyModel::raiseFocus()
{
    ++m_focusRequest;
    emit focusRequested();
}

// Any one of these holds the composer open. Text or attachments therefore keep it open after the
// focus has gone.
bool QuickReplyModel::isActive() const
{
    return m_isFocused || !m_text.isEmpty() || m_drafting || m_picksEmoji || m_opensCharacters
        || !m_attachments.isEmpty() || m_inAddresses;
}

bool QuickReplyModel::canSubmit() const
{
    // A file alone is enough for a reply but not for an AI request: with one attachment and a
    // blank field, submitting works in reply mode and is refused while m_asksAI is set.
    const bool hasSomething = !trimmed(m_text).isEmpty() || (!m_asksAI && !m_attachments.isEmpty());
    return hasSomething && !m_isSending && !m_drafting;
}

bool QuickReplyModel::canFixGrammar() const
{
    return usesAI() && !trimmed(m_text).isEmpty() && !m_fixesGrammar && !m_isSending && !m_drafting;
}

bool QuickReplyModel::canReplyAll() const { return m_mail && m_mail.drafting->canReplyAll(m_message.id()); }

bool QuickReplyModel::usesAI() const
{
    PreferencesStore *prefs = preferences();
    return prefs && prefs->usesAI();
}

bool QuickReplyModel::quickReplyUnderMessages() const
{
    PreferencesStore *prefs = preferences();
    // Missing preferences count as on here and in returnSends(), but as off in usesAI() and
    // actionsAtBottom().
    return !prefs || prefs->quickReplyUnderMessages();
}

bool QuickReplyModel::returnSends() const
{
    PreferencesStore *prefs = preferences();
    return !prefs || prefs->returnSendsQuickReply();
}

bool QuickReplyModel::actionsAtBottom() const
{
    PreferencesStore *prefs = preferences();
    return prefs && prefs->messageActionsAtBottom();
}

std::optional<MailMessage> QuickReplyModel::savedReplyDraft() const
{
    if (!m_mail)
        return std::nullopt;
    // In a conversation a draft answering any of its messages may count, so the whole thread is
    // searched; a single message stands in as a list of one.
    const QList<MailMessage> messages = m_thread.isEmpty() ? QList<MailMessage>{m_message} : m_thread;
    return m_mail.drafting->savedReplyDraft(messages);
}

QString QuickReplyModel::savedDraftKey() const
{
    const auto saved = savedReplyDraft();
    // An empty key stands for no saved draft, so a draft appearing or going both show up as a
    // changed key.
    return saved ? saved->id() : QString();
}

void QuickReplyModel::followSavedDraft()
{
    // Cleared before the early returns, or later ticks would never queue another check.
    m_followQueued = false;
    if (!m_mail)
        return;
    const QString key = savedDraftKey();
    if (key == m_savedDraft)
        return;
    m_savedDraft = key;
    emit changed();
}

bool QuickReplyModel::showsSuggestions() const
{
    PreferencesStore *prefs = preferences();
    // Having preferences also proves that the store is there, as preferences() returns null
    // without one. The directory below relies on that. A reply already saved as a draft hides the
    // suggestions.
    if (!m_suggests || !prefs || !prefs->usesAI() || !prefs->suggestsReplies() || savedReplyDraft())
        return false;
    // One's own message gets no suggestions. Only the sender is lowercased, so the set has to hold
    // lowercase addresses for the match to work.
    return !m_mail.directory->ownAddresses().contains(m_message->from->email.toLower());
}

// The contact's name wins over the name in the message, and the bare address is the last resort.
QString QuickReplyModel::senderName() const
{
    const MailAddress &from = m_message->from;
    if (const auto name = ContactNames::name(from.email))
        return *name;
    return from.name.isEmpty() ? from.email : from.name;
}

QString QuickReplyModel::placeholder() const
{
    // The order decides: asking the AI comes before reply to all, and that before the check for
    // one's own message.
    if (m_asksAI)
        return localized("What should the reply say?");
    if (m_toAll)
        return localized("Reply all, or click the AI button to draft one…");
    if (m_mail && m_mail.directory->ownAddresses().contains(m_message->from->email.toLower()))
        return localized("Quick reply, or click the AI button to draft one…");
    return localized("Quick reply to %@, or click the AI button to draft one…", {senderName()});
}

// ---- appearing, leaving, the message ----

void QuickReplyModel::appear()
{
    const bool first = !m_appeared;
    m_appeared = true;
    m_kept = false;
    // Only the first showing sets the addressing, so recipients and sender chosen in the header
    // survive hiding and showing again.
    if (first)
        messageChanged();
    // Only an empty reply takes the held one; words or files already here are not overwritten.
    if (m_text.isEmpty() && m_attachments.isEmpty() && m_mail) {
        if (const auto held = m_mail.heldReplies->held(m_message.id()))
            restore(held->text, held->formatted, held->attachments);
    }
    // A reply given back before this model first appeared sent its signal too early to be acted
    // on, so it is asked for once here. It comes last because it replaces whatever the held reply
    // put in.
    if (first)
        restoredChanged();
}

void QuickReplyModel::disappear()
{
    m_kept = true;
    // Cancelling leaves m_drafting set, so the check below still returns.
    if (m_drafting)
        m_drafting->cancel();
    // Nothing is kept in these states: a send works on its own copies, and while the AI is asked
    // the field holds a request, not a reply.
    if (m_isSending || m_drafting || m_asksAI || !m_mail)
        return;
    // A reply handed to the field but not shown yet is the field's content:
    // keeping an empty reply now would throw its Drafts copy away.
    const Content c = content();
    startTask(m_mail.heldReplies->keep(c.text, c.paragraphs, m_attachments, m_toAll, m_message.id()));
}

void QuickReplyModel::setMessage(const MailMessage &message, QList<MailMessage> thread)
{
    m_thread = std::move(thread);
    // Compared before m_message is overwritten. The same message with fresh data only refreshes,
    // while another one resets the addressing; the typed text stays in both cases.
    const bool another = message.id() != m_message.id();
    m_message = message;
    if (another)
        messageChanged();
    emit changed();
}

void QuickReplyModel::messageChanged()
{
    PreferencesStore *prefs = preferences();
    // The preference for replying to all applies only where the message allows it. The addressing
    // on the next line depends on the result, so the order matters.
    m_toAll = prefs && prefs->quickReplyToAll() && canReplyAll();
    m_addressing = m_mail ? m_mail.drafting->replyAddressing(m_message.id(), m_toAll) : std::nullopt;
    m_inAddresses = false;
    m_showsCopies = false;
    emit changed();
}

void QuickReplyModel::restoredChanged()
{
    if (!m_mail)
        return;
    const auto restored = m_mail.heldReplies->restored();
    if (!restored || restored->messageID != m_message.id())
        return;
    // Copied before the store's value is cleared. Clearing comes before restoring, so that a
    // given-back reply is taken only once.
    const store::QuickReplyText back = *restored;
    m_mail.heldReplies->setRestored(std::nullopt);
    // What comes back is a reply; left in AI mode, the next submit would use it as a request.
    m_asksAI = false;
    restore(back.text, back.formatted, back.attachments);
    raiseFocus();
}

void QuickReplyModel::answeredChanged()
{
    if (!m_mail || m_isSending || m_drafting || m_asksAI)
        return;
    // A reply sent from elsewhere answered what the field holds: it empties.
    // Words typed on since stay.
    const auto answered = m_mail.heldReplies->answered(m_message.id());
    if (!answered)
        return;
    const Content c = content();
    // Text, formatting and attachments must all match what was sent. If "Thanks" was sent and the
    // field now says "Thanks, Monday works", everything stays.
    if (c.text != answered->text || c.paragraphs != answered->formatted || m_attachments != answered->attachments)
        return;
    restore(QString(), std::nullopt, {});
}

void QuickReplyModel::restore(const QString &text, const std::optional<QList<FormattedParagraph>> &paragraphs,
                              QList<OutgoingAttachment> attachments)
{
    // Formatted text travels through m_formatting, plain text through textReplaced(). m_text gets
    // the plain words in both cases, since checks such as canSubmit() read only that.
    if (paragraphs) {
        m_formatting->restore(*paragraphs);
        // Remembered while the field hasn't taken the paragraphs over yet, so content() can return
        // them in the meantime.
        m_restoring = m_formatting->hasPendingRestore() ? paragraphs : std::nullopt;
        m_text = ComposeHTML::plainTextFromParagraphs(*paragraphs);
    } else {
        m_restoring.reset();
        m_text = text;
        emit textReplaced();
    }
    // Replaces the list instead of adding to it, so restoring an empty reply also drops the files.
    m_attachments = std::move(attachments);
    emit changed();
}

// Prefers paragraphs waiting to be restored, then those in the field, then plain m_text.
// Paragraphs that trim away to nothing fall through to the plain text, and an AI request is read
// as plain text only.
QuickReplyModel::Content QuickReplyModel::content() const
{
    if (!m_asksAI) {
        std::optional<QList<FormattedParagraph>> paragraphs;
        if (m_restoring && m_formatting->hasPendingRestore())
            paragraphs = m_restoring;
        else
            paragraphs = m_formatting->paragraphs();
        if (paragraphs) {
            const QList<FormattedParagraph> kept = trimmedParagraphs(*paragraphs);
            if (!kept.isEmpty())
                return {trimmed(ComposeHTML::plainTextFromParagraphs(kept)), kept};
        }
    }
    return {trimmed(m_text), std::nullopt};
}

// ---- addressing ----

void QuickReplyModel::setToAll(bool all)
{
    if (all == m_toAll)
        return;
    m_toAll = all;
    // Worked out anew for the new kind of reply, which drops recipients edited by hand and a
    // sender chosen before.
    m_addressing = m_mail ? m_mail.drafting->replyAddressing(m_message.id(), m_toAll) : std::nullopt;
    emit changed();
}

QList<QPair<QString, QString>> QuickReplyModel::senderChoices() const
{
    QList<QPair<QString, QString>> out;
    if (!m_mail)
        return out;
    for (const Compose::Sender &s : Compose::senders(m_mail.directory->accounts()))
        out.append({s.id(), Compose::headerText(s.address)});
    // The current sender may not belong to the accounts listed. It is added then, so that
    // senderKey() has an entry among the choices.
    if (m_addressing && m_addressing->sender) {
        const QString key = m_addressing->sender->id();
        const bool known = std::any_of(out.cbegin(), out.cend(), [&](const auto &c) { return c.first == key; });
        if (!known)
            out.append({key, Compose::headerText(m_addressing->sender->address)});
    }
    return out;
}

QString QuickReplyModel::senderKey() const
{
    return m_addressing && m_addressing->sender ? m_addressing->sender->id() : QString();
}

void QuickReplyModel::chooseSender(const QString &key)
{
    if (!m_addressing || !m_mail)
        return;
    std::optional<Compose::Sender> chosen;
    for (const Compose::Sender &s : Compose::senders(m_mail.directory->accounts()))
        if (s.id() == key) {
            chosen = s;
            break;
        }
    // Lets the extra entry from senderChoices() be picked although no account offers it. A key
    // that matches neither leaves the reply without a chosen sender.
    if (!chosen && m_addressing->sender && m_addressing->sender->id() == key)
        chosen = m_addressing->sender;
    m_addressing->sender = chosen;
    emit changed();
}

void QuickReplyModel::setRecipients(const QStringList &to, const QStringList &cc, const QStringList &bcc)
{
    if (!m_addressing)
        return;
    // Unchanged lists end here, so address fields that report their content during a refresh cause
    // no further signal. The order of the addresses counts as a difference.
    if (m_addressing->to == to && m_addressing->cc == cc && m_addressing->bcc == bcc)
        return;
    m_addressing->to = to;
    m_addressing->cc = cc;
    m_addressing->bcc = bcc;
    emit changed();
}

// ---- focus ----

void QuickReplyModel::focusChanged(bool gained)
{
    // A blur counts only when the focus stays away for the blur check.
    if (gained) {
        m_blurTimer.stop();
        set(m_isFocused, true);
        return;
    }
    m_blurTimer.start(blurCheck);
}

void QuickReplyModel::blurred()
{
    // The focus left while the pointer was over the addresses, so the user is taken to be working
    // there and the composer stays open.
    if (m_hoveringAddresses)
        m_inAddresses = true;
    m_isFocused = false;
    emit changed();
}

void QuickReplyModel::setPauseClock(PauseClock *clock)
{
    // Kept as well as passed on, because the pause in grammarTask() uses the same clock as the
    // blur timer.
    m_pauseClock = clock;
    m_blurTimer.setClock(clock);
}

// Sends no signal, as the value matters only at the moment blurred() reads it.
void QuickReplyModel::setHoveringAddresses(bool hovering) { m_hoveringAddresses = hovering; }

void QuickReplyModel::clickAddresses() { set(m_inAddresses, true); }

void QuickReplyModel::outsideClick()
{
    if (!isActive())
        return;
    // Clears the focus and address reasons for being open; a reply with text or files remains
    // active through isActive().
    m_inAddresses = false;
    m_hoveringAddresses = false;
    m_isFocused = false;
    emit changed();
}

// ---- submitting and sending ----

void QuickReplyModel::submit()
{
    if (m_asksAI)
        draft();
    else
        send();
}

void QuickReplyModel::send()
{
    const Content c = content();
    if (c.text.isEmpty() && m_attachments.isEmpty())
        return;
    if (m_isSending || m_drafting || !m_mail)
        return;
    // Set before the task starts, so a second press finds it and returns. It also keeps
    // answeredChanged() and disappear() away from the reply during the send.
    m_isSending = true;
    m_failure.reset();
    emit changed();
    startTask(sendTask(c, m_attachments));
}

// Puts the reply above the quoted text. With "Thanks" the body becomes "Thanks", a line break and
// the quote. Formatted content always produces HTML, converting a plain quote if needed; plain
// content is added to the HTML only if the draft has some. Files join those the draft already
// carries.
Draft QuickReplyModel::composed(Draft reply, const Content &content, const QList<OutgoingAttachment> &attachments)
{
    if (!content.text.isEmpty()) {
        const QString below = reply.body;
        reply.body = content.text + QLatin1Char('\n') + below;
        if (content.paragraphs) {
            const QString quoted = reply.html ? *reply.html : ComposeHTML::htmlFromPlainText(below);
            reply.html = ComposeHTML::htmlFromParagraphs(*content.paragraphs) + QStringLiteral("<div><br></div>") + quoted;
        } else if (reply.html) {
            reply.html = ComposeHTML::htmlFromPlainText(content.text + QLatin1Char('\n')) + *reply.html;
        }
    }
    reply.attachments += attachments;
    return reply;
}

QCoro::Task<void> QuickReplyModel::sendTask(Content content, QList<OutgoingAttachment> attachments)
{
    QPointer<QuickReplyModel> self(this);
    // Copied along with the id, kind and addressing before the first wait, so that changes made in
    // the meantime don't alter a reply already on its way.
    const QuickReplyMail mail = m_mail;
    const QString id = m_message.id();
    const bool all = m_toAll;
    const std::optional<Addressing> addressing = m_addressing;
    // A keep of this message settles first, so its Drafts copy is known.
    if (mail) {
        QCoro::Task<void> kept = mail.heldReplies->kept(id);
        co_await kept;
    }
    // Either the store or the model may have gone during the wait, so both are checked before each
    // next step.
    if (!mail || !self)
        co_return;
    const Draft::Kind kind = all ? Draft::Kind::replyAll : Draft::Kind::reply;
    QCoro::Task<std::optional<Draft>> making = mail.drafting->makeDraft(kind, id);
    const std::optional<Draft> made = co_await making;
    if (!self || !mail)
        co_return;
    if (!made) {
        mail.notices->logQuietFailure(localized("Couldn't send the reply"), MailServiceError::messageNotFound(),
                               m_message.accountID(), QStringLiteral("send()"));
        m_isSending = false;
        emit changed();
        co_return;
    }
    Draft draft = *made;
    // The header's recipients and sender replace those makeDraft() worked out itself.
    if (addressing)
        draft = mail.drafting->applyReplyAddressing(draft, *addressing, all, id);
    draft = composed(draft, content, attachments);
    // The composer's own check: a reply nobody can receive stays in the
    // field with the reason, instead of failing after the undo delay.
    std::optional<QString> problem = Compose::sendProblem(draft, mail.directory->account(draft.accountID));
    Draft sendable;
    if (!problem) {
        try {
            sendable = Compose::sendable(draft);
        } catch (const std::exception &e) {
            problem = describeMailError(e);
        }
    }
    // Text and files are left as they are, so the user can correct the recipients and submit
    // again.
    if (problem) {
        m_failure = problem;
        m_isSending = false;
        emit changed();
        co_return;
    }
    // Taken only once the checks have passed, so a refused reply keeps its held copy. The sent
    // mail's savedAs comes from that copy alone; without one it is cleared, whatever the draft
    // brought along.
    const std::optional<store::HeldQuickReply> held = mail.heldReplies->take(id);
    if (held && held->saved)
        sendable.savedAs = held->saved->savedAs;
    else
        sendable.savedAs.reset();
    track(QStringLiteral("quick_reply_sent"), {{QStringLiteral("attachments"), int(attachments.size())}});
    // The restorer gets the content and files as they were before composing, without the quote, so
    // a reply given back fits the field again.
    mail.sendQueue->queue(sendable, false, std::nullopt,
                             mail.heldReplies->restorer(id, content.text, content.paragraphs, attachments, held));
    m_text.clear();
    m_restoring.reset();
    m_attachments.clear();
    m_inAddresses = false;
    // Back to the default addressing for this message; edits made for the sent reply don't carry
    // over.
    m_addressing = mail.drafting->replyAddressing(id, all);
    m_isSending = false;
    emit textReplaced();
    emit changed();
}

// ---- the AI draft ----

AIStreamer QuickReplyModel::streamer() const
{
    if (m_hooks.stream)
        return m_hooks.stream;
    // No model to ask: every AI tool ends in its own failure line.
    return [](const AIRequest &) { return AIStream::failing(AIError::notConfigured()); };
}

void QuickReplyModel::toggleAI()
{
    // The text stays, so words typed as a reply become the request, and the other way round.
    m_asksAI = !m_asksAI;
    m_failure.reset();
    emit changed();
    raiseFocus();
}

void QuickReplyModel::draft()
{
    // Kept apart from m_text, which is emptied to show the answer and gets the request back if the
    // draft fails.
    const QString request = trimmed(m_text);
    if (request.isEmpty() || m_drafting || m_isSending)
        return;
    track(QStringLiteral("ai_quick_reply"));
    m_failure.reset();
    m_text.clear();
    // Shared with the task, so the cancel flag outlives the model. While it is set, canSubmit()
    // refuses and isActive() holds the composer open.
    m_drafting = std::make_shared<DraftRun>();
    emit textReplaced();
    emit changed();
    startTask(draftTask(m_drafting, request));
}

QCoro::Task<void> QuickReplyModel::draftTask(std::shared_ptr<DraftRun> run, QString request)
{
    QPointer<QuickReplyModel> self(this);
    QCoro::Task<MailMessage> loading = Compose::withBody(m_mail.compose, m_message);
    const MailMessage message = co_await loading;
    if (!self || run->cancelled)
        co_return;
    QString instructions = m_hooks.instructions ? m_hooks.instructions() : QString();
    if (m_hooks.withSpokenLanguage)
        instructions = m_hooks.withSpokenLanguage(instructions, request);
    const AIRequest ask = QuickReplyDraft::request(message, request, instructions);
    // Logs only the length of the request, not its words.
    qCInfo(lcAI) << "quick reply: drafting" << request.size() << "characters of request";
    // Stored in the run and not in a local, so that cancel() can reach a stream being read.
    run->stream = streamer()(ask);
    QString answer;
    std::optional<QString> error;
    try {
        while (true) {
            QCoro::Task<std::optional<QString>> reading = run->stream->next();
            const std::optional<QString> piece = co_await reading;
            if (!self || run->cancelled)
                co_return;
            if (!piece)
                break;
            answer += *piece;
            // The whole answer so far is put through again with each piece, so the field always
            // shows it from the start.
            m_text = oneLine(answer);
            emit textReplaced();
            emit changed();
        }
    } catch (const std::exception &e) {
        error = reasonOf(e);
    }
    if (!self || run->cancelled)
        co_return;
    // Reset before the signals below, so listeners already see the draft as finished.
    m_drafting.reset();
    if (error) {
        qCWarning(lcAI) << "quick reply:" << *error;
        // A half-written answer is dropped for the request. AI mode stays on, so submitting again
        // retries it.
        m_text = request;
        m_failure = localized("Couldn't draft the reply: %@", {*error});
    } else {
        m_text = oneLine(answer);
        qCInfo(lcAI) << "quick reply:" << m_text.size() << "characters came back";
        if (m_text.isEmpty()) {
            m_failure = localized("The AI sent nothing back. Try again, or say it another way.");
            m_text = request;
        } else {
            // The field now holds a reply, so the next submit sends it.
            m_asksAI = false;
        }
    }
    emit textReplaced();
    emit changed();
    raiseFocus();
}

// ---- Fix Grammar ----

void QuickReplyModel::fixGrammar()
{
    if (!usesAI() || m_asksAI || m_fixesGrammar || trimmed(m_text).isEmpty())
        return;
    m_failure.reset();
    m_fixesGrammar = true;
    emit changed();
    // The text is passed as it stands, untrimmed, because the task later compares it with m_text
    // to see whether the user typed on.
    startTask(grammarTask(m_text));
}

QCoro::Task<void> QuickReplyModel::grammarTask(QString starting)
{
    QPointer<QuickReplyModel> self(this);
    AIStream stream = streamer()(grammarRequest(starting));
    QString answer;
    std::optional<QString> error;
    try {
        QCoro::Task<QString> collecting = stream.collect();
        answer = co_await collecting;
    } catch (const std::exception &e) {
        error = reasonOf(e);
    }
    if (!self)
        co_return;
    if (error) {
        qCWarning(lcAI) << "quick reply: grammar" << *error;
        m_fixesGrammar = false;
        m_failure = localized("Couldn't fix the grammar: %@", {*error});
        emit changed();
        raiseFocus();
        co_return;
    }
    const QString fixed = cleanedAIText(answer, starting);
    // A correction for text that has changed since is dropped: if "helo" was sent off and the
    // field now says "helo all", the newer words stay.
    if (m_text == starting && fixed != starting) {
        m_showsFixed = true;
        m_fixesGrammar = false;
        m_text = fixed;
        // A formatted reply takes the corrected words as plain text.
        m_restoring.reset();
        emit textReplaced();
        emit changed();
        // m_showsFixed stays on for this pause so the fix can be seen. The model may go in the
        // meantime, hence the check after it.
        QCoro::Task<void> pause = pauseFor(fixedPause, m_pauseClock);
        co_await pause;
        if (!self)
            co_return;
        m_showsFixed = false;
    } else {
        m_fixesGrammar = false;
    }
    emit changed();
    raiseFocus();
}

// ---- suggestions ----

void QuickReplyModel::pickSuggestion(const QString &suggestion)
{
    // Replaces what the field holds but doesn't send it. Leaving AI mode makes the next submit
    // send the suggestion instead of asking with it.
    m_text = suggestion;
    m_asksAI = false;
    emit textReplaced();
    emit changed();
    raiseFocus();
}

void QuickReplyModel::requestSuggestions()
{
    startTask(suggestTask());
}

QCoro::Task<void> QuickReplyModel::suggestTask()
{
    // What is needed from the model is gathered before the first wait; after it the task reads
    // only its own locals.
    const AIStreamer stream = streamer();
    const QString instructions = m_hooks.instructions ? m_hooks.instructions() : QString();
    // Held here: the model may go while the body loads.
    const std::shared_ptr<ReplySuggestions> held = m_hooks.replySuggestions;
    ReplySuggestions *suggestions = &replySuggestions();
    QCoro::Task<MailMessage> loadingBody = Compose::withBody(m_mail.compose, m_message);
    const MailMessage message = co_await loadingBody;
    QCoro::Task<QString> newText = Compose::newTextOf(message);
    const QString text = co_await newText;
    QCoro::Task<void> loading = suggestions->load(message, text, instructions, stream);
    co_await loading;
}

// ---- attaching ----

QCoro::Task<void> QuickReplyModel::attach(Pasted pasted)
{
    QPointer<QuickReplyModel> self(this);
    m_failure.reset();
    emit changed();
    if (pasted.isImage()) {
        // The names in use are handed over so the pasted image can be told apart from the files
        // already attached.
        QSet<QString> names;
        for (const OutgoingAttachment &a : m_attachments)
            names.insert(a.filename);
        m_attachments.append(Compose::pastedImage(pasted.png, QStringLiteral("image/png"), names));
    } else {
        const QList<QUrl> urls = pasted.files;
        // Captures the list by value and not the model, which may be destroyed while the files are
        // read.
        const auto readAll = [urls] {
            QList<ReadFile> out;
            for (const QUrl &url : urls)
                out.append(readFile(url));
            return out;
        };
        QFuture<QList<ReadFile>> reading = QtConcurrent::run(&waitingJobs(), readAll);
        const QList<ReadFile> read = co_await reading;
        if (!self)
            co_return;
        for (const ReadFile &file : read) {
            // A file that failed is left out and the rest are still attached. With several
            // failures the last one's reason is shown.
            if (file.problem) {
                m_failure = localized("Couldn't attach %@: %@", {file.name, *file.problem});
                continue;
            }
            OutgoingAttachment a;
            a.filename = file.name;
            a.mimeType = file.mimeType;
            a.data = file.data;
            m_attachments.append(a);
        }
    }
    // Checks all attachments together, and its message takes precedence over a read failure. The
    // files stay attached until the user removes some.
    if (const auto tooLarge = Compose::sizeProblem(m_attachments))
        m_failure = tooLarge;
    emit changed();
}

void QuickReplyModel::removeAttachment(const QUuid &id)
{
    m_attachments.removeIf([&](const OutgoingAttachment &a) { return a.id == id; });
    // Replaces whatever failure was showing, and clears it once the remaining files fit.
    m_failure = Compose::sizeProblem(m_attachments);
    emit changed();
}

void QuickReplyModel::track(const QString &event, const QVariantMap &properties)
{
    if (m_hooks.track)
        m_hooks.track(event, properties);
}

PreferencesStore *QuickReplyModel::preferences() const
{
    // Null both without a store and when the directory has no preferences, so callers need just
    // one check.
    const StorePreferences *prefs = m_mail ? m_mail.directory->preferences() : nullptr;
    return prefs ? prefs->whole() : nullptr;
}

} // namespace qb
