/*
 * Shows the templates as a list column and, beside it, the chosen one in an editor. The two
 * columns don't know each other: the list writes the selected id to the organizer's template
 * collection, and both follow that collection's signals. The detail column makes a TemplateEditor
 * for the selected template and keeps it while the id stays the same. The editor hands each edit
 * to its TemplateEditorModel, which stores it at once, so there is no save step. Attaching files
 * from the header goes past that model and therefore rebuilds the editor.
 */
#include "ui/organizer/TemplatesScreen.h"

#include "ui/kit/FormChoice.h"
#include "mail/compose/DraftChecks.h"
#include "organizer/Organizer.h"
#include "ui/accounts/SignatureEditor.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/ToolButtons.h"
#include "ui/organizer/OrganizerColumns.h"
#include "ui/organizer/TemplateModels.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qb {

namespace {

QString templatesTr(const char *text)
{
    return QCoreApplication::translate("Organizer", text);
}

// Drops what isn't a local file, such as a web link, so a mixed drag gives just its local paths.
// Missing mime data gives an empty list.
QStringList localFiles(const QMimeData *mime)
{
    QStringList out;
    if (!mime)
        return out;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            out.append(url.toLocalFile());
    return out;
}

// A file of the template: a capsule with its name, size and a remove button.
class FileChip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so the smoothed edge stays within the widget. A chip of 100 by 27
        // gives a shape of 99 by 26, whose radius of 13 makes the ends half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(path, withOpacity(Palette::text.resolve(schemeAround(this)), 0.09));
    }
};

} // namespace

// ---- the list ----

TemplateListColumn::TemplateListColumn(Organizer &organizer, OrganizerHooks, QWidget *parent)
    : OrganizerListColumn({templatesTr("Templates")}, templatesTr("New Template"), templatesTr("Search Templates"),
                          TemplateListModel::idRole, parent),
      m_organizer(organizer)
{
    m_model = new TemplateListModel(organizer, this);
    // The row's other fields keep their defaults, so a template shows no date and no circle.
    m_list->setItemDelegate(new TwoLineRowDelegate(
        [](const QModelIndex &index) {
            TwoLineRowDelegate::Row row;
            row.title = index.data(Qt::DisplayRole).toString();
            row.subtitle = index.data(TemplateListModel::subjectRole).toString();
            return row;
        },
        this));
    // Told before the view's selection model hears of the reset.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_followingModel = true; });
    // This gives the view a new selection model, so the connection to selectionModel() below has
    // to come after it.
    m_list->setModel(m_model);

    connect(m_new, &QAbstractButton::clicked, this, [this] { m_model->newTemplate(); });
    connect(m_search, &ListSearchField::queryChanged, m_model, &TemplateListModel::setQuery);
    // An invalid current row comes from clearing the list, for instance when a search hides the
    // selected template, and must not wipe the stored selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        // A list made again under the selection moves the current row; only the user chooses.
        if (current.isValid() && !m_followingModel)
            m_organizer.templates().setSelectedID(current.data(TemplateListModel::idRole).toString());
    });
    // The reset has dropped the view's selection. selectStored() restores it from the stored id
    // and also ends the m_followingModel state begun before the reset.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TemplateListColumn::selectStored);
    connect(m_model, &TemplateListModel::countChanged, this, &TemplateListColumn::refresh);
    connect(&organizer.templates(), &LocalCollectionBase::selectedIDChanged, this, &TemplateListColumn::selectStored);
    // The signals above only tell of later changes, so the state at construction is taken over by
    // hand.
    selectStored();
    refresh();
}

