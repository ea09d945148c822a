#pragma once

#include "mail/model/MailFolder.h"
#include "ui/labels/LabelMail.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;

namespace qb {

// The account sheet's choice of which server folder serves as Sent,
// Drafts, Archive, Spam or Trash. The choices live in the settings and the
// store applies them; this keeps nothing of its own and tells `changed`
// whenever the folders or the choices change.
class AccountFoldersSection : public QObject {
    Q_OBJECT
public:
    struct Picker {
        MailFolder::Role role;
        QString title;
        std::optional<QString> chosen;   // a folder id; none is "Automatic"
    };

    AccountFoldersSection(LabelMail mail, QString accountID, QObject *parent = nullptr);

    // The account's folders other than its inbox, by readable path in the
    // file browser's order.
    QList<MailFolder> candidates() const;
    // One picker per role in the order sent, drafts, archive, spam, trash;
    // none when there are no candidates.
    QList<Picker> pickers() const;
    // Stores the choice (none for "Automatic") and lets the store apply it.
    void choose(MailFolder::Role role, std::optional<QString> folderID);

    static QString header();
    static QString footer();
    static QString automaticTitle();

signals:
    void changed();

private:
    LabelMail m_mail;
    QString m_accountID;
};

// The section as a form: a header, one pop-up per role, a footer; empty
// when there is nothing to choose from.
class AccountFoldersView : public QWidget {
    Q_OBJECT
public:
    AccountFoldersView(LabelMail mail, const QString &accountID, QWidget *parent = nullptr);
    AccountFoldersSection &section() { return m_section; }
    // The pop-up of a role, for tests.
    QComboBox *picker(MailFolder::Role role) const;

private:
    void rebuild();

    AccountFoldersSection m_section;
    QWidget *m_body = nullptr;
    QList<QPair<MailFolder::Role, QComboBox *>> m_pickers;
};

} // namespace qb
