/*
 * Lets a person choose which of an account's folders serves each of several roles.
 * AccountFoldersSection reads the folders from the store directory and the choices from folder
 * management, and emits changed when either is reported as changed; AccountFoldersView answers by
 * building its whole form anew. A pick in a box travels through choose() to folder management, and
 * the view learns of the outcome only by that same signal. With an empty LabelMail there are no
 * candidates, hence no pickers and no form.
 */
#include "ui/labels/AccountFoldersSection.h"

#include "platform/base/StartTask.h"
#include "ui/kit/FormChoice.h"
#include "settings/PreferencesStore.h"
#include "mail/model/Localized.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderManagement.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCollator>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace qb {

namespace {

using Role = MailFolder::Role;
// pickers() walks this list, so an entry here gives a row in the form and its place sets the row's
// place.
constexpr std::array<Role, 5> pickedRoles{Role::sent, Role::drafts, Role::archive, Role::spam, Role::trash};

// The file browser's order: runs of digits by their value, the rest by the
// locale's collation with letter case ignored.
int compareLikeFiles(const QString &a, const QString &b, const QCollator &collator)
{
    // Both names are cut into runs of digits and runs of other characters, and the first pair of
    // runs that differs decides. "Box 9" and "Box 10" tie on "Box ", then 9 goes before 10 because
    // its run is shorter.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype ei = i, ej = j;
        while (ei < a.size() && a[ei].isDigit() == digitA)
            ++ei;
        while (ej < b.size() && b[ej].isDigit() == digitB)
            ++ej;
        const QStringView runA = QStringView(a).mid(i, ei - i), runB = QStringView(b).mid(j, ej - j);
        int order = 0;
        if (digitA && digitB) {
            // With leading zeros gone, down to a last digit that stays, the longer run is the
            // larger number and runs of equal length compare digit by digit. Nothing is converted
            // to an integer, so a long run cannot overflow. "007" and "7" tie.
            QStringView da = runA, db = runB;
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            order = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : da.compare(db);
        } else {
            order = collator.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = ei;
        j = ej;
    }
    // All the runs compared so far tied, so the name with something left goes last: "Work" against
    // "Work2" gives 0 - 1 = -1. Two names that are both used up give 0.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

} // namespace

AccountFoldersSection::AccountFoldersSection(LabelMail mail, QString accountID, QObject *parent)
    : QObject(parent), m_mail(std::move(mail)), m_accountID(std::move(accountID))
{
    // No signals to follow without mail; the other methods that use m_mail test it as well.
    if (!m_mail)
        return;
    connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
        if (p == StoreSignals::Property::folders || p == StoreSignals::Property::accounts)
            emit changed();
    });
    if (StorePreferences *preferences = m_mail.directory->preferences())
        connect(preferences->whole(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
            // Other settings are passed over, as each changed signal makes the view rebuild its
            // form.
            if (name == QLatin1String("chosenRoleFolders"))
                emit changed();
        });
}

QList<MailFolder> AccountFoldersSection::candidates() const
{
    QList<MailFolder> out;
    if (!m_mail)
        return out;
    for (const MailFolder &f : m_mail.directory->folders())
        if (f.accountID() == m_accountID && f.role != Role::inbox)
            out.append(f);
    // The file browser's order: letter case ignored, digit runs by value.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The readable path is worked out once per folder here instead of in every comparison. The
    // sort is stable, so folders whose paths tie stay in the directory's order.
    QList<QPair<QString, MailFolder>> keyed;
    for (const MailFolder &f : out)
        keyed.append({displayFolderPath(f.path, f.delimiter), f});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return compareLikeFiles(a.first, b.first, collator) < 0; });
    out.clear();
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