// Brings the list in line with the stored selection and never the other way: m_followingModel is
// up meanwhile, so the currentChanged handler doesn't store what is set here.
void TemplateListColumn::selectStored()
{
    m_followingModel = true;
    const auto id = m_organizer.templates().selectedID();
    const int row = id ? m_model->rowOf(*id) : -1;
    // Nothing is selected, or the search hides the selected template. Only the list's highlight
    // goes; the stored id stays, so the row is marked again once the search lets it through.
    if (row < 0) {
        m_list->selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(row, 0);
        // Current and selected are separate states in Qt, so both are checked. A row that already
        // has both is left alone.
        if (m_list->selectionModel()->currentIndex() != index || !m_list->selectionModel()->isSelected(index))
            m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_followingModel = false;
}

void TemplateListColumn::refresh()
{
    showCount(m_model->countText());
    // The icon follows the same test as emptyTitle(): one for a collection without templates, the
    // other for a search without results.
    if (m_model->isEmpty())
        m_empty->show(m_organizer.templates().items().isEmpty() ? IconSet::named("bookmark-02") : IconSet::named("search-01"),
                      m_model->emptyTitle(), m_model->emptyDescription());
    coverRows(m_model->isEmpty());
}

QMenu *TemplateListColumn::menuFor(const QString &id, QWidget *parent)
{
    // No menu where there is no template to act on, so callers have to expect null.
    if (id.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    // The id is captured by value, as rows can change while the menu is open. The menu is the
    // connection's context, so the action ends with it.
    QAction *remove = menu->addAction(templatesTr("Delete Template"), menu, [this, id] { m_model->deleteTemplate(id); });
    remove->setProperty("destructive", true);
    return menu;
}

// ---- the editor ----

TemplateEditor::TemplateEditor(Organizer &organizer, const MailTemplate &stored, OrganizerHooks hooks, QWidget *parent)
    : QWidget(parent)
{
    // Made first, because the fields below take their starting values from it.
    m_model = new TemplateEditorModel(organizer, stored, hooks.accounts, this);
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *fields = new QVBoxLayout;
    fields->setContentsMargins(16, 4, 16, 0);
    fields->setSpacing(0);
    // Returns the whole row, so a caller can hide the label, the control and the hairline
    // together, as the From row needs. The fixed label width lines the controls up.
    auto addRow = [&](const QString &label, QWidget *control) {
        auto *row = new QWidget(this);
        auto *stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 7, 0, 7);
        line->setSpacing(8);
        auto *l = new QLabel(label, row);
        l->setTextFormat(Qt::PlainText);
        l->setFont(kitFont(13));
        l->setFixedWidth(56);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setInk(l, Palette::secondaryText);
        line->addWidget(l);
        line->addWidget(control, 1);
        stack->addLayout(line);
        stack->addWidget(new Hairline(row));
        fields->addWidget(row);
        return row;
    };
    auto field = [this](const QString &placeholder, const QString &value) {
        auto *f = new QLineEdit(value, this);
        f->setPlaceholderText(placeholder);
        f->setFrame(false);
        f->setFont(kitFont(13));
        f->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        setInk(f, Palette::text);
        return f;
    };
    m_name = field(templatesTr("Name"), m_model->name());
    m_subject = field(templatesTr("Subject"), m_model->subject());
    m_to = field(templatesTr("To"), m_model->recipients());
    m_from = new FormChoice(this);
    m_from->setFont(kitFont(13));
    m_from->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Filled and set before currentIndexChanged is connected below, so building the editor doesn't
    // store a sender.
    for (const auto &choice : m_model->fromChoices())
        m_from->addItem(choice.title, choice.value);
    // findData() gives -1 when no entry matches, and max() turns that into 0, the Default entry.
    m_from->setCurrentIndex(std::max(0, m_from->findData(m_model->senderAddress())));
    // addRow() stretches its control across the row. The holder takes that width instead, and the
    // stretch inside it leaves the choice as wide as its content.
    auto *fromHolder = new QWidget(this);
    auto *fromLine = new QHBoxLayout(fromHolder);
    fromLine->setContentsMargins(0, 0, 0, 0);
    fromLine->addWidget(m_from);
    fromLine->addStretch(1);
    addRow(templatesTr("Name"), m_name);
    addRow(templatesTr("Subject"), m_subject);
    addRow(templatesTr("To"), m_to);
    m_fromRow = addRow(templatesTr("From"), fromHolder);
    // Decided when the editor is built; nothing here shows or hides the row afterwards.
    m_fromRow->setVisible(m_model->showsFrom());
    column->addLayout(fields);

    m_files = new QWidget(this);
    auto *filesColumn = new QVBoxLayout(m_files);
    filesColumn->setContentsMargins(16, 8, 16, 8);
    filesColumn->setSpacing(4);
    // A row of chips; a long row is cut at the column's edge.
    m_chips = new QWidget(m_files);
    // The 12 is a chip's margins of 6 above and 6 below its text, with 4 to spare: text 16 high
    // gives a row of 32.
    m_chips->setFixedHeight(QFontMetrics(kitFont(12)).height() + 12 + 4);
    auto *chipsRow = new QHBoxLayout(m_chips);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(8);
    // This stretch has to remain the last item: refreshFiles() clears and inserts chips in front
    // of it, and it keeps them to the left.
    chipsRow->addStretch(1);
    m_problem = new QLabel(m_files);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setFont(kitFont(12));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #dc2626;"));
    filesColumn->addWidget(m_chips);
    filesColumn->addWidget(m_problem);
    column->addWidget(m_files);

    m_body = new SignatureEditor(m_model->body(), m_model->html(), SignatureEditor::Kind::template_, this);
    auto *bodyHolder = new QVBoxLayout;
    bodyHolder->setContentsMargins(16, 12, 16, 12);
    bodyHolder->addWidget(m_body);
    column->addLayout(bodyHolder, 1);

    // textEdited tells only of the user's typing, where textChanged would also report text set by
    // the program and store it.
    connect(m_name, &QLineEdit::textEdited, m_model, &TemplateEditorModel::setName);
    connect(m_subject, &QLineEdit::textEdited, m_model, &TemplateEditorModel::setSubject);
    connect(m_to, &QLineEdit::textEdited, m_model, &TemplateEditorModel::setRecipients);
    connect(m_name, &QLineEdit::returnPressed, m_subject, [this] { m_subject->setFocus(Qt::TabFocusReason); });
    connect(m_from, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_model->setSenderAddress(m_from->itemData(i).toString()); });
    // Text and HTML go over together, so the template is never stored with the text of one state
    // and the HTML of another.
    connect(m_body, &SignatureEditor::changed, this, [this] { m_model->setBody(m_body->signature(), m_body->signatureHTML()); });
    connect(m_model, &TemplateEditorModel::filesChanged, this, &TemplateEditor::refreshFiles);
    // The model read its files in its constructor, before the connection above existed, so the
    // first chips are made here.
    refreshFiles();
}

