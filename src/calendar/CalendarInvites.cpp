/*
 * Fetches the invitation of a message, parses it and keeps one state per message ID for others to
 * show. load stores a loading state first and replaces it with ready, unreadable or failed, each
 * announced through changed. The file is read and parsed on worker pools, and after each wait the
 * coroutine checks that its object still exists before it touches it.
 */
#include "calendar/CalendarInvites.h"

#include "mail/model/InvitationPart.h"
#include "mail/model/Localized.h"
#include "mail/store/AttachmentLoads.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

std::optional<CalendarInvites::State> CalendarInvites::state(const QString &messageID) const
{
    const auto it = m_states.constFind(messageID);
    if (it == m_states.constEnd())
        return std::nullopt;
    return *it;
}

void CalendarInvites::put(const QString &messageID, const State &state)
{
    // The state is stored before the signal, so a listener that asks for it at once gets the new
    // one.
    m_states.insert(messageID, state);
    emit changed(messageID);
}

QCoro::Task<void> CalendarInvites::load(MailMessage message, AttachmentLoads *attachments, bool retry)
{
    const QString id = message.id();
    // Any known state ends the call, so one still loading isn't fetched twice. Only a failed one
    // can be tried again, and only when retry is set.
    if (const auto it = m_states.constFind(id); it != m_states.constEnd() && !(retry && it->kind == State::Kind::failed))
        co_return;
    const auto part = invitationPart(message);
    if (!part)
        co_return;
    // The object may be destroyed during a wait, and this pointer then turns null. That is why the
    // code after the waits goes through self.
    QPointer<CalendarInvites> self(this);
    put(id, State{State::Kind::loading, std::nullopt, {}});
    struct Read {
        QByteArray bytes;
        bool tooLarge = false;
        QString error;
    };
    Read read;
    try {
        if (!attachments)
            throw Error(localized("The invitation couldn't be downloaded."));
        QCoro::Task<QString> fetching = attachments->asFile(*part, id);
        const QString path = co_await std::move(fetching);
        // The job works on a copy of the path and hands back errors as values, so it needs nothing
        // from this object.
        QFuture<Read> reading = QtConcurrent::run(&waitingJobs(), [path] {
            Read r;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                r.error = f.errorString();
                return r;
            }
            // Checked before reading, so a huge file never gets into memory.
            if (f.size() > ICalendar::maxBytes) {
                r.tooLarge = true;
                return r;
            }
            r.bytes = f.readAll();
            return r;
        });
        read = co_await std::move(reading);
        // Thrown so that a file that can't be read ends in the same failed state as a download
        // that broke off.
        if (!read.error.isEmpty())
            throw Error(localized("The invitation couldn't be read."), read.error);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qCWarning(lcMail).noquote() << "calendar: couldn't download the invitation:" << userMessageOf(e);
        self->put(id, State{State::Kind::failed, std::nullopt, userMessageOf(e)});
        co_return;
    }
    if (!self)
        co_return;
    // Too large is unreadable and not failed, because another attempt would find the same file;
    // retry therefore skips it.
    if (read.tooLarge) {
        qCWarning(lcMail).noquote() << "calendar:" << part->mimeType << "is too large to read";
        self->put(id, State{State::Kind::unreadable, std::nullopt, localized("This invitation is too large to read.")});
        co_return;
    }
    const QByteArray bytes = read.bytes;
    QFuture<std::optional<CalendarInvite>> parsing = QtConcurrent::run(&longJobs(), [bytes] { return ICalendar::parse(bytes); });
    const auto invite = co_await std::move(parsing);
    if (!self)
        co_return;
    if (invite && invite->primaryEvent()) {
        // The bytes are kept beside the parsed invite, so the original object stays at hand
        // without a second download.
        self->put(id, State{State::Kind::ready, invite, {}, bytes});
    } else {
        qCWarning(lcMail).noquote() << QStringLiteral("calendar: %1 of %2 bytes has no event").arg(part->mimeType).arg(bytes.size());
        self->put(id, State{State::Kind::unreadable, std::nullopt, localized("This invitation holds no event Quillbox can read.")});
    }
}

} // namespace qb
