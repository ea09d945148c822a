#pragma once

// A store with two accounts for the assistant's tools, a scripted agent
// whose turns are lists of events, and helpers that run a tool call.

#include "app/mail/LibraryMail.h"
#include "StoreFixture.h"

#include "ai/assistant/QuillAISession.h"
#include "mail/model/MailLabels.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTimer>
#include <memory>

namespace qb::test {

// An agent that answers each turn with the next scripted events, one every
// `pauseMs`, and keeps every request it got.
class ScriptedAgent : public AgentClient {
public:
    QList<QList<AgentEvent>> turns;
    int pauseMs = 0;
    mutable QList<AgentRequest> requests;
    mutable int cancels = 0;

    AgentStream run(const AgentRequest &request) const override
    {
        requests.append(request);
        auto [stream, sink] = AgentStream::create();
        int *counter = &cancels;
        sink.onCancel([counter] { ++*counter; });
        const QList<AgentEvent> events = requests.size() <= turns.size() ? turns[requests.size() - 1]
                                                                          : QList<AgentEvent>{AgentEvent::finished({}, {})};
        int delay = 0;
        for (const AgentEvent &e : events) {
            delay += pauseMs;
            QTimer::singleShot(delay, [sink, e] { sink.yield(e); });
        }
        QTimer::singleShot(delay + pauseMs, [sink, ended = m_ended] {
            sink.finish();
            ++*ended;
        });
        return std::move(stream);
    }
    // How many runs have played their turn to its end (their last timer fired).
    int turnsEnded() const { return *m_ended; }

private:
    std::shared_ptr<int> m_ended = std::make_shared<int>(0);
};

inline AgentToolCall toolCall(const QString &id, const QString &name, const QJsonObject &arguments)
{
    return {id, name, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))};
}

class AssistantTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        toolbox = std::make_shared<QuillAIToolbox>(LibraryMail(store.get()).assistant, prefs.get());
    }

    // Stores a message of account `account` in `folder` and returns its id.
    QString add(const QString &account, const QString &folder, quint32 uid, double daysAgo,
                const std::function<void(MailMessageFields &)> &edit = {})
    {
        const MailMessage m = makeMessage(account + QLatin1Char('/') + folder, uid, account, daysAgo, [&](MailMessageFields &f) {
            f.subject = QStringLiteral("Message %1").arg(uid);
            f.from = MailAddress(QStringLiteral("Sender %1").arg(uid), QStringLiteral("s%1@example.org").arg(uid));
            f.messageID = QStringLiteral("<m%1.%2@example.org>").arg(account).arg(uid);
            f.isUnread = false;
            f.date = Date::now().addingSeconds(-daysAgo * 86400);
            f.isBodyLoaded = true;
            f.body = QStringLiteral("Body of message %1").arg(uid);
            if (edit)
                edit(f);
        });
        put({m});
        return m.id();
    }

    QuillAIOutcome call(const QString &name, const QJsonObject &arguments)
    {
        return runTask(toolbox->run(name, arguments));
    }

    std::shared_ptr<QuillAIToolbox> toolbox;
};

} // namespace qb::test
