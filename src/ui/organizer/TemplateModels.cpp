/*
 * Turns the stored templates into list rows, and one template into values that can be edited. The
 * list model keeps a filtered copy of the collection and replaces it within a model reset when the
 * items or the query change, then tells of the count. The editor model copies a template's values
 * when it is made; its setters change the copy and call save(), which fetches the stored template
 * again and puts it back only if something differs. Files are looked up by the template's id,
 * apart from those values.
 */
#include "ui/organizer/TemplateModels.h"

#include "organizer/Organizer.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace qb {

namespace {

QString templateModelsTr(const char *text)
{
    return QCoreApplication::translate("Organizer", text);
}

} // namespace

// ---- the list ----

TemplateListModel::TemplateListModel(Organizer &organizer, QObject *parent) : QAbstractListModel(parent), m_organizer(organizer)
{
    rebuild();
    // An edit can change which templates match the query, so the rows are replaced whole.
    // countChanged comes last, when its listeners can already read the new rows.
    connect(&organizer.templates(), &LocalCollectionBase::itemsChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
        emit countChanged();
    });
}

// Outside the constructor, where no view can be attached yet, this has to run between
// beginResetModel() and endResetModel().
void TemplateListModel::rebuild()
{
    m_rows = MailTemplate::filtered(m_organizer.templates().items(), m_query);
}

void TemplateListModel::setQuery(const QString &query)
{
    // Without this, a repeated query would reset the view and its selection for nothing.
    if (query == m_query)
        return;
    m_query = query;
    beginResetModel();
    rebuild();
    endResetModel();
    emit countChanged();
}

int TemplateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TemplateListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MailTemplate &t = m_rows[index.row()];
    switch (role) {
    case idRole: return t.id;
    case Qt::DisplayRole: return t.title();
    case subjectRole: return t.subject.isEmpty() ? templateModelsTr("No subject") : t.subject;
    default: return {};
    }
}

// Gives -1 for a deleted template and also for one that the query hides, so -1 doesn't mean that
// the template is gone.
int TemplateListModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id)
            return int(i);
    return -1;
}

std::optional<QString> TemplateListModel::countText() const
{
    if (m_rows.isEmpty())
        return std::nullopt;
    return QString::number(m_rows.size());
}

QString TemplateListModel::emptyTitle() const
{
    // Asks the whole collection, not the rows: with five templates and a query that matches none
    // of them, the title is "No Results".
    return m_organizer.templates().items().isEmpty() ? templateModelsTr("No Templates") : templateModelsTr("No Results");
}

QString TemplateListModel::emptyDescription() const
{
    if (m_organizer.templates().items().isEmpty())
        return templateModelsTr("An email you write often, kept to start from. Templates stay on this computer.");
    return templateModelsTr("No template mentions “%1”.").arg(m_query);
}

QString TemplateListModel::newTemplate()
{
    const MailTemplate t = MailTemplate::make(m_organizer.now());
    // Put before it is selected, so that whoever hears of the new selection can already find the
    // template.
    m_organizer.templates().put(t);
    m_organizer.templates().setSelectedID(t.id);
    return t.id;
}

void TemplateListModel::deleteTemplate(const QString &id)
{
    m_organizer.templates().remove(id);
    MailTemplate::removeFolder(id, m_organizer.templateFiles());
}

// ---- the editor ----

TemplateEditorModel::TemplateEditorModel(Organizer &organizer, const MailTemplate &stored,
                                         std::function<QList<MailAccount>()> accounts, QObject *parent)
    : QObject(parent), m_organizer(organizer), m_accounts(std::move(accounts)), m_id(stored.id), m_name(stored.name),
      m_subject(stored.subject), m_recipients(stored.recipients ? stored.recipients->join(QStringLiteral(", ")) : QString()),
      m_sender(stored.senderAddress.value_or(QString())), m_body(stored.body), m_html(stored.html.value_or(QString()))
{
    // filesChanged goes out here before anyone can be connected, so the owner of the model has to
    // read files() once by itself.
    readFiles();
}

