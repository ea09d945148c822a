#pragma once

#include "mail/model/MailAttachment.h"
#include "mail/model/RemoteBody.h"
#include "platform/base/Error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qb {

class MailMessage;
class MCPMail;
class RemoteIDStore;
class SecretStore;

// A failure of the attachment operations: the one sentence the agent gets.
class MCPAttachmentProblem : public Error {
public:
    explicit MCPAttachmentProblem(const QString &text) : Error(text) {}
    QString text() const { return userMessage(); }
};

// Reading, choosing, caching and saving the attachments of messages for
// outside agents. Copies live in the program's private temporary folder
// (0700, files 0600), never in a folder other users can plant files in.
class MCPAttachments {
public:
    // What a server fetch is; tests hand in their own.
    struct Fetcher {
        std::function<QCoro::Task<RemoteBody>(MailMessage)> body;
        std::function<QCoro::Task<QByteArray>(MailMessage, MailAttachment)> attachment;
        // What the fetches since the last call want the agent told (a
        // renewed sign-in the keyring didn't keep); none when not set.
        std::function<QStringList()> takeNotices;
    };

    struct Text { QString text; };
    struct Picture { QByteArray bytes; QString mimeType; };
    struct Video { QString text; std::optional<QByteArray> still; };
    struct Pages { QString text; QList<QByteArray> stills; };
    struct Unreadable { QString text; };
    using Reading = std::variant<Text, Picture, Video, Pages, Unreadable>;

    explicit MCPAttachments(const MCPMail &mail, Fetcher fetcher = {});

    // The OAuth clients a fetch signs in to Google and Microsoft with.
    struct SignInClients {
        QString google;
        QString microsoft;
        QString googleSecret;
    };
    // The default fetch: one session of the message's account with its
    // stored secret, over the same IMAP, Gmail and Graph back-ends the
    // application uses.
    static Fetcher serverFetcher(const MCPMail &mail, std::shared_ptr<SecretStore> secrets, SignInClients clients = {});
    // The application's remote-id store, opened read-only: the application
    // alone hands out numbers, so the two processes never clash.
    static std::shared_ptr<RemoteIDStore> remoteIDs();

    QCoro::Task<QList<MailAttachment>> attachments(MailMessage message) const;
    static MailAttachment choose(const QJsonValue &wanted, const QList<MailAttachment> &attachments);
    static QString listing(const QList<MailAttachment> &attachments);
    QCoro::Task<QByteArray> data(MailAttachment attachment, MailMessage message) const;
    QCoro::Task<QString> save(MailAttachment attachment, MailMessage message) const;
    // What the fetch wants the agent told, taken once.
    QStringList takeNotices() const { return m_fetcher.takeNotices ? m_fetcher.takeNotices() : QStringList(); }
    static QString downloadsFolder();
    static QString cacheFile(const MailAttachment &attachment, const MailMessage &message);

    // `executable` runs the PDF text helper; none makes PDFs unreadable.
    static QCoro::Task<Reading> read(QByteArray bytes, MailAttachment attachment, std::optional<QString> executable);
    static std::optional<Picture> picture(const QByteArray &bytes);
    static QString byteCount(qint64 bytes);
    // "1:02:03" or "2:03", or "of unknown length".
    static QString movieLength(const QByteArray &bytes);
    static QString movieLength(std::optional<double> seconds);
    // A JPEG frame from the middle of a video (its first frame when the
    // length is not known), upright, at most 1600 pixels on its longer side;
    // none when the movie cannot be decoded.
    static std::optional<QByteArray> videoStill(const QByteArray &bytes);
    // The text of a Word (.docx, .doc), OpenDocument (.odt), RTF or RTFD document; none otherwise.
    static std::optional<QString> documentText(const QByteArray &bytes, const QString &filename, bool rtfKind);

    // Waits for a fetch at most this long.
    std::chrono::milliseconds timeout{90000};

private:
    const MCPMail &m_mail;
    Fetcher m_fetcher;
};

} // namespace qb
