#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// The one HTML page through which a message or a whole conversation prints:
// a compact header per message, the bodies cleaned for paper, the page's own
// style sheet and a policy that keeps scripts, plug-ins, frames and remote
// loads out of the page. Pure; any thread.
namespace PrintLayout {

// What printing reads of a message; the caller fills it from the message.
struct Message {
    QString subject;
    QString from;       // the sender in its header form
    QStringList to;     // header forms
    QStringList cc;     // header forms (Bcc never prints)
    QDateTime date;
    QString body;       // the plain body
    std::optional<QString> html;
    bool isBodyLoaded = false;
};

extern const QString kSecurityMeta;
extern const QString kStyleSheet;

QString messagePage(const Message &message, bool blocksTrackers, bool withoutQuotes, const QLocale &locale = QLocale());
QString conversationPage(QList<Message> messages, bool blocksTrackers, const QLocale &locale = QLocale());
QString header(const Message &message, bool withSubject, const QLocale &locale = QLocale());
QString headerRow(const QString &label, const QString &value);
QString addressLine(const QStringList &headerForms);
// The style elements before the body tag.
QString headStyles(const QString &html);
// The date as the header shows it: complete date, short time.
QString printedDate(const QDateTime &date, const QLocale &locale);

} // namespace PrintLayout

} // namespace qb
