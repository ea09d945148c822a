#pragma once

// A scripted server that keeps its folders, for moves a real server can't
// be made to leave half done on cue.

#include "ScriptedSupport.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <map>

namespace qb::test {

// A server that keeps its folders: SELECT, STATUS, FETCH and UID FETCH of
// flags, Message-IDs, what a listing asks and a plain text body, UID MOVE,
// UID COPY, UID STORE and the expunges act on them.
// A command named in `dropAfter` takes effect and then drops the connection
// before its tagged answer, as often as it says; then the command named in
// `thenDropBefore`, on the connection that follows, drops it once without
// taking effect.
class KeptFolders {
public:
    struct Message {
        QByteArray messageID;
        QSet<QByteArray> flags;
    };
    struct Folder {
        quint32 uidValidity = 7;
        quint32 uidNext = 1;
        std::map<quint32, Message> messages;
    };
    std::map<QByteArray, Folder> folders;
    std::map<QByteArray, int> dropAfter;
    QByteArray thenDropBefore;
    // A MOVE copies at once and takes the originals out of the source this
    // long after, as a server still at work on a connection that went away.
    int sourceLeavesAfterMs = 0;

    explicit KeptFolders(ImapScriptedServer &script)
    {
        script.handlers["SELECT"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            if (dropped("SELECT", s))
                return;
            const QByteArray name = mailbox(args);
            m_selected[&s] = name;
            const Folder &f = folders[name];
            s.send("* " + QByteArray::number(qsizetype(f.messages.size())) + " EXISTS\r\n* OK [UIDVALIDITY "
                   + QByteArray::number(f.uidValidity) + "] ok\r\n"
                   "* OK [UIDNEXT " + QByteArray::number(f.uidNext) + "] ok\r\n* FLAGS (\\Seen \\Deleted)\r\n"
                   "* OK [PERMANENTFLAGS (\\Seen \\Deleted \\*)] ok\r\n" + tag + " OK [READ-WRITE] selected\r\n");
        };
        script.handlers["STATUS"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            const QByteArray name = mailbox(args);
            const Folder &f = folders[name];
            const auto unseen = std::count_if(f.messages.cbegin(), f.messages.cend(),
                                              [](const auto &e) { return !e.second.flags.contains("\\Seen"); });
            s.send("* STATUS " + name + " (MESSAGES " + QByteArray::number(qsizetype(f.messages.size())) + " RECENT 0 UNSEEN "
                   + QByteArray::number(qsizetype(unseen)) + " UIDNEXT " + QByteArray::number(f.uidNext)
                   + " UIDVALIDITY " + QByteArray::number(f.uidValidity) + ")\r\n" + tag + " OK done\r\n");
        };
        script.handlers["UID FETCH"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            const auto set = imap::MessageIdentifierSet::parse(args.left(args.indexOf(' ')));
            s.send(records(s, args, [&](int, quint32 uid) { return set && set->contains(uid); }) + tag + " OK done\r\n");
        };
        script.handlers["FETCH"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            const auto set = imap::MessageIdentifierSet::parse(args.left(args.indexOf(' ')),
                                                               imap::MessageIdentifierSet::Kind::Sequence);
            s.send(records(s, args, [&](int seq, quint32) { return set && set->contains(quint32(seq)); }) + tag
                   + " OK done\r\n");
        };
        script.handlers["UID MOVE"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            if (dropped("UID MOVE", s))
                return;
            const QByteArray from = m_selected[&s];
            const QList<quint32> moved = copy(s, args);
            const auto leave = [this, from, moved] {
                for (quint32 uid : moved)
                    folders[from].messages.erase(uid);
            };
            if (sourceLeavesAfterMs > 0)
                QTimer::singleShot(sourceLeavesAfterMs, &m_context, leave);
            else
                leave();
            answer(s, "UID MOVE", tag);
        };
        script.handlers["UID COPY"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            if (dropped("UID COPY", s))
                return;
            copy(s, args);
            answer(s, "UID COPY", tag);
        };
        script.handlers["UID STORE"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            if (dropped("UID STORE", s))
                return;
            const auto set = imap::MessageIdentifierSet::parse(args.left(args.indexOf(' ')));
            const bool add = args.contains(" +FLAGS");
            const QByteArray list = args.mid(args.indexOf('(') + 1, args.lastIndexOf(')') - args.indexOf('(') - 1);
            for (auto &[uid, m] : folders[m_selected[&s]].messages)
                if (set && set->contains(uid))
                    for (const QByteArray &flag : list.split(' ')) {
                        if (add)
                            m.flags.insert(flag);
                        else
                            m.flags.remove(flag);
                    }
            answer(s, "UID STORE", tag);
        };
        script.handlers["UID EXPUNGE"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            if (dropped("UID EXPUNGE", s))
                return;
            const auto set = imap::MessageIdentifierSet::parse(args.trimmed());
            std::erase_if(folders[m_selected[&s]].messages, [&](const auto &entry) {
                return set && set->contains(entry.first) && entry.second.flags.contains("\\Deleted");
            });
            answer(s, "UID EXPUNGE", tag);
        };
        script.handlers["UID SEARCH"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            // UNSEEN, ALL and a UID range, as the session asks them.
            const QByteArray asked = args.toUpper();
            std::optional<imap::MessageIdentifierSet> range;
            if (const qsizetype at = asked.indexOf("UID "); at >= 0) {
                const QByteArray set = asked.mid(at + 4).trimmed();
                range = imap::MessageIdentifierSet::parse(set.left(set.indexOf(' ') < 0 ? set.size() : set.indexOf(' ')));
            }
            QByteArray out = "* SEARCH";
            for (const auto &[uid, m] : folders[m_selected[&s]].messages)
                if ((!range || range->contains(uid)) && (!asked.contains("UNSEEN") || !m.flags.contains("\\Seen")))
                    out += ' ' + QByteArray::number(uid);
            s.send(out + "\r\n" + tag + " OK done\r\n");
        };
        script.handlers["IDLE"] = [this](ScriptSession &s, const QByteArray &, const QByteArray &) {
            m_idlers.insert(&s);
            s.send("+ idling\r\n");
        };
        script.handlers["EXPUNGE"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
            if (dropped("EXPUNGE", s))
                return;
            std::erase_if(folders[m_selected[&s]].messages,
                          [&](const auto &entry) { return entry.second.flags.contains("\\Deleted"); });
            answer(s, "EXPUNGE", tag);
        };
    }

