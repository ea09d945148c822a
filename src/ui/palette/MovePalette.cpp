#include "ui/palette/MovePalette.h"

#include "platform/base/StartTask.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/MoveChoices.h"
#include "mail/store/MoveTypes.h"
#include "mail/store/SearchFolding.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KeyCaps.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PaletteLook.h"
#include "ui/kit/SmallLooks.h"
#include "ui/menus/MoveToMenu.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace qb {

namespace {

QStringList wordsOf(const QString &text)
{
    return foldForSearch(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

// ---- the model ----

MovePaletteModel::MovePaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent)
    : QObject(parent), m_mail(mail), m_ids(std::move(ids)), m_close(std::move(close))
{
    if (m_mail) {
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::folders || p == StoreSignals::Property::accounts) {
                m_stale = true;
                emit changed();
            }
        });
        connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, this, [this] {
            m_stale = true;
            emit changed();
        });
    }
    m_selected = firstChoice();
}

const QList<MovePaletteModel::Entry> &MovePaletteModel::index() const
{
    if (!m_stale)
        return m_index;
    m_stale = false;
    ++m_builds;
    m_index.clear();
    if (!m_mail)
        return m_index;
    // The store's own ranking of every target; the text each is found by is
    // the store's too: the path, and another account's name.
    QSet<QString> own;
    for (const QString &id : m_ids)
        if (const MailMessage *m = m_mail.stored->find(id))
            own.insert(m->accountID());
    QHash<QString, QString> names;
    for (const MailAccount &a : m_mail.directory->accounts())
        names.insert(a.id, a.displayName());
    for (const MailFolder &f : m_mail.moveChoices->moveFolderChoices(m_ids, QString(), true)) {
        const QString account = own.contains(f.accountID()) ? QString() : names.value(f.accountID());
        m_index.append(Entry{f, foldForSearch(f.displayPath() + QLatin1Char(' ') + account)});
    }
    return m_index;
}

QList<MailFolder> MovePaletteModel::choices() const
{
    const QStringList words = wordsOf(m_query);
    QList<MailFolder> out;
    for (const Entry &e : index())
        if (std::all_of(words.cbegin(), words.cend(), [&](const QString &w) { return e.folded.contains(w); }))
            out.append(e.folder);
    return out;
}

std::optional<QString> MovePaletteModel::firstChoice() const
{
    const QList<MailFolder> offered = choices();
    if (offered.isEmpty())
        return std::nullopt;
    return offered.first().id();
}

void MovePaletteModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_selected = firstChoice();
    emit changed();
}

void MovePaletteModel::moveSelection(int delta)
{
    QStringList offered;
    for (const MailFolder &f : choices())
        offered.append(f.id());
    if (offered.isEmpty())
        return;
    const qsizetype at = m_selected ? offered.indexOf(*m_selected) : -1;
    qsizetype to;
    if (at >= 0)
        to = std::clamp<qsizetype>(at + delta, 0, offered.size() - 1);
    else
        to = delta >= 1 ? 0 : offered.size() - 1;
    m_selected = offered.at(to);
    ++m_keyboardMoves;
    emit changed();
    emit keyboardMoved();
}

void MovePaletteModel::choose()
{
    const QList<MailFolder> offered = choices();
    if (offered.isEmpty())
        return;
    for (const MailFolder &f : offered)
        if (m_selected && f.id() == *m_selected) {
            moveTo(f);
            return;
        }
    moveTo(offered.first());
}

void MovePaletteModel::moveTo(const MailFolder &folder)
{
    // The palette goes at once; the move runs on without it.
    const PaletteMail mail = m_mail;
    const QStringList ids = m_ids;
    close();
    if (mail)
        startTask(mail.moveChoices->moveToPickedFolder(ids, folder.id()));
}

void MovePaletteModel::close()
{
    if (m_close)
        m_close();
}

QString MovePaletteModel::title(const MailFolder &folder) const
{
    if (m_mail && m_mail.directory->accounts().size() >= 2)
        if (const auto account = m_mail.directory->account(folder.accountID()))
            return account->displayName() + QStringLiteral(" · ") + folder.displayPath();
    return folder.displayPath();
}

std::optional<QString> MovePaletteModel::hint(const MailFolder &folder) const
{
    if (!m_mail)
        return std::nullopt;
    if (const auto h = m_mail.moveChoices->hintForFolder(folder, m_ids))
        return store::title(*h);
    return std::nullopt;
}

// ---- the view ----

