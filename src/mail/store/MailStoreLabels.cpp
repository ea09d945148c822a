// Local labels on messages: putting them on and off, with undo, and the
// reminder label; their keywords on the servers are KeywordLabels'.

#include "mail/store/MailStore.h"

#include "mail/model/Localized.h"
#include "platform/base/Logging.h"

namespace qb {

void MailStore::addLabel(const QString &labelID, const QStringList &ids, bool on, bool registersUndo)
{
    bumpUrgentTick();
    const std::optional<MailLabel> label = m_labels->label(labelID);
    if (!label)
        return;
    QList<MailMessage> changing;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const MailMessage *m = m_messages.find(id);
        if (!m || seen.contains(id) || m_labels->hasLabel(*m, labelID) == on)
            continue;
        seen.insert(id);
        changing.append(*m);
    }
    if (changing.isEmpty())
        return;
    QStringList changingIDs;
    QSet<QString> keys;
    for (const MailMessage &m : changing) {
        changingIDs.append(m.id());
        keys.insert(messageKey(m));
    }
    if (registersUndo) {
        const QString name = on ? localized("Label", "Label", "The action: puts a label on the message.")
                                : localized("Remove Label");
        QPointer<MailStore> self(this);
        m_writes.registerAlternatingUndo(name, [self, labelID, changingIDs](bool value) {
            if (self)
                self->addLabel(labelID, changingIDs, value, false);
        }, !on);
    }
    advanceAfterMove(seen, [&] { m_labels->setLabel(labelID, changing, on); });

    const std::optional<QString> keyword = m_labels->keyword(labelID);
    if (keyword)
        m_keywords.writeLabel(on ? QStringList{*keyword} : QStringList(), on ? QStringList() : QStringList{*keyword},
                              keys);

    const qsizetype n = changing.size();
    Notice notice;
    if (on)
        notice.text = n == 1 ? localized("Labeled %@", {label->name})
                             : localized("%lld messages labeled %@", {QString::number(n), label->name});
    else
        notice.text = n == 1 ? localized("%@ removed", "%@ removed", "The placeholder is a label's name.", {label->name})
                             : localized("%@ removed from %lld messages", "%@ removed from %lld messages",
                                         "The first placeholder is a label's name.", {label->name, QString::number(n)});
    notice.kind = Notice::Kind::done;
    m_notices.setNotice(notice);
}

void MailStore::labelAsTask(const QString &id)
{
    if (m_preferences && !m_preferences->labelsReminderTasks())
        return;
    if (!m_messages.contains(id))
        return;
    std::optional<QString> labelID;
    for (const MailLabel &l : m_labels->labels())
        if (l.name.compare(QStringLiteral("Tasks"), Qt::CaseInsensitive) == 0) {
            labelID = l.id;
            break;
        }
    if (!labelID)
        labelID = m_labels->addLabel(QStringLiteral("Tasks"), MailLabel::Tint::orange).id;
    addLabel(*labelID, {id}, true, false);
}

KeywordLabels::Host MailStore::keywordLabelsHost()
{
    KeywordLabels::Host host;
    host.account = [this](const QString &id) { return account(id); };
    host.accounts = [this] { return m_accounts; };
    host.session = [this](const QString &accountID) { return m_sessions.session(accountID); };
    host.folder = [this](const QString &id) { return folder(id); };
    host.labels = [this]() -> MailLabels & { return *m_labels; };
    host.preferences = [this] { return m_preferences.data(); };
    host.messageKey = [](const MailMessage &message) { return messageKey(message); };
    host.keepBackground = [this](TaskHandle task) { keepBackground(std::move(task)); };
    return host;
}

} // namespace qb
