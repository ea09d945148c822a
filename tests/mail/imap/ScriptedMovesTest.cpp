// Moves whose answer never came: a scripted server that keeps its folders
// takes the COPY or MOVE (or the removal after a COPY) and drops the
// connection before the tagged OK. What it holds afterwards has every
// message once, in the target.

#include "ScriptedSupport.h"

#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

using ScriptedMoves = ScriptedSessionTest;

// A server that keeps its folders: SELECT, STATUS, UID FETCH of flags and
// Message-IDs, UID MOVE, UID COPY, UID STORE and the expunges act on them.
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
            s.send("* " + QByteArray::number(qsizetype(f.messages.size())) + " EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n"
                   "* OK [UIDNEXT " + QByteArray::number(f.uidNext) + "] ok\r\n* FLAGS (\\Seen \\Deleted)\r\n"
                   "* OK [PERMANENTFLAGS (\\Seen \\Deleted \\*)] ok\r\n" + tag + " OK [READ-WRITE] selected\r\n");
        };
        script.handlers["STATUS"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            const QByteArray name = mailbox(args);
            const Folder &f = folders[name];
            s.send("* STATUS " + name + " (MESSAGES " + QByteArray::number(qsizetype(f.messages.size())) + " UIDNEXT "
                   + QByteArray::number(f.uidNext) + ")\r\n" + tag + " OK done\r\n");
        };
        script.handlers["UID FETCH"] = [this](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
            const auto set = imap::MessageIdentifierSet::parse(args.left(args.indexOf(' ')));
            const Folder &f = folders[m_selected[&s]];
            QByteArray out;
            int seq = 0;
            for (const auto &[uid, m] : f.messages) {
                ++seq;
                if (!set || !set->contains(uid))
                    continue;
                const QByteArray n = QByteArray::number(uid);
                out += "* " + QByteArray::number(seq) + " FETCH (UID " + n + " FLAGS (" + m.flags.values().join(' ') + ")";
                if (args.contains("HEADER.FIELDS")) {
                    const QByteArray header = "Message-ID: " + m.messageID + "\r\n\r\n";
                    out += " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + QByteArray::number(header.size()) + "}\r\n" + header;
                }
                out += ")\r\n";
            }
            s.send(out + tag + " OK done\r\n");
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
        if (int &left = m_dropBefore[verb]; left > 0) {
            --left;
            s.close();
            return true;
        }
        return false;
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
                Message c = m;
                c.flags.remove("\\Deleted");
                target.messages.emplace(target.uidNext++, c);
                copied.append(uid);
            }
        return copied;
    }
    std::map<ScriptSession *, QByteArray> m_selected;
    std::map<QByteArray, int> m_dropBefore;
    QObject m_context;   // what is left for later goes with the folders
};

TEST_F(ScriptedMoves, AMoveWhoseAnswerNeverCameLeavesEveryMessageOnceInTheTarget)
{
    const QByteArray withMove = script.capabilities;
    const QByteArray copyOnly = "IMAP4rev1 LITERAL+ IDLE UIDPLUS ID ENABLE";
    const struct {
        const char *name;
        QByteArray capabilities;
        std::map<QByteArray, int> dropAfter;
        // The connection went away once more as the move ran again: the
        // caller is told, and sends the move again (a kept write).
        QByteArray thenDropBefore;
        int sourceLeavesAfterMs = 0;
    } rows[] = {
        {"MOVE taken", withMove, {{"UID MOVE", 1}}, {}},
        {"MOVE taken, the originals leaving later", withMove, {{"UID MOVE", 1}}, {}, 150},
        {"MOVE taken, sent again by the caller", withMove, {{"UID MOVE", 1}}, "SELECT"},
        {"COPY taken", copyOnly, {{"UID COPY", 1}}, {}},
        {"COPY answered, the removal taken", copyOnly, {{"UID STORE", 1}}, {}},
        {"COPY answered, the removal taken, sent again by the caller", copyOnly, {{"UID STORE", 1}}, "SELECT"},
        {"COPY taken, sent again by the caller", copyOnly, {{"UID COPY", 1}}, "SELECT"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        script.capabilities = row.capabilities;
        script.handlers.clear();
        script.received.clear();
        KeptFolders server(script);
        for (quint32 uid = 1; uid <= 3; ++uid)
            server.folders["INBOX"].messages[uid] = {"<m" + QByteArray::number(uid) + "@example.org>", {}};
        server.folders["INBOX"].uidNext = 4;
        for (quint32 uid = 1; uid <= 5; ++uid)
            server.folders["Archive"].messages[uid] = {"<a" + QByteArray::number(uid) + "@example.org>", {}};
        server.folders["Archive"].uidNext = 6;
        auto session = open();
        server.sourceLeavesAfterMs = row.sourceLeavesAfterMs;
        server.dropAfter = row.dropAfter;
        server.thenDropBefore = row.thenDropBefore;
        const auto moving = [&] { return session->move({1, 2, 3}, QStringLiteral("INBOX"), QStringLiteral("Archive")); };
        if (!row.thenDropBefore.isEmpty()) {
            EXPECT_ANY_THROW(runTask(moving()));
        }
        runTask(moving());
        if (row.sourceLeavesAfterMs > 0) {
            ASSERT_TRUE(waitUntil([&] { return server.folders["INBOX"].messages.empty(); }));
        }
        for (quint32 uid = 1; uid <= 3; ++uid) {
            const QByteArray id = "<m" + QByteArray::number(uid) + "@example.org>";
            EXPECT_EQ(server.copies("Archive", id), 1) << id.constData();
            EXPECT_EQ(server.copies("INBOX", id), 0) << id.constData();
        }
        EXPECT_EQ(server.folders["Archive"].messages.size(), 8u);
        runTask(session->close());

    }
}

} // namespace