namespace {

using PaletteLook::listHeight;
using PaletteLook::rowHeight;
constexpr int headerHeight = 56;
constexpr int footerHeight = 34;
using PaletteLook::cardWidth;

enum MoveRole { FolderIDRole = Qt::UserRole + 1, FolderIconRole, HintRole, FolderSelectedRole };

class PaletteRows : public ListPalette::Rows {
public:
    explicit PaletteRows(MovePaletteModel *model, QObject *parent) : Rows(parent), m_model(model)
    {
        refill();
    }
    void refill() override
    {
        beginResetModel();
        m_folders = m_model->choices();
        endResetModel();
    }
    int rowOf(const QString &id) const override
    {
        for (int i = 0; i < m_folders.size(); ++i)
            if (m_folders.at(i).id() == id)
                return i;
        return -1;
    }
    const MailFolder &folder(int row) const { return m_folders.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_folders.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_folders.size())
            return {};
        const MailFolder &f = m_folders.at(index.row());
        switch (role) {
        case Qt::DisplayRole: return m_model->title(f);
        case FolderIDRole: return f.id();
        case FolderIconRole: {
            const PaletteMail &mail = m_model->mail();
            return mail ? int(MoveTo::folderIcon(f, *mail.gmailLabels)) : int(HugeIcon::folder);
        }
        case HintRole: return m_model->hint(f).value_or(QString());
        case FolderSelectedRole: return m_model->selected() == f.id();
        default: return {};
        }
    }

private:
    MovePaletteModel *m_model;
    QList<MailFolder> m_folders;
};

class PaletteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(100, rowHeight + 2); }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QWidget *on = option.widget;
        const qreal scale = AppTextSize::shared().scale();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        if (index.data(FolderSelectedRole).toBool()) {
            QPainterPath path;
            path.addRoundedRect(row, 10, 10);
            p->fillPath(path, Palette::selectedFill.resolve(on));
        }
        qreal x = row.left() + 12;
        const QColor secondary = Palette::secondaryText.resolve(on);
        const QColor tertiary = Palette::tertiaryText.resolve(on);
        const qreal icon = 16 * scale;
        IconSet::paint(*p, QRectF(x + (22 - icon) / 2, row.center().y() - icon / 2, icon, icon),
                       HugeIcon(index.data(FolderIconRole).toInt()), secondary);
        x += 22 + 10;
        qreal right = row.right() - 12;
        if (index.data(FolderSelectedRole).toBool()) {
            // The Return key cap of the highlighted row.
            const QFont capFont = kitFont(10);
            const QString cap = QStringLiteral("↩");
            const qreal w = std::max<qreal>(QFontMetricsF(capFont).horizontalAdvance(cap) + 10, 20);
            const QRectF capRect(right - w, row.center().y() - 9, w, 18);
            p->setPen(QPen(tertiary, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            p->setFont(capFont);
            p->drawText(capRect, Qt::AlignCenter, cap);
            right = capRect.left() - 10;
        }
        const QString hint = index.data(HintRole).toString();
        if (!hint.isEmpty()) {
            const QFont hintFont = kitFont(11);
            const qreal w = QFontMetricsF(hintFont).horizontalAdvance(hint);
            p->setFont(hintFont);
            p->setPen(tertiary);
            p->drawText(QRectF(right - w, row.top(), w, row.height()), Qt::AlignVCenter | Qt::AlignRight, hint);
            right -= w + 8;
        }
        const QFont titleFont = kitFont(13);
        p->setFont(titleFont);
        p->setPen(Palette::text.resolve(on));
        const QString title =
            QFontMetricsF(titleFont).elidedText(index.data().toString(), Qt::ElideRight, std::max<qreal>(0, right - x));
        p->drawText(QRectF(x, row.top(), right - x, row.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        p->restore();
    }
};

} // namespace

MovePalette::MovePalette(const PaletteMail &mail, const QStringList &ids, std::function<void()> close, QWidget *parent)
    : ListPalette(HugeIcon::moveTo, cardWidth, parent)
{
    m_model = new MovePaletteModel(mail, ids, std::move(close), this);
    field()->setPlaceholderText(ids.size() == 1 ? localized("Move to folder")
                                                : localized("Move %lld messages to folder", {QString::number(ids.size())}));
    m_rows = new PaletteRows(m_model, this);
    addList(m_rows, new PaletteRowDelegate(nullptr), localized("No folder matches."), localized("to choose"),
            localized("to move"));
    connect(list(), &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_model->moveTo(static_cast<PaletteRows *>(m_rows)->folder(index.row()));
    });
    connect(field(), &QLineEdit::textEdited, m_model, &MovePaletteModel::setQuery);
    connect(m_model, &MovePaletteModel::changed, this, &MovePalette::refill);
    connect(m_model, &MovePaletteModel::keyboardMoved, this, [this] { scrollToChoice(m_model->selected()); });
    restyle();
    refill();
    place();
}

bool MovePalette::handleKey(QKeyEvent *event)
{
    switch (keyOf(event)) {
    case Key::previous: m_model->moveSelection(-1); return true;
    case Key::next: m_model->moveSelection(1); return true;
    case Key::choose: m_model->choose(); return true;
    case Key::close: m_model->close(); return true;
    case Key::clearBefore: m_model->setQuery(clearBeforeCursor()); return true;
    case Key::other: return false;
    }
    return false;
}

void MovePalette::closePalette()
{
    // A click beside the card closes without moving.
    m_model->close();
}


} // namespace qb
