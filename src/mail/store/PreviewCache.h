#pragma once

#include <QHash>
#include <QString>

namespace qb {

class MailMessage;

// The one-line preview of each list row: the server's snippet when it is
// plain text, else a preview made from the body, kept per message with the
// body's length in UTF-8 bytes so that a changed body is noticed.
class PreviewCache {
public:
    QString preview(const MailMessage &message);
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        qsizetype length = 0;
        QString text;
    };
    QHash<QString, Entry> m_entries;
};

} // namespace qb
