/*
 * Collects an account, an optional parent folder and a name, then has the folder made by a
 * coroutine. refill() rebuilds both pickers from the store and the remembered ids, so those ids,
 * not the pickers' rows, hold the choice. refresh() brings the button, spinner and error line in
 * step with m_working and m_errorText, and has to follow each change of either. create() hands
 * copies of the input to run(), which reaches the sheet again only through a guarded pointer.
 */
#include "ui/sidebar/NewFolderSheet.h"

#include "platform/base/StartTask.h"
#include "mail/model/MailErrors.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/Text.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/FormChoice.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Spinner.h"
#include "ui/sidebar/FolderCreation.h"
#include "ui/window/FrameTasks.h"

#include <QCollator>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

// An account the store doesn't know gives an empty list, which leaves the picker with "No Folder"
// alone.
QList<MailFolder> NewFolderSheet::parents(const MailStore &store, const QString &accountID)
{
    QList<MailFolder> out;
    if (!store.directory().account(accountID))
        return out;
    for (const MailFolder &f : store.directory().accountFolders(accountID))
        if (f.role == MailFolder::Role::custom)
            out.append(f);
    // A file browser's order: letter case ignored, runs of digits by value.
    // The C locale compares code points only: digit runs need a language.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digit runs compare as numbers: "Trip 2" comes before "trip 10", where plain text order would
    // put the 10 first.
    collator.setNumericMode(true);
    // Each path is worked out once here, instead of twice in every comparison of the sort.
    QList<QPair<QString, MailFolder>> keyed;
    for (const MailFolder &f : out)
        keyed.append({f.displayPath(), f});
    // Stable, so paths the collator holds equal, such as "Bills" and "bills", stay in the order
    // the store gave them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    out.clear();
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

NewFolderSheet::NewFolderSheet(MailStore *store, QString accountID, Made made, QWidget *parent)
    : QDialog(parent), m_store(store), m_accountID(std::move(accountID)), m_made(std::move(made)),
      m_frame(this, tr("New Folder"))
{
    setFixedWidth(380);
    QVBoxLayout *column = m_frame.column();
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(10);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto label = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        l->setFont(kitFont(13));
        return l;
    };
    m_account = new FormChoice(this);
    m_account->setAccessibleName(tr("Account"));
    m_inside = new FormChoice(this);
    m_inside->setAccessibleName(tr("Inside"));
    m_name = new QLineEdit(this);
    m_name->setAccessibleName(tr("Name"));
    form->addRow(label(tr("Account")), m_account);
    form->addRow(label(tr("Inside")), m_inside);
    form->addRow(label(tr("Name")), m_name);
    column->addLayout(form);

    m_spinner = new Spinner(this, ControlSize::small);
    m_spinner->hide();
    // Has to come after the form is in the column: the frame puts its error line and buttons under
    // what was added before this call.
    m_create = m_frame.finish(tr("Create"), m_spinner);

    // Escape rejects the dialog; Return presses Create, the default button.
    connect(m_create, &QAbstractButton::clicked, this, &NewFolderSheet::create);
    connect(m_name, &QLineEdit::textChanged, this, &NewFolderSheet::refresh);
    // Filling the pickers changes their index too. Without the m_filling check, the first account
    // added in refill() would be taken for the user's choice and replace m_accountID.
    connect(m_account, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling && index >= 0)
            setAccountID(m_account->itemData(index).toString());
    });
    connect(m_inside, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0)
            return;
        const QVariant v = m_inside->itemData(index);
        // The "No Folder" row carries an invalid QVariant, which becomes an empty parent: the
        // account's top level.
        m_parentID = v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
    if (m_store)
        followStore(m_store->storeSignals(), this, {MailStore::Property::accounts, MailStore::Property::folders},
                    [this] { refill(); });
    refill();
    refresh();
    m_name->setFocus();
}

// Setting the same account again returns early, which keeps the parent chosen so far.
void NewFolderSheet::setAccountID(const QString &accountID)
{
    if (accountID == m_accountID)
        return;
    m_accountID = accountID;
    // Another account's folders: the new one goes to its top level first.
    m_parentID.reset();
    refill();
}

void NewFolderSheet::setParentID(const std::optional<QString> &parentID)
{
    m_parentID = parentID;
    refill();
}

void NewFolderSheet::refill()
{
    m_filling = true;
    m_account->clear();
    if (m_store)
        for (const MailAccount &a : m_store->directory().accounts())
            m_account->addItem(a.displayName(), a.id);
    // An account that is gone gives -1 here, and the picker then shows no selection.
    m_account->setCurrentIndex(m_account->findData(m_accountID));
    m_inside->clear();
    m_inside->addItem(tr("No Folder"), QVariant());
    if (m_store)
        for (const MailFolder &f : parents(*m_store, m_accountID))
            m_inside->addItem(f.displayPath(), f.id());
    // A parent missing from the list gives -1 and the picker falls back to row 0, "No Folder".
    // m_parentID is left as it is, so a later refill that finds the folder again selects it again.
    const int parent = m_parentID ? m_inside->findData(*m_parentID) : 0;
    m_inside->setCurrentIndex(parent < 0 ? 0 : parent);
    m_filling = false;
}

void NewFolderSheet::refresh()
{
    m_create->setEnabled(!m_working && !text::trimmedSpacesAndTabs(m_name->text()).isEmpty());
    m_spinner->setVisible(m_working);
    // m_errorText is what counts and the frame only follows it. The frame is touched only on a
    // difference, and the sheet shrinks back once the sentence is gone.
    if (m_errorText.isEmpty()) {
        if (!m_frame.errorText().isEmpty()) {
            m_frame.clearError();
            adjustSize();
        }
    } else if (m_frame.errorText() != m_errorText)
        m_frame.showError(m_errorText);
}

// Repeats the button's conditions, since it can be called without the button. m_working goes up
// before the task starts, so a second call while one runs does nothing.
void NewFolderSheet::create()
{
    if (text::trimmedSpacesAndTabs(m_name->text()).isEmpty() || m_working || !m_store)
        return;
    m_working = true;
    m_errorText.clear();
    refresh();
    // A parent gone meanwhile counts as none.
    const std::optional<MailFolder> parent = m_parentID ? m_store->directory().folder(*m_parentID) : std::nullopt;
    startTask(run(QPointer<NewFolderSheet>(this), m_store, m_name->text(), parent, m_accountID, m_made));
}

// Static, with its parameters by value: they live in the coroutine's own frame, so the sheet may
// be deleted while the store works.
QCoro::Task<void> NewFolderSheet::run(QPointer<NewFolderSheet> self, QPointer<MailStore> store, QString name,
                                      std::optional<MailFolder> parent, QString accountID, Made made)
{
    if (!store)
        co_return;
    QString failure;
    std::optional<QString> madeID;
    try {
        madeID = co_await FolderCreation::create(store, name, parent, accountID, false);
    } catch (const std::exception &e) {
        // An empty failure means success further down, so an error without a description needs a
        // sentence of its own.
        failure = describeMailError(e);
        if (failure.isEmpty())
            failure = tr("The folder couldn't be made.");
    }
    // Told even when the sheet was closed meanwhile: the folder exists.
    if (failure.isEmpty() && madeID && made)
        made(*madeID, accountID);
    // The sheet can have gone during the wait above; from here on its members are used, so this
    // check has to stand before them.
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        self->accept();
        self->m_working = false;
        self->refresh();
        co_return;
    }
    self->m_errorText = failure;
    self->m_working = false;
    self->refresh();
}

} // namespace qb
