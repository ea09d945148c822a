#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAccount.h"
#include "mail/model/OutgoingAttachment.h"
#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

template<typename T>
class LocalCollection;

// A message the user writes often, kept to start new messages from. Its
// attachment files lie in a folder of their own under the files root.
struct MailTemplate {
    QString id;
    QString name;
    QString subject;
    QString body;                          // plain text
    std::optional<QString> html;           // the formatted body
    std::optional<QStringList> recipients; // addresses as typed
    std::optional<QString> senderAddress;
    Date createdAt;
    Date updatedAt;

    static MailTemplate make(Date now = Date::now());

    // The name, else the subject, else the first non-blank line of the body
    // (spaces and tabs trimmed); "New Template".
    QString title() const;
    // The HTML when it holds more than white space.
    std::optional<QString> richHTML() const;
    // What goes at the start of a message being written: the HTML and an
    // empty line, else the body as HTML, else none.
    std::optional<QString> insertionHTML() const;
    // The account whose own address is the sender (letter case aside).
    std::optional<MailAccount> sendingAccount(const QList<MailAccount> &accounts) const;

    // Split at ",", ";" and line breaks, trimmed; none when nothing is left.
    static std::optional<QStringList> parseRecipients(const QString &text);
    // Stable, by title in the order the file manager uses (letter case
    // aside, numbers by value).
    static QList<MailTemplate> sortedByTitle(const QList<MailTemplate> &templates);
    // Sorted; with a query that is not blank, only the templates whose
    // name, subject or body holds it (letter case and diacritics aside).
    static QList<MailTemplate> filtered(const QList<MailTemplate> &templates, const QString &query);

    // ---- files ----
    // "<support folder>/Templates".
    static QString filesRoot();
    static QString folder(const QString &id, const QString &root);
    // The template's files (no hidden ones, no folders), by name.
    static QStringList files(const QString &id, const QString &root);
    // Copies the files in, each under a free name; throws Error on the
    // first failure (the files copied before it stay).
    static QStringList copyFiles(const QStringList &sources, const QString &id, const QString &root);
    // The Attach Files action: copies, touches the template, and warns when
    // the files pass 25,000,000 bytes; the text to show, or none.
    static std::optional<QString> addFiles(const QStringList &sources, const QString &id, const QString &root,
                                           LocalCollection<MailTemplate> &templates, Date now = Date::now());
    static void removeFile(const QString &path);
    static void removeFolder(const QString &id, const QString &root);
    // Removes the folders of templates that are gone; nothing at all when
    // no template is known.
    static void removeUnusedFiles(const QSet<QString> &ids, const QString &root);
    // The files as attachments; unreadable ones are left out.
    static QList<OutgoingAttachment> attachments(const QString &id, const QString &root);
    static constexpr qint64 filesLimit = 25'000'000;

    QJsonObject toJson() const;
    static MailTemplate fromJson(const QJsonObject &o);
    friend bool operator==(const MailTemplate &, const MailTemplate &) = default;
};

// A fresh new message filled from a template: its subject, its recipients
// when the draft has none, the attachments, and its body before the
// draft's own (the signature).
Draft applyingTemplate(Draft draft, const MailTemplate &t, const QList<OutgoingAttachment> &attachments);

// A name safe as one path component: "/" and ":" become "-", white space
// and dots trimmed, at most 200 UTF-8 bytes (the extension kept);
// "Attachment" when nothing is left.
namespace FileNames {
QString safe(const QString &name);
// The first free path for the name in the folder: "name.ext", "name 2.ext"...
QString uniquePath(const QString &folder, const QString &name);
} // namespace FileNames

} // namespace qb