// Shows a problem that the editor's own model doesn't know of, as when the detail column added the
// files. refreshFiles() follows because the label's visibility depends on its text.
void TemplateEditor::setProblem(const std::optional<QString> &problem)
{
    m_problem->setText(problem.value_or(QString()));
    refreshFiles();
}

// Makes the chips anew from the model's list instead of comparing old and new, then shows or hides
// the strip. It has to run after each change of the files or of the problem's text.
void TemplateEditor::refreshFiles()
{
    auto *row = static_cast<QHBoxLayout *>(m_chips->layout());
    // Takes items from the front until one is left, the trailing stretch.
    while (row->count() > 1) {
        QLayoutItem *item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    const auto problem = m_model->problem();
    if (problem)
        m_problem->setText(*problem);
    const QStringList files = m_model->files();
    for (const QString &path : files) {
        auto *chip = new FileChip(m_chips);
        chip->setMaximumWidth(260);
        auto *line = new QHBoxLayout(chip);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(6);
        auto *icon = new QLabel(chip);
        icon->setTextFormat(Qt::PlainText);
        const qreal side = scaled(13);
        icon->setPixmap(IconSet::pixmap(HugeIcon::attach, QSizeF(side, side), Palette::secondaryText.resolve(this), devicePixelRatioF()));
        auto *name = new QLabel(chip);
        name->setTextFormat(Qt::PlainText);
        name->setFont(kitFont(12));
        const QFileInfo info(path);
        // Measured with the label's font, so the font has to be set before. Cutting in the middle
        // keeps the extension in sight.
        name->setText(QFontMetrics(name->font()).elidedText(info.fileName(), Qt::ElideMiddle, 150));
        setInk(name, Palette::text);
        line->addWidget(icon);
        line->addWidget(name);
        // A file that is gone from disk since it was listed still gets a chip with its remove
        // button, just without a size.
        if (info.exists()) {
            auto *size = new QLabel(Compose::sizeText(info.size()), chip);
            size->setTextFormat(Qt::PlainText);
            size->setFont(kitFont(12));
            setInk(size, Palette::secondaryText);
            line->addWidget(size);
        }
        auto *remove = new QToolButton(chip);
        remove->setAutoRaise(true);
        remove->setToolTip(templatesTr("Remove"));
        remove->setIcon(QIcon(IconSet::pixmap(IconSet::named("cancel-01"), QSizeF(scaled(11), scaled(11)),
                                              Palette::secondaryText.resolve(this), devicePixelRatioF())));
        // The path is captured by value, because the loop's variable is gone by the time of a
        // click. Going by path and not by position, the button doesn't depend on the order of the
        // chips.
        connect(remove, &QToolButton::clicked, m_model, [model = m_model, path] { model->removeFile(path); });
        line->addWidget(remove);
        // Goes in just before the stretch: with two chips there the count is 3, so the next one
        // gets position 2 and the stretch moves to 3.
        row->insertWidget(row->count() - 1, chip);
    }
    // Asks the label and not the model, since the text may have come through setProblem().
    const bool problemShown = !m_problem->text().isEmpty();
    m_problem->setVisible(problemShown);
    // The strip takes no room without files or a problem. A problem alone still shows it, for
    // instance when the first file couldn't be copied.
    m_files->setVisible(!files.isEmpty() || problemShown);
}

void TemplateEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_focused limits this to once per editor, so showing it again doesn't pull the keyboard back
    // to Name while the template is still empty.
    if (!m_focused && m_model->focusesName()) {
        m_focused = true;
        QPointer<QLineEdit> name(m_name);
        // Left to the next turn of the event loop, when the showing is over. The guarded pointer
        // covers a field that is gone by then.
        QTimer::singleShot(0, this, [name] {
            if (name)
                name->setFocus(Qt::OtherFocusReason);
        });
    }
}

void TemplateEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entering, so a drag without local
    // files is refused here already.
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TemplateEditor::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The model copies the files and emits filesChanged, which brings the new chips and any
    // problem through refreshFiles().
    m_model->drop(files);
}

// ---- the detail column ----

TemplateDetailColumn::TemplateDetailColumn(Organizer &organizer, OrganizerHooks hooks, QWidget *parent)
    : OrganizerDetailColumn(parent), m_organizer(organizer), m_hooks(std::move(hooks))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new ColumnHeader(this);
    header->row()->addStretch(1);
    m_actions = new ToolGroup(false, header);
    auto button = [this](const QString &title, HugeIcon icon, std::function<void()> action) {
        auto *b = new ToolButton(title, icon, m_actions);
        m_actions->addItem(b);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
    };
    button(templatesTr("New Message from Template"), HugeIcon::newMessage, [this] {
        // Looked up on the click and not when the editor was made, so the message starts from the
        // template as last stored. Without a template or a hook nothing happens.
        if (const auto t = m_organizer.templates().item(m_shownID); t && m_hooks.composeFromTemplate)
            m_hooks.composeFromTemplate(*t);
    });
    button(templatesTr("Attach Files"), HugeIcon::attach, [this] {
        QWidget *window = this->window();
        if (!window || m_shownID.isEmpty())
            return;
        // open() returns at once, so the files arrive later through filesSelected. The dialog
        // therefore lives on the heap and deletes itself on closing.
        auto *dialog = new QFileDialog(window, templatesTr("Attach Files"));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setLabelText(QFileDialog::Accept, templatesTr("Attach"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) { attachFiles(files); });
        dialog->open();
    });
    button(templatesTr("Delete Template"), HugeIcon::trash, [this] { deleteShown(); });
    header->row()->addWidget(m_actions);
    column->addWidget(header);

    addPages(column);
    // refresh() adds the editor to this layout, so it has to exist before the call at the end of
    // the constructor.
    auto *hostColumn = new QVBoxLayout(m_editorHost);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(0);
    hostColumn->addWidget(new Hairline(m_editorHost));

    connect(&organizer.templates(), &LocalCollectionBase::selectedIDChanged, this, [this] { refresh(); });
    // Also heard for changes to the items, so that deleting the shown template or changing the
    // number on the placeholder is noticed.
    connect(&organizer.templates(), &LocalCollectionBase::itemsChanged, this, [this] { refresh(); });
    refresh();
}