    // A command named here, once as many as it says went through, is
    // neither taken nor answered (`held` counts them): the client is killed
    // or gives up waiting.
    std::map<QByteArray, int> holdFrom;
    int held = 0;

    // Sends `line` to every connection idling now, as another client's change is told.
    int tellIdling(const QByteArray &line)
    {
        int told = 0;
        for (ScriptSession *s : std::as_const(m_idlers))
            if (s->idling && s->socket) {
                s->send(line);
                ++told;
            }
        return told;
    }

    // How many copies of the message the folder holds.
    int copies(const QByteArray &folder, const QByteArray &messageID)
    {
        int n = 0;
        for (const auto &[uid, m] : folders[folder].messages)
            n += m.messageID == messageID ? 1 : 0;
        return n;
    }

private:
    static QByteArray mailbox(const QByteArray &args)
    {
        QByteArray name = args.left(args.indexOf(' ') < 0 ? args.size() : args.indexOf(' '));
        if (name.startsWith('"'))
            name = name.mid(1, name.size() - 2);
        return name;
    }
    bool dropped(const QByteArray &verb, ScriptSession &s)
    {
        if (const auto hold = holdFrom.find(verb); hold != holdFrom.end()) {
            if (hold->second-- <= 0) {
                ++held;
                return true;
            }
        }
        if (int &left = m_dropBefore[verb]; left > 0) {
            --left;
            s.close();
            return true;
        }
        return false;
    }
    // The selected folder's messages that `wanted` (sequence number, UID)
    // takes, with what a listing asks (an envelope, the date, the size)
    // where the request names it, and the Message-ID header field.
    template<typename Wanted>
    QByteArray records(ScriptSession &s, const QByteArray &args, Wanted wanted)
    {
        const Folder &f = folders[m_selected[&s]];
        const QByteArray asked = args.toUpper();
        QByteArray out;
        int seq = 0;
        for (const auto &[uid, m] : f.messages) {
            ++seq;
            if (!wanted(seq, uid))
                continue;
            const QByteArray n = QByteArray::number(uid);
            out += "* " + QByteArray::number(seq) + " FETCH (UID " + n + " FLAGS (" + m.flags.values().join(' ') + ")";
            if (asked.contains("ENVELOPE"))
                out += " ENVELOPE (\"Tue, 15 Dec 2026 10:00:00 +0100\" \"subject " + m.messageID.mid(1, m.messageID.size() - 2)
                       + "\" ((\"Alice\" NIL \"alice\" \"example.org\")) NIL NIL ((NIL NIL \"bob\" \"example.net\")) NIL NIL NIL \""
                       + m.messageID + "\") INTERNALDATE \"15-Dec-2026 10:00:00 +0100\" RFC822.SIZE 100";
            if (asked.contains("HEADER.FIELDS (MESSAGE-ID)")) {
                const QByteArray header = "Message-ID: " + m.messageID + "\r\n\r\n";
                out += " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + QByteArray::number(header.size()) + "}\r\n" + header;
            }
            // One plain text part, its words naming the message.
            const QByteArray text = "Words of " + m.messageID + "\r\n";
            if (asked.contains("BODYSTRUCTURE"))
                out += " BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" "
                       + QByteArray::number(text.size()) + " 1 NIL NIL NIL NIL)";
            if (asked.contains("BODY.PEEK[1]") || asked.contains("BODY.PEEK[TEXT]"))
                out += QByteArray(asked.contains("BODY.PEEK[1]") ? " BODY[1]" : " BODY[TEXT]") + " {"
                       + QByteArray::number(text.size()) + "}\r\n" + text;
            out += ")\r\n";
        }
        return out;
    }
    void answer(ScriptSession &s, const QByteArray &verb, const QByteArray &tag)
    {
        if (int &left = dropAfter[verb]; left > 0) {
            --left;
            if (!thenDropBefore.isEmpty())
                m_dropBefore[thenDropBefore] = 1;
            s.close();
            return;
        }
        s.send(tag + " OK done\r\n");
    }
    QList<quint32> copy(ScriptSession &s, const QByteArray &args)
    {
        const qsizetype sp = args.indexOf(' ');
        const auto set = imap::MessageIdentifierSet::parse(args.left(sp));
        Folder &source = folders[m_selected[&s]];
        Folder &target = folders[mailbox(args.mid(sp + 1))];
        QList<quint32> copied;
        for (const auto &[uid, m] : source.messages)
            if (set && set->contains(uid)) {
                // Flags go along, \Deleted too, as on a real server.
                target.messages.emplace(target.uidNext++, m);
                copied.append(uid);
            }
        return copied;
    }
    std::map<ScriptSession *, QByteArray> m_selected;
    QSet<ScriptSession *> m_idlers;
    std::map<QByteArray, int> m_dropBefore;
    QObject m_context;   // what is left for later goes with the folders
};

} // namespace qb::test
