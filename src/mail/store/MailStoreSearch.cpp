// The listed form of a message a listing or a search found.

#include "mail/store/StoreHelpers.h"

#include "mail/model/MailMessage.h"
#include "mail/model/RemoteMessage.h"

#include <QVarLengthArray>
#include <algorithm>

namespace qb {

namespace {

// A message's id, its folder's and its UID, made straight into the kept
// text: no string of its own first (a walk makes ten thousand).
CompactText listedID(const MailFolder &folder, quint32 uid)
{
    const QString &folderID = folder.id();
    QVarLengthArray<char16_t, 128> text;
    // Room for the bar and the ten digits of the largest quint32, 4294967295. Folder IDs of up to
    // 117 characters fit the array's own 128 and need no heap.
    text.resize(folderID.size() + 11);
    char16_t *out = std::copy(folderID.utf16(), folderID.utf16() + folderID.size(), text.data());
    *out++ = u'|';
    char16_t digits[10];
    int n = 0;
    // Digits come out lowest first: 407 is stored as 7, 0, 4 and written backwards below. The test
    // stands at the end so that UID 0 still gives one digit.
    do {
        digits[n++] = char16_t(u'0' + uid % 10);
        uid /= 10;
    } while (uid);
    while (n)
        *out++ = digits[--n];
    // The view ends at the last character written, since a short UID leaves part of the buffer
    // unused.
    return CompactText(QStringView(text.data(), out - text.data()));
}

} // namespace

// Takes the texts and address lists out of r, so the caller must not rely on them afterwards. The
// overload below copies the same fields; a field added to one belongs in both.
MailMessage listedMessage(RemoteMessage &&r, const MailFolder &folder)
{
    MailMessageFields f(listedID(folder, r.uid), folder.accountID());
    f.folderID = folder.id();
    f.from = std::move(r.from);
    f.to = std::move(r.to);
    f.cc = std::move(r.cc);
    f.bcc = std::move(r.bcc);
    f.replyTo = std::move(r.replyTo);
    f.subject = std::move(r.subject);
    f.date = r.date;
    f.isUnread = r.isUnread;
    f.isFlagged = r.isFlagged;
    f.uid = r.uid;
    f.messageID = std::move(r.messageID);
    f.inReplyTo = std::move(r.inReplyTo);
    f.unsubscribe = std::move(r.unsubscribe);
    f.gmailLabels = std::move(r.gmailLabels);
    f.traits = r.traits;
    // Marked as read only when traits came with the message; otherwise the field keeps its
    // default.
    if (r.traits)
        f.listHeadersRead = true;
    return MailMessage(std::move(f));
}

// For callers that still need r after the call.
MailMessage listedMessage(const RemoteMessage &r, const MailFolder &folder)
{
    MailMessageFields f(listedID(folder, r.uid), folder.accountID());
    f.folderID = folder.id();
    f.from = r.from;
    f.to = r.to;
    f.cc = r.cc;
    f.bcc = r.bcc;
    f.replyTo = r.replyTo;
    f.subject = r.subject;
    f.date = r.date;
    f.isUnread = r.isUnread;
    f.isFlagged = r.isFlagged;
    f.uid = r.uid;
    f.messageID = r.messageID;
    f.inReplyTo = r.inReplyTo;
    f.unsubscribe = r.unsubscribe;
    f.gmailLabels = r.gmailLabels;
    f.traits = r.traits;
    if (r.traits)
        f.listHeadersRead = true;
    return MailMessage(std::move(f));
}

} // namespace qb