QWidget *TemplateDetailColumn::actions() const { return m_actions; }

// Shows the editor of the selected template, or a page that says there is none. It runs after
// every stored keystroke too, so keeping the same editor also keeps its cursor and focus.
// `rebuild` forces a new one when something behind the editor's back has changed.
void TemplateDetailColumn::refresh(bool rebuild)
{
    const auto t = m_organizer.templates().item(m_organizer.templates().selectedID());
    // The buttons act on the shown template, so they go when there is none.
    m_actions->setVisible(bool(t));
    if (t) {
        m_content->setCurrentWidget(m_editorHost);
        // The same template keeps its editor: every change is stored as it is made.
        if (m_editor && m_shownID == t->id && !rebuild)
            return;
        delete m_editor;
        // Stored along with the new editor: the header's buttons act on this id, and the next
        // refresh() compares it with the selection.
        m_shownID = t->id;
        m_editor = new TemplateEditor(m_organizer, *t, m_hooks, m_editorHost);
        m_editorHost->layout()->addWidget(m_editor);
        return;
    }
    delete m_editor;
    m_shownID.clear();
    const qsizetype n = m_organizer.templates().items().size();
    // Two cases without an editor: no templates at all, which has a page of its own, and templates
    // of which none is selected, which gives their number.
    if (n == 0) {
        m_content->setCurrentWidget(m_nothing);
        return;
    }
    // One template has its own wording, as "%1 Templates" would read "1 Templates"; three give "3
    // Templates".
    showPlaceholder(HugeIcon::templates, n == 1 ? templatesTr("1 Template") : templatesTr("%1 Templates").arg(n),
                    templatesTr("Choose a template, or make a new one."));
}

void TemplateDetailColumn::attachFiles(const QStringList &paths)
{
    if (m_shownID.isEmpty() || paths.isEmpty())
        return;
    // Goes past the editor's model, which therefore knows neither the new files nor the problem.
    const auto problem = MailTemplate::addFiles(paths, m_shownID, m_organizer.templateFiles(), m_organizer.templates(),
                                                m_organizer.now());
    // Forced, because the id is unchanged and the old editor would otherwise stay with its old
    // list of files. The problem is handed over afterwards, as it has to reach the new editor.
    refresh(true);
    // The rebuilt editor reads the folder again, and tells what went wrong.
    if (m_editor && problem)
        m_editor->setProblem(problem);
}

void TemplateDetailColumn::deleteShown()
{
    if (m_shownID.isEmpty())
        return;
    // A copy, because removing the template can run refresh() through the collection's signals,
    // and that clears or replaces m_shownID before the folder is removed.
    const QString id = m_shownID;
    m_organizer.templates().remove(id);
    MailTemplate::removeFolder(id, m_organizer.templateFiles());
}

} // namespace qb
