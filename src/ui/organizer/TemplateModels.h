#pragma once

#include "mail/model/MailAccount.h"
#include "organizer/MailTemplate.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class Organizer;

// The rows of the template list: the templates by title, narrowed by the
// search text (name, subject or body); the count and the empty states.
class TemplateListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, subjectRole };

    explicit TemplateListModel(Organizer &organizer, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setQuery(const QString &query);
    QString query() const { return m_query; }
    int rowOf(const QString &id) const;
    std::optional<QString> countText() const;
    bool isEmpty() const { return m_rows.isEmpty(); }
    QString emptyTitle() const;
    QString emptyDescription() const;

    // "New Template": empty, put and selected.
    QString newTemplate();
    // Removes the template and its files.
    void deleteTemplate(const QString &id);

signals:
    void countChanged();

private:
    void rebuild();

    Organizer &m_organizer;
    QString m_query;
    QList<MailTemplate> m_rows;
};

// The state of one template's editor: its six edited values, each change
// stored at once; its files and the line that tells of a problem with them.
class TemplateEditorModel : public QObject {
    Q_OBJECT
public:
    struct Choice {
        QString title;
        QString value;
        bool operator==(const Choice &) const = default;
    };

    TemplateEditorModel(Organizer &organizer, const MailTemplate &stored,
                        std::function<QList<MailAccount>()> accounts, QObject *parent = nullptr);

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QString subject() const { return m_subject; }
    QString recipients() const { return m_recipients; }
    QString senderAddress() const { return m_sender; }
    QString body() const { return m_body; }
    QString html() const { return m_html; }
    void setName(const QString &v);
    void setSubject(const QString &v);
    void setRecipients(const QString &v);
    void setSenderAddress(const QString &v);
    // The body editor hands both at once.
    void setBody(const QString &text, const QString &html);

    // "Default", every account's address, and a stored sender that is no
    // account's any more.
    QList<Choice> fromChoices() const;
    // The From row shows with several accounts, or a stored sender.
    bool showsFrom() const;
    // A new, empty template opens with the keyboard in Name.
    bool focusesName() const;

    QStringList files() const { return m_files; }
    std::optional<QString> problem() const { return m_problem; }
    // Copies dropped files in; their problem (a copy failure, the 25 MB
    // warning) shows until the next drop.
    void drop(const QStringList &paths);
    void removeFile(const QString &path);
    void readFiles();

    // The HTML as stored: none when it holds only paragraphs, line breaks
    // and quotes, the body's plain text saying it all.
    static std::optional<QString> storedHTML(const QString &html);
    // Stores the edited values when they differ; true when it wrote.
    bool save();

signals:
    void filesChanged();

private:
    Organizer &m_organizer;
    std::function<QList<MailAccount>()> m_accounts;
    QString m_id;
    QString m_name, m_subject, m_recipients, m_sender, m_body, m_html;
    QStringList m_files;
    std::optional<QString> m_problem;
};

} // namespace qb