QList<AccountFoldersSection::Picker> AccountFoldersSection::pickers() const
{
    QList<Picker> out;
    if (!m_mail || candidates().isEmpty())
        return out;
    for (Role role : pickedRoles)
        out.append({role, MailFolder::roleTitle(role, false).value_or(QString()), m_mail.folderManagement->chosenRoleFolderID(role, m_accountID)});
    return out;
}

void AccountFoldersSection::choose(MailFolder::Role role, std::optional<QString> folderID)
{
    // The outcome is not looked at here; a stored choice shows up through changed.
    if (m_mail)
        startTask(m_mail.folderManagement->chooseRoleFolder(std::move(folderID), role, m_accountID));
}

QString AccountFoldersSection::header()
{
    return localized("Folders");
}

QString AccountFoldersSection::footer()
{
    return localized("Quillbox takes these from what the server says. Choose a folder yourself where it has the wrong one, or none.");
}

QString AccountFoldersSection::automaticTitle()
{
    return localized("Automatic");
}

AccountFoldersView::AccountFoldersView(LabelMail mail, const QString &accountID, QWidget *parent)
    : QWidget(parent), m_section(std::move(mail), accountID)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_section, &AccountFoldersSection::changed, this, &AccountFoldersView::rebuild);
    rebuild();
}

// The boxes belong to the current form, so a pointer from here is good only until the next
// rebuild().
QComboBox *AccountFoldersView::picker(MailFolder::Role role) const
{
    for (const auto &[r, box] : m_pickers)
        if (r == role)
            return box;
    return nullptr;
}

void AccountFoldersView::rebuild()
{
    m_pickers.clear();
    if (m_body) {
        // A pop-up of the old form may be telling its choice right now.
        m_body->hide();
        layout()->removeWidget(m_body);
        // Hiding and removing take the old form away at once, while deleteLater() keeps its boxes
        // alive until a signal now being sent from one of them has returned.
        m_body->deleteLater();
        m_body = nullptr;
    }
    const QList<AccountFoldersSection::Picker> pickers = m_section.pickers();
    if (pickers.isEmpty()) {
        // m_body stays null here, which the next rebuild() takes as nothing to remove.
        updateGeometry();
        return;
    }
    const QList<MailFolder> candidates = m_section.candidates();
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QLabel(AccountFoldersSection::header(), m_body);
    header->setTextFormat(Qt::PlainText);
    header->setFont(kitFont(13, QFont::DemiBold));
    column->addWidget(header);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    for (const AccountFoldersSection::Picker &p : pickers) {
        auto *box = new FormChoice(m_body);
        // Must be the first entry and carry no data: index 0 is the fallback below, and the
        // invalid value is what the handler turns into no choice.
        box->addItem(AccountFoldersSection::automaticTitle(), QVariant());
        for (const MailFolder &f : candidates)
            box->addItem(displayFolderPath(f.path, f.delimiter), f.id());
        const int at = p.chosen ? box->findData(*p.chosen) : 0;
        // findData() answers -1 when the chosen folder is not among the candidates. The box then
        // shows the automatic entry, while the stored choice is left as it is.
        box->setCurrentIndex(std::max(at, 0));
        const Role role = p.role;
        // activated follows a person's pick, not setCurrentIndex(), so filling the form stores
        // nothing. The role is captured by value because the list that p refers to ends with this
        // method.
        connect(box, &QComboBox::activated, this, [this, box, role](int index) {
            const QVariant data = box->itemData(index);
            m_section.choose(role, data.isValid() ? std::optional(data.toString()) : std::nullopt);
        });
        form->addRow(p.title, box);
        m_pickers.append({role, box});
    }
    column->addLayout(form);
    auto *footer = new QLabel(AccountFoldersSection::footer(), m_body);
    footer->setTextFormat(Qt::PlainText);
    footer->setWordWrap(true);
    footer->setFont(kitFont(11));
    QPalette muted = footer->palette();
    muted.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    footer->setPalette(muted);
    column->addWidget(footer);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body);
    updateGeometry();
}

} // namespace qb
