// update_messages: files, marks, labels and snoozes messages through the
// store's own actions, with their notices and undo steps; what would go to
// the Trash waits for the user's yes on a card.

#include "ai/assistant/QuillAIToolbox.h"

#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/model/MailLabels.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/UndoStack.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "mail/store/Snoozes.h"
#include "mail/store/MessageActions.h"

namespace qb {

namespace {

// Returned as an error outcome, so it is addressed to the model, which has to pass the news on to
// the user.
QString lockedText()
{
    return QStringLiteral("Quillbox is locked, so nothing was changed. Tell the user to unlock it first.");
}

} // namespace

// Resolves the ids to messages the assistant may see, then runs the one branch that fits the
// action. Branches that change something leave their wording in sentence (and extra) and fall
// through to the shared ending, which adds the undo name and builds the answer. Refusals return
// early with an error, and delete returns early with a proposal instead of a change.
QCoro::Task<QuillAIOutcome> QuillAIToolbox::updateMessages(QJsonObject a)
{
    // A copy held in the coroutine's frame, so the whole call works on the mail it started with.
    // It is tested again after the awaits, before its members are used once more.
    const AssistantMail s = mail;
    QStringList given;
    // Anything but an array counts as no ids, and entries that aren't strings are dropped here, so
    // they never show up in the "not found" count.
    if (const QJsonValue ids = a.value(QLatin1String("ids")); ids.isArray())
        for (const QJsonValue &v : ids.toArray())
            if (v.isString())
                given.append(v.toString());
    QList<MailMessage> targets;
    QStringList targetIDs;
    // targets and targetIDs grow together and stay parallel. An id that names no visible message
    // is skipped, and a repeated id is kept in both lists. With five ids of which two can't be
    // seen, n becomes 3 and the answer reports 2 as not found.
    for (const QString &id : std::as_const(given))
        if (const auto m = visibleMessage(QJsonValue(id))) {
            targets.append(*m);
            targetIDs.append(m->id());
        }
    if (!s || targets.isEmpty())
        co_return noSuchMessage();
    const qsizetype n = targets.size();
    const QString count = QString::number(n);
    // A missing or non-string action becomes an empty string, matches no branch and ends at the
    // unknown action error.
    const QString action = a.value(QLatin1String("action")).toString();
    // As the app's own menus: while the app is locked nothing is done with mail.
    const MessageActions &actions = *s.actions;
    if (actions.isLocked())
        co_return QuillAIOutcome::error(lockedText());
    QString sentence;
    QString extra;
    const char *done = "QuillAI did it.";
    // The table's keys are the plural sentences; one message takes the singular.
    auto counted = [](qsizetype how, const char *many, const char *one, const char *comment, const QStringList &values) {
        // The chosen English sentence serves as both key and fallback. The values fill the
        // placeholders in order, so callers must list them as the sentence has them.
        return how == 1 ? localized(one, one, comment, values) : localized(many, many, comment, values);
    };
    if (action == QLatin1String("archive")) {
        // As the app's own Archive button: disabled is refused, not reported as done.
        if (!actions.state(MessageAction::archive, targetIDs).enabled)
            co_return QuillAIOutcome::error(QStringLiteral(
                "Those messages can't be archived: they are in the Archive already, or their account has no Archive folder."));
        co_await actions.perform(MessageAction::archive, targetIDs);
        sentence = counted(n, "Archived %@ messages", "Archived %@ message", "QuillAI did it; the placeholder is how many.", {count});
    } else if (action == QLatin1String("delete")) {
        // Words inside a mail can steer the model: what goes to the Trash
        // waits for the user's yes on a card that lists it, as a send does.
        // The card lists each message once.
        QStringList listed;
        QSet<QString> seen;
        // Keeps the first occurrence of each id in the order given: A, B, A is listed as A, B, so
        // distinct is 2 while n is 3.
        for (const QString &id : std::as_const(targetIDs))
            if (!seen.contains(id)) {
                seen.insert(id);
                listed.append(id);
            }
        const qsizetype distinct = listed.size();
        // This past-tense text goes into the effect only. What the model reads is content, which
        // says that nothing has moved.
        const QString description = counted(distinct, "Moved %@ messages to the Trash", "Moved %@ message to the Trash",
                                            done, {QString::number(distinct)});
        QString content = QStringLiteral("Not done yet: a card in the chat lists the ") + QString::number(distinct)
                          + (distinct == 1 ? QStringLiteral(" message") : QStringLiteral(" messages"))
                          + QStringLiteral(" and asks the user to move them to the Trash. Nothing has moved; don't say "
                                           "it's done. You will be told what the user chose.");
        // Compared with n, not distinct, so that a repeated id isn't reported as missing: for A,
        // B, A, X the card lists 2 messages and 1 id is not found.
        if (n < given.size())
            content += QLatin1Char(' ') + QString::number(given.size() - n)
                       + QStringLiteral(" of the ids were not found and left alone.");
        co_return QuillAIOutcome{content, false, QuillAIEffect::trashing(listed, description), std::nullopt};
    } else if (action == QLatin1String("move")) {
        const QJsonValue id = a.value(QLatin1String("folder_id"));
        const auto folder = id.isString() ? s.directory->folder(id.toString()) : std::nullopt;
        // Trash gets the same refusal as an unknown folder, otherwise a move could put mail there
        // without the card that delete waits on. Spam is refused along with it.
        if (!folder || folder->role == MailFolder::Role::spam || folder->role == MailFolder::Role::trash)
            co_return QuillAIOutcome::error(QStringLiteral("No folder with that folder_id: use list_folders."));
        co_await s.moves->move(targetIDs, folder->id(), true, std::nullopt, true, false);
        sentence = counted(n, "Moved %@ messages to %@", "Moved %@ message to %@",
                           "QuillAI did it; the second placeholder is a folder.", {count, folderTitle(*folder)});
    } else if (action == QLatin1String("mark_read") || action == QLatin1String("mark_unread")) {
        const bool unread = action == QLatin1String("mark_unread");
        // The mark is "read", so the flag is inverted: mark_unread passes false, which takes the
        // mark away.
        co_await actions.mark(MessageMark::read, !unread, targetIDs);
        sentence = unread ? counted(n, "Marked %@ messages as unread", "Marked %@ message as unread", done, {count})
                          : counted(n, "Marked %@ messages as read", "Marked %@ message as read", done, {count});
    } else if (action == QLatin1String("star") || action == QLatin1String("unstar")) {
        const bool star = action == QLatin1String("star");
        co_await actions.mark(MessageMark::star, star, targetIDs);
        sentence = star ? counted(n, "Starred %@ messages", "Starred %@ message", done, {count})
                        : counted(n, "Took the star off %@ messages", "Took the star off %@ message", done, {count});
    } else if (action == QLatin1String("label") || action == QLatin1String("unlabel")) {
        const QString name = a.value(QLatin1String("label")).toString().trimmed();
        if (name.isEmpty())
            co_return QuillAIOutcome::error(QStringLiteral("Say which label."));
        std::optional<MailLabel> label;
        // Case is ignored, so asking for "work" reuses an existing "Work" instead of adding a
        // second label. The first match wins.
        for (const MailLabel &l : s.labels->labels())
            if (l.name.compare(name, Qt::CaseInsensitive) == 0) {
                label = l;
                break;
            }
        const bool on = action == QLatin1String("label");
        if (!label && !on)
            co_return QuillAIOutcome::error(QStringLiteral("There is no label \u201c") + name + QStringLiteral("\u201d."));
        // Only labelling gets here without a match, since unlabel has already returned its error;
        // the label is then created.
        if (!label)
            label = s.labels->addLabel(name, MailLabel::Tint::blue);
        s.marks->addLabel(label->id, targetIDs, on, true);
        // The order of the values differs between the two: count then label when adding, label
        // then count when taking off.
        sentence = on ? counted(n, "Labelled %@ messages %@", "Labelled %@ message %@",
                                "QuillAI did it; the second placeholder is a label.", {count, label->name})
                      : counted(n, "Took the label %@ off %@ messages", "Took the label %@ off %@ message", done,
                                {label->name, count});
    } else if (action == QLatin1String("snooze")) {
        const auto until = parseDate(a.value(QLatin1String("until")).toString());
        const Date now = Date::now();
        if (!until || *until <= now)
            co_return QuillAIOutcome::error(
                QStringLiteral("Give until as a future date and time, ISO 8601 with the time zone."));
        // The store leaves out what it can't find again on the server; the
        // model and the user are told which messages stayed.
        QStringList refused;
        // First pass: messages lacking a server uid or a Message-ID are counted as refused before
        // the store is asked.
        for (const MailMessage &m : std::as_const(targets))
            if (!m->uid || !m->messageID || m->messageID->isEmpty())
                refused.append(m.id());
        co_await actions.snooze(targetIDs, *until);
        // Needed before the records are read below; the shared check after the branches would come
        // too late.
        if (!s)
            co_return noSuchMessage();
        QSet<QString> snoozed;
        for (const Snooze &z : s.snoozing->records())
            snoozed.insert(z.id());
        // Second pass: a message without a snooze record after the call was not snoozed. Record
        // ids join account and Message-ID, so message "m1" in account "work" is looked up as
        // "work|m1". Skipping those already refused avoids listing them twice.
        for (const MailMessage &m : std::as_const(targets))
            if (!refused.contains(m.id()) && m->messageID && !snoozed.contains(m.accountID() + QLatin1Char('|') + *m->messageID))
                refused.append(m.id());
        const qsizetype went = n - refused.size();
        // Without this the answer would be "Done" with a count of zero.
        if (went <= 0)
            co_return QuillAIOutcome::error(
                QStringLiteral("None of the messages could be snoozed (they are not on the mail server yet, lack a "
                               "Message-ID, or the server refused): nothing changed. Tell the user."));
        sentence = counted(went, "Snoozed %@ messages until %@", "Snoozed %@ message until %@",
                           "QuillAI did it; the second placeholder is when.",
                             {QString::number(went), LaterDates::title(*until, now, LaterCalendar{})});
        if (!refused.isEmpty())
            extra = QStringLiteral(" ") + QString::number(refused.size())
                    + QStringLiteral(" could not be snoozed and stay where they were: ") + refused.join(QStringLiteral(", "))
                    + QStringLiteral(". Tell the user.");
    } else {
        co_return QuillAIOutcome::error(QStringLiteral("Unknown action."));
    }
    if (!s)
        co_return noSuchMessage();
    std::optional<QString> undo;
    // Read after the action has run, since it is the name the undo stack offers at that moment.
    // With nothing to undo, the effect carries no name.
    if (s.undo->canUndo())
        undo = s.undo->undoActionName();
    // For three archived messages out of five ids, in English: "Done: Archived 3 messages. 2 of
    // the ids were not found and left alone." The closing sentence about undo follows.
    QString content = QStringLiteral("Done: ") + sentence + QLatin1Char('.') + extra;
    if (n < given.size())
        content += QLatin1Char(' ') + QString::number(given.size() - n) + QStringLiteral(" of the ids were not found and left alone.");
    content += QStringLiteral(" The user can undo it.");
    co_return QuillAIOutcome{content, false, QuillAIEffect::changed(sentence, undo), std::nullopt};
}

} // namespace qb