void TemplateEditorModel::setName(const QString &v)
{
    if (v == m_name)
        return;
    m_name = v;
    save();
}

void TemplateEditorModel::setSubject(const QString &v)
{
    if (v == m_subject)
        return;
    m_subject = v;
    save();
}

void TemplateEditorModel::setRecipients(const QString &v)
{
    if (v == m_recipients)
        return;
    m_recipients = v;
    save();
}

void TemplateEditorModel::setSenderAddress(const QString &v)
{
    if (v == m_sender)
        return;
    m_sender = v;
    save();
}

void TemplateEditorModel::setBody(const QString &text, const QString &html)
{
    // Formatting alone counts as a change: making a word bold leaves the text as it was but alters
    // the HTML.
    if (text == m_body && html == m_html)
        return;
    m_body = text;
    m_html = html;
    save();
}

QList<TemplateEditorModel::Choice> TemplateEditorModel::fromChoices() const
{
    QList<Choice> out{{templateModelsTr("Default"), QString()}};
    // A sender that matches no account is added at the end, so the stored choice can still be
    // shown. With accounts A and B and a stored sender C, the list is Default, A, B, C.
    bool known = m_sender.isEmpty();
    for (const MailAccount &a : m_accounts ? m_accounts() : QList<MailAccount>()) {
        out.append({a.address, a.address});
        known = known || a.address == m_sender;
    }
    if (!known)
        out.append({m_sender, m_sender});
    return out;
}

bool TemplateEditorModel::showsFrom() const
{
    return (m_accounts ? m_accounts().size() : 0) > 1 || !m_sender.isEmpty();
}

bool TemplateEditorModel::focusesName() const
{
    return m_name.isEmpty() && m_subject.isEmpty() && m_body.isEmpty();
}

void TemplateEditorModel::readFiles()
{
    m_files = MailTemplate::files(m_id, m_organizer.templateFiles());
    emit filesChanged();
}

void TemplateEditorModel::drop(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Set before readFiles(), because that emits filesChanged and the editor reads problem() while
    // handling it.
    m_problem = MailTemplate::addFiles(paths, m_id, m_organizer.templateFiles(), m_organizer.templates(), m_organizer.now());
    readFiles();
}

void TemplateEditorModel::removeFile(const QString &path)
{
    MailTemplate::removeFile(path);
    readFiles();
}

std::optional<QString> TemplateEditorModel::storedHTML(const QString &html)
{
    // Matches these tags only when they are bare. A div with a style attribute isn't matched,
    // stays in the rest and so keeps the HTML.
    static const QRegularExpression plainMarkup(QStringLiteral("</?(div|blockquote)\\s*>|<br\\s*/?>"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(QStringLiteral("<[a-zA-Z!/]"));
    // "<div>Hi<br></div>" leaves "Hi", which holds no tag, so nothing is stored;
    // "<div><b>Hi</b></div>" leaves "<b>Hi</b>", and the whole HTML is stored.
    QString rest = html;
    rest.remove(plainMarkup);
    if (anyTag.match(rest).hasMatch())
        return html;
    return std::nullopt;
}

bool TemplateEditorModel::save()
{
    // A template deleted meanwhile is not brought back by a late edit.
    auto stored = m_organizer.templates().item(m_id);
    if (!stored)
        return false;
    const auto html = storedHTML(m_html);
    const auto recipients = MailTemplate::parseRecipients(m_recipients);
    const auto sender = m_sender.isEmpty() ? std::nullopt : std::optional<QString>(m_sender);
    // Compared in the stored form, not as typed: recipients that parse to the same list, or HTML
    // that storedHTML() drops, cause no write and leave updatedAt alone.
    if (stored->name == m_name && stored->subject == m_subject && stored->body == m_body && stored->html == html
        && stored->recipients == recipients && stored->senderAddress == sender)
        return false;
    stored->name = m_name;
    stored->subject = m_subject;
    stored->recipients = recipients;
    stored->senderAddress = sender;
    stored->body = m_body;
    stored->html = html;
    stored->updatedAt = m_organizer.now();
    m_organizer.templates().put(*stored);
    return true;
}

} // namespace qb
