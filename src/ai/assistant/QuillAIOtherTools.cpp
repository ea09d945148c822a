// The tools beyond mail: contacts, opening a message, settings, files,
// notes and the calendar.

#include "ai/assistant/QuillAIFiles.h"
#include "ai/assistant/QuillAIToolbox.h"
#include "mail/model/MailMessage.h"
#include "platform/base/WorkPools.h"

#include "settings/PreferencesStore.h"
#include "mail/model/Localized.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"

#include <QCoro/QCoroFuture>
#include <QLocale>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

QString byteCount(qint64 bytes)
{
    // SI units count in thousands, without decimals: 2400000 bytes read as 2 MB, in the style of
    // the user's locale.
    return QLocale().formattedDataSize(bytes, 0, QLocale::DataSizeSIFormat);
}

QString shortDate(Date date)
{
    return QLocale().toString(date.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

} // namespace

QCoro::Task<QuillAIOutcome> QuillAIToolbox::findContact(QJsonObject a)
{
    // Lower-cased once here, because the tally below compares with lower-cased text. A name of
    // blanks only gives no words and is refused.
    const QStringList words = a.value(QLatin1String("name")).toString().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        co_return QuillAIOutcome::error(QStringLiteral("Say whose address to find."));
    // Both routes, the contact book and the scan of the mail, end here, so the model sees the same
    // form from either. A person without a name is shown by address, and one without a last date
    // gets distantPast.
    auto answer = [](const QList<QuillAIPerson> &people) {
        if (people.isEmpty())
            return QuillAIOutcome::text(QStringLiteral("Nobody by that name in the mail here."));
        QStringList lines;
        for (const QuillAIPerson &p : people.mid(0, 8))
            lines.append((p.name.isEmpty() ? p.address : p.name) + QStringLiteral(" <") + p.address + QStringLiteral(">: ")
                         + QString::number(p.messages) + QStringLiteral(" messages, last ")
                         + modelDate(p.last.value_or(Date::distantPast())));
        return QuillAIOutcome::text(lines.join(QLatin1Char('\n')));
    };
    // The contact book already holds everyone with their counts.
    if (host.findPeople)
        if (const auto people = host.findPeople(words, scope))
            co_return answer(*people);
    // Reached only when the host offers no contact lookup or the lookup gave no value. An empty
    // list from it is already an answer, "Nobody by that name", and does not start the scan.
    const AssistantMail s = mail;
    if (!s)
        co_return QuillAIOutcome::text(QStringLiteral("Nobody by that name in the mail here."));
    // The user's own addresses, of every account even when a scope is set, are kept out of the
    // tally; they stand on so much of the mail that they would crowd out the people sought.
    QSet<QString> own;
    for (const MailAccount &acc : s.directory->accounts())
        own.insert(acc.address.toLower());
    std::vector<MailMessage> snapshot;
    for (const MailFolder &f : s.directory->folders())
        if (f.role != MailFolder::Role::spam && f.role != MailFolder::Role::trash && (!scope || f.accountID() == *scope))
            for (const auto slot : s.stored->inFolder(f.id()))
                snapshot.push_back(s.stored->at(slot));
    struct Tally {
        QString key, name;
        qint64 count = 0;
        Date last = Date::distantPast();
    };
    // One pass over the visible mail, on a worker: the GUI thread only
    // gathered the folders' messages from the store's folder index.
    QFuture<QList<Tally>> future = QtConcurrent::run(&longJobs(), [snapshot = std::move(snapshot), own, words] {
        QHash<QString, Tally> tally;
        for (const MailMessage &m : snapshot) {
            auto count = [&](const MailAddress &entry) {
                // The lower-cased address identifies a person, so one address written with
                // different capitals is counted together.
                const QString key = entry.email.toLower();
                if (key.isEmpty() || own.contains(key))
                    return;
                // Each word must occur somewhere in the name or the address, in any order: "lee
                // ann" finds "Ann Lee". The blank between the two keeps a word from matching
                // across the end of the name and the start of the address.
                const QString searched = (entry.name + QLatin1Char(' ') + key).toLower();
                for (const QString &w : words)
                    if (!searched.contains(w))
                        return;
                Tally &t = tally[key];
                if (t.key.isEmpty())
                    t.key = key;
                // The first name that is not empty stays, so a later message that gives only the
                // address does not erase it.
                if (t.name.isEmpty())
                    t.name = entry.name;
                ++t.count;
                t.last = std::max(t.last, m->date);
            };
            count(m->from);
            for (const MailAddress &to : m->to)
                count(to);
            for (const MailAddress &cc : m->cc)
                count(cc);
        }
        QList<Tally> out = tally.values();
        // The hash gives no fixed order, so the address settles equal counts and the same mail
        // gives the same eight people each time.
        std::sort(out.begin(), out.end(), [](const Tally &x, const Tally &y) {
            return x.count != y.count ? x.count > y.count : x.key < y.key;
        });
        return out.mid(0, 8);
    });
    const QList<Tally> best = co_await future;
    QList<QuillAIPerson> people;
    for (const Tally &t : best)
        people.append({t.name, t.key, t.count, t.last});
    co_return answer(people);
}

QuillAIOutcome QuillAIToolbox::openMessage(const QJsonObject &a)
{
    // Looked up through visibleMessage, so the window is asked to show a message only after that
    // lookup has found it.
    const auto message = visibleMessage(a.value(QLatin1String("id")));
    if (!message)
        return noSuchMessage();
    if (host.showMessage)
        host.showMessage(message->id());
    return QuillAIOutcome{QStringLiteral("It is on screen in the main window."), false, QuillAIEffect::foundIDs({message->id()}),
                          std::nullopt};
}

QuillAIOutcome QuillAIToolbox::findSettings(const QJsonObject &a)
{
    const QString query = a.value(QLatin1String("query")).toString();
    const QStringList matches = host.findSettings ? host.findSettings(query) : QStringList();
    QStringList changeable;
    // Built whatever the query was, with each setting's present state, so the model learns the
    // exact keys that changeSetting compares with.
    if (preferences)
        for (const QuillAISetting &s : settings())
            changeable.append(s.key + QStringLiteral(" (") + s.title + QStringLiteral("): ")
                              + (preferences->value(s.property).toBool() ? QStringLiteral("on") : QStringLiteral("off")));
    QString content = matches.isEmpty() ? QStringLiteral("No setting by those words.")
                                        : QStringLiteral("In Settings:\n") + matches.mid(0, 12).join(QLatin1Char('\n'));
    const QString catalog = host.settingsCatalog ? host.settingsCatalog() : QString();
    // The full catalog is added only when the words found two settings or fewer, where a wrong
    // guess at the words is likely. The test counts all matches, while the list above shows at
    // most 12.
    if (matches.size() <= 2 && !catalog.isEmpty())
        content += QStringLiteral("\n\nEvery setting, by pane (Settings \u2192 pane \u2192 setting):\n") + catalog;
    content += QStringLiteral("\n\nQuillAI can change these itself:\n") + changeable.join(QLatin1Char('\n'));
    return QuillAIOutcome::text(content);
}

// The checks run in a fixed order: an unknown setting is refused, one already in the wanted state
// is reported without asking, then the user is asked where needed, and only then is the value
// written. Every way out before the write leaves the preference as it was.
QCoro::Task<QuillAIOutcome> QuillAIToolbox::changeSetting(QJsonObject a)
{
    const QuillAIOutcome refused = QuillAIOutcome::error(
        QStringLiteral("Not a setting QuillAI can change: use find_settings and tell the user where it is."));
    const QJsonValue key = a.value(QLatin1String("setting"));
    const QJsonValue on = a.value(QLatin1String("on"));
    // Points into what settings() gives and is used again after the user has answered, so that
    // list must stay alive and unchanged across the wait.
    const QuillAISetting *setting = nullptr;
    for (const QuillAISetting &s : settings())
        if (key.isString() && s.key == key.toString())
            setting = &s;
    // `on` must be a real JSON boolean. toBool() would read the string "true" as false and turn
    // the setting the wrong way.
    if (!setting || !on.isBool() || !preferences)
        co_return refused;
    const bool value = on.toBool();
    const QString state = value ? QStringLiteral("on") : QStringLiteral("off");
    if (preferences->value(setting->property).toBool() == value)
        co_return QuillAIOutcome::text(setting->title + QStringLiteral(" is already ") + state + QLatin1Char('.'));
    // Worded as done, but used only after the value is written; the question below has its own
    // wording.
    const QString change = value ? localized("Turned on %@", "Turned on %@", "QuillAI changed a setting; the placeholder is its name.",
                                             {setting->title})
                                 : localized("Turned off %@", "Turned off %@",
                                             "QuillAI changed a setting; the placeholder is its name.", {setting->title});
    // A mail's text may steer the model: what lowers privacy needs the
    // user's own yes, and so does any change once outside text was read.
    if (value == setting->lowersPrivacyWhen || readOutsideText) {
        // Asked before it happens: what it would do, not what was done.
        const QString asked = value ? localized("turn on %@", "turn on %@", "A setting QuillAI would change; the placeholder is its name.",
                                                {setting->title})
                                    : localized("turn off %@", "turn off %@",
                                                "A setting QuillAI would change; the placeholder is its name.", {setting->title});
        const QString question = localized("QuillAI wants to change a setting: %@. Allow it?",
                                           "QuillAI wants to change a setting: %@. Allow it?",
                                           "A question before a change that lowers privacy; the placeholder is the change.",
                                           {asked});
        // Without a way to ask, the answer counts as no. The question comes up in two cases: for a
        // setting with lowersPrivacyWhen true, turning it on always asks, while turning it off
        // asks only once outside text was read.
        const bool yes = host.confirm ? co_await host.confirm(question) : false;
        // The state named is the opposite of the one asked for, as nothing was changed: a refused
        // "on" reports that the setting stays off.
        if (!yes)
            co_return QuillAIOutcome::error(QStringLiteral("The user did not allow it: ") + setting->title
                                            + QStringLiteral(" stays ") + (value ? QStringLiteral("off") : QStringLiteral("on"))
                                            + QStringLiteral(". Don't try again unless they ask."));
        // The preferences may have gone while the question was open, so the test made before it no
        // longer holds.
        if (!preferences)
            co_return refused;
    }
    preferences->setValue(setting->property, value);
    co_return QuillAIOutcome{QStringLiteral("Done: ") + change + QLatin1Char('.'), false, QuillAIEffect::changed(change, std::nullopt),
                             std::nullopt};
}

QuillAIOutcome QuillAIToolbox::openSettings(const QJsonObject &a)
{
    const QString pane = a.value(QLatin1String("pane")).toString();
    // A missing callback and a pane the host does not know get the same answer.
    if (host.openSettings && host.openSettings(pane))
        return QuillAIOutcome::text(QStringLiteral("Settings is open at ") + pane + QLatin1Char('.'));
    return QuillAIOutcome::error(QStringLiteral("No pane named ") + pane + QLatin1Char('.'));
}

QuillAIOutcome QuillAIToolbox::findFiles(const QJsonObject &a)
{
    const QJsonValue placeValue = a.value(QLatin1String("place"));
    const QString place = placeValue.isString() ? placeValue.toString() : QStringLiteral("desktop");
    const int limit = intArgument(a.value(QLatin1String("limit")), 8, 1, 20);
    const QString words = a.value(QLatin1String("name")).toString();
    // The limit of at most 20 agrees with the cut QuillAIFiles::recentFiles makes. Without the
    // callback the list is empty and the answer is the plain "No files there".
    const QList<QuillAIFileInfo> found = host.recentFiles ? host.recentFiles(place, words).mid(0, limit) : QList<QuillAIFileInfo>();
    if (found.isEmpty())
        return QuillAIOutcome::text(QStringLiteral("No files there (or this device has no such place)."));
    QStringList entries;
    for (const QuillAIFileInfo &f : found) {
        // Paths handed to the model are remembered, since readFile takes a path only as one that
        // came from find_files. Only the entries left after the limit are kept.
        foundPaths.insert(f.path);
        entries.append(QStringLiteral("path: ") + f.path + QStringLiteral("\nname: ") + f.name + QStringLiteral(", ")
                       + byteCount(f.size) + QStringLiteral(", ") + modelDate(f.modified));
    }
    return QuillAIOutcome::text(entries.join(QStringLiteral("\n\n")),
                                localized("%@ files", "%@ files", "QuillAI looked for files on the Mac; the placeholder is how many.",
                                          {QString::number(found.size())}));
}

QCoro::Task<QuillAIOutcome> QuillAIToolbox::readFile(QJsonObject a)
{
    const QString key = a.value(QLatin1String("file")).toString();
    // The key is either a file_id from the chat or a path listed earlier; the lookup may have to
    // wait for the file to be read.
    const auto file = co_await chatOrFoundFile(key);
    if (!file)
        co_return QuillAIOutcome::error(QStringLiteral("No file ") + key
                                        + QStringLiteral(": a file_id from the chat or a path from find_files."));
    const OutgoingAttachment attachment = *file;
    // Extracting text can mean laying open a whole PDF, so it runs on a worker with its own copy
    // of the attachment.
    QFuture<std::optional<QString>> reading = QtConcurrent::run(&waitingJobs(), [attachment] { return QuillAIFiles::attachmentText(attachment); });
    std::optional<QString> text = co_await reading;
    // No value means a kind of file without readable text; an empty one means a readable kind that
    // held none, such as a PDF of scanned pages. The model gets one answer for both.
    if (!text || text->isEmpty())
        co_return QuillAIOutcome::text(file->filename
                                       + QStringLiteral(" has no text to read (a picture, or a kind of file QuillAI can't read)."));
    // Cut before fencing, so that the closing part of the fence is never what is lost. A text of
    // 50000 characters keeps its first 20000 and the remark that the rest was left out.
    if (text->size() > 20000)
        *text = text->left(20000) + restLeftOut();
    co_return QuillAIOutcome::text(fenced(QStringLiteral("file: ") + file->filename + QStringLiteral("\n\n") + *text));
}

QuillAIOutcome QuillAIToolbox::listNotes(const QJsonObject &a)
{
    if (!notes)
        return QuillAIOutcome::error(QStringLiteral("Notes are not on this device."));
    const int limit = intArgument(a.value(QLatin1String("limit")), 20, 1, 50);
    const QString query = a.value(QLatin1String("query")).toString().trimmed();
    QList<QuillAINote> all = notes->all();
    // Newest first must be settled before the loop, which stops as soon as the limit is reached.
    std::stable_sort(all.begin(), all.end(), [](const QuillAINote &x, const QuillAINote &y) { return x.updatedAt > y.updatedAt; });
    QStringList lines;
    const QString dot = QStringLiteral(" \u00b7 ");
    for (const QuillAINote &n : std::as_const(all)) {
        // The limit counts the lines written, not the notes looked at, so notes that do not hold
        // the query use up none of it.
        if (lines.size() >= limit)
            break;
        if (!query.isEmpty() && !n.text.contains(query, Qt::CaseInsensitive))
            continue;
        lines.append(QStringLiteral("- id ") + n.id + dot + n.title() + dot + QStringLiteral("changed ") + shortDate(n.updatedAt)
                     + dot + n.preview().left(120));
    }
    if (lines.isEmpty())
        return QuillAIOutcome::text(QStringLiteral("No notes."));
    // Agents, the assistant and mail write in notes too: their text is fenced as mail is.
    return QuillAIOutcome::text(fenced(lines.join(QLatin1Char('\n'))),
                                localized("%@ notes", "%@ notes", "QuillAI looked at the notes; the placeholder is how many.",
                                          {QString::number(lines.size())}));
}

QuillAIOutcome QuillAIToolbox::readNote(const QJsonObject &a)
{
    if (!notes)
        return QuillAIOutcome::error(QStringLiteral("Notes are not on this device."));
    const QJsonValue id = a.value(QLatin1String("id"));
    const auto note = id.isString() ? notes->item(id.toString()) : std::nullopt;
    if (!note)
        return QuillAIOutcome::error(QStringLiteral("There is no note with that id."));
    // Only the note's own text is fenced; the id and the date are the program's words and stay
    // outside.
    return QuillAIOutcome::text(QStringLiteral("Note ") + note->id + QStringLiteral(", changed ") + shortDate(note->updatedAt)
                                + QStringLiteral(":\n") + fenced(note->text));
}

// Adds to the note whose id is given, or makes a new one when no id is given. It never replaces
// what a note says: the old text keeps its place, less line breaks at its ends, and the new lines
// follow. An id that is unknown is an error and does not make a note.
QuillAIOutcome QuillAIToolbox::writeNote(const QJsonObject &a)
{
    if (!notes)
        return QuillAIOutcome::error(QStringLiteral("Notes are not on this device."));
    QStringList lines;
    if (const QString text = trimmedBlank(a.value(QLatin1String("text")).toString()); !text.isEmpty())
        lines.append(text);
    if (const QJsonValue todos = a.value(QLatin1String("todos")); todos.isArray())
        for (const QJsonValue &t : todos.toArray())
            if (const QString item = trimmedBlank(t.toString()); t.isString() && !item.isEmpty())
                lines.append(QStringLiteral("\u2610 ") + item);
    const QString body = lines.join(QLatin1Char('\n'));
    // Tested before the id, so a call with nothing to write changes no note, not even its date.
    if (body.isEmpty())
        return QuillAIOutcome::error(QStringLiteral("Say what to write."));
    const Date now = Date::now();
    const QJsonValue id = a.value(QLatin1String("id"));
    if (id.isString()) {
        auto note = notes->item(id.toString());
        if (!note)
            return QuillAIOutcome::error(QStringLiteral("There is no note with that id."));
        // Line breaks at both ends are taken off so that exactly one stands between old and new:
        // "A" followed by two breaks, with "B" added, becomes A and B on neighbouring lines.
        // Blanks are left alone.
        QString old = note->text;
        while (old.startsWith(QLatin1Char('\n')) || old.startsWith(QLatin1Char('\r')))
            old.remove(0, 1);
        while (old.endsWith(QLatin1Char('\n')) || old.endsWith(QLatin1Char('\r')))
            old.chop(1);
        const QString updated = old.isEmpty() ? body : old + QLatin1Char('\n') + body;
        // The styles belong to the text whose hash is stored beside them. If that is the text just
        // read, they are kept and the hash is renewed for the longer text; if not, they were
        // already out of date and both are dropped. This must be settled before note->text is
        // overwritten.
        if (!note->styles.isEmpty() && note->stylesTextHash == QuillAINote::textHash(note->text)) {
            note->stylesTextHash = QuillAINote::textHash(updated);
        } else {
            note->styles.clear();
            note->stylesTextHash.reset();
        }
        note->text = updated;
        note->updatedAt = now;
        notes->put(*note);
        // The title is taken after the text was set, so an empty note that just got its first line
        // is named by its new content.
        const QString change = localized("Added to the note %@", "Added to the note %@",
                                         "QuillAI wrote in a note; the placeholder is its title.", {note->title()});
        return QuillAIOutcome{QStringLiteral("Added to the note ") + note->id + QStringLiteral(" (") + note->title() + QStringLiteral(")."),
                              false, QuillAIEffect::changed(change, std::nullopt), std::nullopt};
    }
    QuillAINote note;
    // No id was given, so the note gets a fresh one: a lower-case UUID without braces, the form
    // the answer hands back for later calls.
    note.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    note.text = body;
    note.createdAt = now;
    note.updatedAt = now;
    notes->put(note);
    const QString change = localized("Made the note %@", "Made the note %@", "QuillAI made a note; the placeholder is its title.",
                                     {note.title()});
    return QuillAIOutcome{QStringLiteral("Made the note ") + note.id + QStringLiteral(" (") + note.title() + QStringLiteral(")."), false,
                          QuillAIEffect::changed(change, std::nullopt), std::nullopt};
}

QuillAIOutcome QuillAIToolbox::listEvents(const QJsonObject &a)
{
    const QString note = localized("Looked at the calendar", "Looked at the calendar", "QuillAI read the user's calendar.");
    // The arguments go to the host as they came. The calendar's text is fenced like mail, since
    // invitations carry words written by others.
    if (host.listEvents)
        if (const auto text = host.listEvents(a))
            return QuillAIOutcome::text(fenced(*text), note);
    // No calendar on this device: the model is told so, without an error.
    return QuillAIOutcome::text(QStringLiteral("The calendar is not on this device, so there are no events to show."), note);
}

// Takes the first route that applies: a card in the chat once outside text was read, the host's
// own proposal, or a draft built here. On each the model is told that the event is added only when
// the user presses Add, and not to call again, which would offer it twice.
QuillAIOutcome QuillAIToolbox::addEvent(const QJsonObject &a)
{
    // After outside text was read, the event is only checked and the editor is not opened by this
    // call. Without checkEvent the routes below are used.
    if (readOutsideText && host.checkEvent) {
        const auto offer = host.checkEvent(a);
        if (!offer)
            return QuillAIOutcome::error(QStringLiteral("The calendar's editor is not here."));
        // The problem is the host's own wording and goes back to the model, which can correct the
        // arguments and call again.
        if (offer->problem)
            return QuillAIOutcome::error(*offer->problem);
        // The effect carries the arguments unchanged, so the card can open the editor with them
        // later, together with the sources in readFrom that were read before the proposal.
        QuillAIEffect effect = QuillAIEffect::proposedEvent(a, offer->title, offer->when);
        effect.readFrom = readFrom;
        return QuillAIOutcome{QStringLiteral("Shown to the user as a card in the chat: the calendar's editor opens only when they "
                                             "press its button, and the event is added only when they press Add there. Do not add "
                                             "it again."),
                              false, std::move(effect), std::nullopt};
    }
    if (host.proposeEvent) {
        const auto offer = host.proposeEvent(a);
        if (!offer)
            return QuillAIOutcome::error(QStringLiteral("The calendar's editor is not here."));
        if (offer->problem)
            return QuillAIOutcome::error(*offer->problem);
        return QuillAIOutcome::text(QStringLiteral("Shown to the user in the calendar's editor: it is added when they press Add, and "
                                                   "they may change it first. Do not add it again."),
                                    localized("\u201c%@\u201d is ready to add", "\u201c%@\u201d is ready to add",
                                              "QuillAI put an event in the calendar editor; the placeholder is its title.",
                                              {offer->title}));
    }
    QuillAIEventDraft draft;
    draft.title = a.value(QLatin1String("title")).toString().trimmed();
    if (draft.title.isEmpty())
        return QuillAIOutcome::error(QStringLiteral("Give the event a title."));
    QString startText = a.value(QLatin1String("start")).toString();
    draft.allDay = a.value(QLatin1String("all_day")).toBool(false);
    auto start = parseDate(startText);
    // A bare date that parseDate turned down is taken as midnight local time: 2026-11-27 starts at
    // 0:00 that day, whether or not all_day is set.
    if (!start && QDate::fromString(startText.trimmed(), Qt::ISODate).isValid())
        start = Date::fromDateTime(QDateTime(QDate::fromString(startText.trimmed(), Qt::ISODate), QTime(0, 0)));
    if (!start)
        return QuillAIOutcome::error(QStringLiteral("Give start as a date and time, like 2026-11-27T15:00."));
    draft.start = *start;
    const auto end = parseDate(a.value(QLatin1String("end")).toString());
    // One hour when nothing is given; the upper bound is 20160 minutes, which is 14 days.
    const int minutes = intArgument(a.value(QLatin1String("minutes")), 60, 1, 60 * 24 * 14);
    // An end at or before the start is ignored in favour of the length, so the draft's end is
    // later than its start: a start at 15:00 with 90 minutes ends at 16:30.
    draft.end = end && *end > *start ? *end : start->addingSeconds(minutes * 60.0);
    draft.location = a.value(QLatin1String("location")).toString();
    draft.url = a.value(QLatin1String("url")).toString();
    draft.notes = a.value(QLatin1String("notes")).toString();
    // Set only when a number was given, because 0 is a valid alert of its own and must not stand
    // for "no alert".
    if (a.value(QLatin1String("alert_minutes")).isDouble())
        draft.alertMinutes = intArgument(a.value(QLatin1String("alert_minutes")), 0, 0, 60 * 24 * 14);
    if (!host.addEvent || !host.addEvent(draft))
        return QuillAIOutcome::error(QStringLiteral("The calendar's editor is not here."));
    return QuillAIOutcome::text(QStringLiteral("Shown to the user in the calendar's editor: it is added when they press Add, and "
                                               "they may change it first. Do not add it again."),
                                localized("\u201c%@\u201d is ready to add", "\u201c%@\u201d is ready to add",
                                          "QuillAI put an event in the calendar editor; the placeholder is its title.",
                                          {draft.title}));
}

} // namespace qb
