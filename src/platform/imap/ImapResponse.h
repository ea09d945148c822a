#pragma once

#include "platform/imap/ImapValues.h"

#include <QByteArray>
#include <QByteArrayList>

namespace qb::imap {

// One server response, read by ImapParser.
struct ImapResponse {
    enum class Kind { Untagged, Tagged, Continuation };
    enum class Status { None, Ok, No, Bad, PreAuth, Bye };
    enum class Data {
        None, // a status response (OK/NO/BAD/PREAUTH/BYE) or continuation
        Capability,
        Enabled,
        Exists,
        Recent,
        Expunge,
        Fetch,
        Flags,
        List,
        StatusData,
        Search,
        ESearch,
        Vanished,
        Id,
        Namespace,
        Other,
    };

    Kind kind = Kind::Untagged;
    QByteArray tag;
    Status status = Status::None;
    QByteArray code;     // response code name, upper-case ("COPYUID")
    QByteArray codeArgs; // the code's arguments as sent
    QString text;        // human-readable text (or a continuation's text)

    Data data = Data::None;
    QByteArray dataName; // for Other: the keyword
    quint32 number = 0;  // EXISTS, RECENT, EXPUNGE, FETCH
    ImapMessageInfo fetch;
    ImapFlags flags;
    ImapMailbox mailbox;
    ImapStatus statusData;
    QList<quint32> search;
    std::optional<quint64> searchModSeq;
    ImapSearchResult esearch;
    QByteArray esearchTag;
    bool esearchUid = false;
    MessageIdentifierSet vanished{MessageIdentifierSet::Kind::Uid};
    bool vanishedEarlier = false;
    QByteArrayList capabilities; // upper-case
    QList<std::pair<QString, QString>> id;
    ImapNamespaces namespaces;

    bool isStatus() const { return status != Status::None; }
};

} // namespace qb::imap
