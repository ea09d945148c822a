#pragma once

// What became, outside this composer, of what it answers or edits: the
// message a reply answers left the folder it was seen in, or the draft's
// saved copy left Drafts (deleted, or replaced by a version another client
// saved). The composer stays and says so; for another version the person
// keeps one or the other, so no second draft is made. GUI thread only.

#include "mail/compose/ComposeMail.h"
#include "mail/model/Draft.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace qb {

class ComposeModel;

class ComposeElsewhere : public QObject {
    Q_OBJECT
public:
    enum class Change { none, answeredGone, draftGone, otherVersion };

    // Follows the store for `model`, whose child it becomes.
    ComposeElsewhere(ComposeModel *model, ComposeMail mail);
    // The model's own, made when it has none.
    static ComposeElsewhere *of(ComposeModel *model, const ComposeMail &mail);

    Change change() const { return m_change; }
    // The sentence the composer shows for it; empty for none.
    QString text() const;
    // The stored id of the other version while one is offered.
    const std::optional<QString> &otherVersion() const { return m_other; }

    // The composer's words stay and take the other version's place: its
    // next save replaces that copy instead of adding a second draft.
    void keepThis();
    // The composer takes the other version, words and copy, in place of
    // its own; false when it can't be read any more.
    QCoro::Task<bool> takeOther();
    // The line was read and put away.
    void dismiss();

signals:
    void changed();

private:
    void check();
    void checkAnswered(const Draft &draft);
    void checkCopy(const Draft &draft);
    std::optional<QString> findOtherVersion(const SavedDraft &saved) const;
    void setChange(Change change, std::optional<QString> other = std::nullopt);

    QPointer<ComposeModel> m_model;
    ComposeMail m_mail;
    Change m_change = Change::none;
    std::optional<QString> m_other;

    // The folder the answered message was first seen in.
    std::optional<QString> m_answeredIn;
    bool m_answeredGone = false;

    // The saved copy followed, and what it was while the store held it.
    std::optional<SavedDraft> m_copy;
    bool m_copySeen = false;
    QString m_copyID;
    Date m_copyDate;
    QString m_copySubject;
    std::optional<QString> m_copyMessageID;
    // Put away by the person: not said again for the same copy.
    bool m_dismissed = false;
};

} // namespace qb
