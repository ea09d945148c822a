#pragma once

#include "platform/imap/ImapSearchKey.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace qb::imap {

// A command being built: pieces of text and literals, with the spacing and
// quoting IMAP wants. The tag is added when it is sent.
class ImapCommand : public ImapSearchKey::Writer {
public:
    struct Piece {
        QByteArray bytes;
        bool literal = false;
    };

    explicit ImapCommand(QString name) : m_name(std::move(name)) {}

    // The name used in errors and the log ("UID FETCH").
    const QString &name() const { return m_name; }

    ImapCommand &raw(const QByteArray &text);     // as is, with a space before it
    void atom(const QByteArray &a) override { raw(a); }
    // A string argument: atom when safe, quoted when it can be, else a literal.
    void string(const QByteArray &s) override;
    ImapCommand &str(const QByteArray &s)
    {
        string(s);
        return *this;
    }
    ImapCommand &quoted(const QByteArray &s); // never an atom (passwords, names that must be strings)
    ImapCommand &literal(const QByteArray &data);

    const std::vector<Piece> &pieces() const { return m_pieces; }
    // The command as text for the log, with credentials and literals hidden.
    QString forLog() const;
    void setSecret(bool s) { m_secret = s; }

    // The connection's command limit when absent.
    std::optional<std::chrono::milliseconds> timeout;
    qint64 responseLimit = 1024 * 1024;
    // The size of the message whose parts the answer carries, when the caller
    // knows it: a literal far larger is refused as soon as it is announced,
    // as when the answer gives the size itself, rather than waited for.
    std::optional<quint64> messageSize;

private:
    void append(const QByteArray &text, bool spaceBefore);

    QString m_name;
    std::vector<Piece> m_pieces;
    bool m_secret = false;
};

} // namespace qb::imap
