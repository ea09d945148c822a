// The application state's composers: the one inside the main window, the
// compose windows, the one a draft is held by, and the selected draft
// continued inline.
#include "app/AppState.h"

#include "ai/assistant/QuillAISession.h"
#include "app/AppAssistant.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/StartTask.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace qb {

namespace {

// Observed fields tell their observers only of a real change.
template<typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

// The composer that leaves the slot is neither deleted nor saved here. A caller that still needs
// it takes its own pointer first, as closeInlineComposer and popOutComposer do.
void AppState::setComposing(Composer *composer)
{
    if (composer == m_composing)
        return;
    m_composing = composer;
    emit composingChanged();
}

QList<Composer *> AppState::composeWindows() const
{
    // Entries can be null and stay in the list, so they are skipped here rather than by each
    // caller.
    QList<Composer *> list;
    for (const auto &c : m_composeWindows)
        if (c)
            list.append(c);
    return list;
}

void AppState::whenComposingChanged(QObject *context, std::function<void()> changed)
{
    connect(this, &AppState::composingChanged, context, std::move(changed));
}

void AppState::backToAssistant()
{
    // Card, composer and draft are read before closing, which empties the slot and may schedule
    // the composer's deletion.
    const std::optional<QUuid> card = m_composerFromQuillAI;
    Composer *composer = m_composing;
    if (!card || !composer)
        return;
    const Draft draft = composer->draft();
    // Back to the card, not discarded: the card takes the draft as it stands.
    m_composerFromQuillAI.reset();
    // With the card already cleared, this close finds none to report a discard to; false keeps it
    // from also saving the draft to the store.
    closeInlineComposer(false);
    if (QuillAISession *session = m_assistant->session())
        session->emailReturned(*card, draft);
    showQuillAI();
}

void AppState::composeForAssistant(const Draft &draft, const QUuid &card)
{
    compose(draft, true);
    // Set after compose, not before: compose may close the inline composer, which takes whatever
    // card is set and reports the old mail's fate to it.
    m_composerFromQuillAI = card;
}

void AppState::addComposeWindow(Composer *composer)
{
    m_composeWindows.append(composer);
}

QList<Composer *> AppState::openComposers() const
{
    // Windows come first and the inline composer last, so composerHolding prefers a window when
    // both would match.
    auto list = composeWindows();
    if (m_composing)
        list.append(m_composing);
    return list;
}
Composer *AppState::composerHolding(const Draft &draft) const
{
    // A draft that was never saved has no stored copy to compare, so it never matches and gets a
    // composer of its own.
    if (!draft.savedAs)
        return nullptr;
    for (Composer *c : openComposers())
        if (!c->isSent() && isSameCopy(c->draft().savedAs, draft.savedAs))
            return c;
    return nullptr;
}

void AppState::bringForward(Composer *composer, bool withKeyboard)
{
    // The inline composer has no window of its own: bringing it forward means presenting the main
    // window, whatever withKeyboard says.
    if (composer == m_composing) {
        presentMainWindow();
        return;
    }
    // A compose window's composer is its window's child.
    auto *window = qobject_cast<QWidget *>(composer->parent());
    if (!window)
        return;
    // The parent may be a widget inside the window; raising and activating need the top-level one.
    window = window->window();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    // Skipped when a draft was merely selected in the list, so that arrow keys and typing stay
    // there.
    if (withKeyboard)
        window->activateWindow();
}

void AppState::compose(const Draft &draft, bool startsUnsaved)
{
    // One draft, one composer: the one already holding it comes forward.
    if (Composer *open = composerHolding(draft)) {
        bringForward(open, true);
        return;
    }
    // The checks run from the strongest reason for a window to the weakest: the user's preference,
    // then where the keyboard is, then the screen shown. Only when none applies does the draft go
    // inline.
    if (m_services->preferences->composesInWindow()) {
        openComposeWindow(draft, startsUnsaved);
        return;
    }
    // A reply begun in a message window never replaces the main window's content.
    QWidget *key = QApplication::activeWindow();
    if (key && key->inherits("qb::MailWindow") && key->objectName() != QLatin1String("MainWindow")) {
        openComposeWindow(draft, startsUnsaved);
        return;
    }
    // The calendar screen has no detail column: an inline composer would go
    // unseen there (an invitation to the guests among them), and be dropped
    // untouched as soon as the screen changes.
    if (m_navigation->screen() == Screen::calendar) {
        openComposeWindow(draft, startsUnsaved);
        return;
    }
    // There is one inline slot, so its present composer is closed first, and saved if it needs it,
    // before a new one is made.
    closeInlineComposer(true);
    presentMainWindow();
    if (!m_makeInlineComposer) {
        tellNotAvailable(QCoreApplication::translate("AppState", "Writing mail"));
        return;
    }
    Composer *composer = m_makeInlineComposer(draft, startsUnsaved);
    if (!composer)
        return;
    // Being this object's child marks the composer as owned: closeInlineComposer and
    // popOutComposer delete only a composer with this parent. It is set before observers hear of
    // the composer.
    composer->setParent(this);
    setComposing(composer);
}

void AppState::popOutComposer()
{
    if (!m_composing)
        return;
    QPointer<Composer> model = m_composing;
    setComposing(nullptr);
    // The window gets a copy of the draft. Passing needsSaving on keeps unsaved edits counted as
    // unsaved there; a plain false would let them be taken for stored text.
    openComposeWindow(model->draft(), model->needsSaving());
    if (model->parent() == this)
        model->deleteLater();
}

// Empties the inline slot at once, then lets the composer go: directly when there is nothing to
// save, otherwise after an asynchronous save. With `save` false the edits are dropped.
void AppState::closeInlineComposer(bool save)
{
    if (!m_composing)
        return;
    QPointer<Composer> model = m_composing;
    setComposing(nullptr);
    // The assistant's card follows what became of its mail here.
    if (const std::optional<QUuid> card = std::exchange(m_composerFromQuillAI, std::nullopt))
        if (QuillAISession *session = m_assistant ? m_assistant->session() : nullptr) {
            using Stage = QuillAISession::Email::Stage;
            // Sending is tested first because it outranks the `save` flag: a mail on its way is
            // reported as sent even when closed with false. An untouched mail closed with true
            // goes back to its card.
            if (model->isSending())
                session->emailLeftComposer(*card, Stage::sent);
            else if (!save)
                session->emailLeftComposer(*card, Stage::discarded);
            else if (model->needsSaving())
                session->emailLeftComposer(*card, Stage::saved);
            else
                session->emailReturned(*card, model->draft());
        }
    // Read now and handed on, so that the decision to delete does not depend on the parent after
    // the save.
    const bool owned = model->parent() == this;
    if (!save || !model->needsSaving() || model->isSending()) {
        if (owned)
            model->deleteLater();
        return;
    }
    // A draft without an account takes the first one before it is saved; with no accounts it is
    // left as it is.
    const auto list = accounts();
    if (model->draft().accountID.isEmpty() && !list.isEmpty())
        model->setDraftAccount(list.first().id);
    // The lambda captures nothing: a coroutine's parameters are copied into its frame, while
    // captures would be gone with the lambda once this method returns. The composer is deleted
    // only after the save, which runs on it.
    auto saveAndForget = [](QPointer<AppState> self, QPointer<Composer> model, bool owned) -> QCoro::Task<void> {
        if (self)
            co_await self->saveInlineDraft(model);
        if (owned && model)
            model->deleteLater();
    };
    startTask(saveAndForget(this, model, owned));
}

// Gives the id of the draft to continue inline, or none unless the found messages all lie in
// drafts folders and form one conversation. Two copies dated 9:00 and 9:05 give the 9:05 one; a
// draft selected along with an inbox message gives the roles {drafts, inbox} and so none.
std::optional<QString> AppState::selectedDraftID() const
{
    if (m_services->preferences->composesInWindow())
        return std::nullopt;
    const QSet<QString> selection = m_store->listState().selection();
    if (selection.isEmpty())
        return std::nullopt;
    std::optional<MailMessage> newest;
    QSet<MailFolder::Role> roles;
    for (const auto &id : selection) {
        const auto message = m_store->message(id);
        if (!message)
            continue;
        if (const auto folder = m_store->directory().folder((*message)->folderID))
            roles.insert(folder->role);
        // Strictly older is replaced, so of two equal dates the first one met stays.
        if (!newest || (*newest)->date < (*message)->date)
            newest = message;
    }
    // One conversation: its copies in other accounts count as its members.
    if (roles != QSet<MailFolder::Role>{MailFolder::Role::drafts}
        || m_store->reads().expandToConversations(QStringList(selection.cbegin(), selection.cend())).size() != 1)
        return std::nullopt;
    return newest ? std::optional<QString>((*newest)->id()) : std::nullopt;
}

bool AppState::opensSelectedDraft() const
{
    if (m_composing)
        return false;
    const auto id = selectedDraftID();
    // A draft already opened from the selection is not offered again, so closing its composer does
    // not bring it straight back while it stays selected.
    return id && id != m_openedDraft;
}

void AppState::whenOpenedDraftChanged(QObject *context, std::function<void()> changed)
{
    connect(this, &AppState::openedDraftChanged, context, std::move(changed));
}

void AppState::openSelectedDraft()
{
    const auto id = selectedDraftID();
    if (!id || id == m_openedDraft)
        return;
    // An inline composer is not tested for here; openDraft does so after loading, when the answer
    // counts.
    startTask(openDraft(*id));
}

// The id is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle at the first wait.
QCoro::Task<void> AppState::openDraft(QString id)
{
    QPointer<AppState> self(this);
    QPointer<MailStore> store = m_store;
    const auto draft = co_await store->drafting().draftFromMessage(id);
    if (!self)
        co_return;
    // The user may have moved on while the draft loaded.
    if (draft && self->m_store->listState().selection().contains(id) && !self->m_composing) {
        // Held by a window already: it shows, and the keyboard stays in the list.
        if (Composer *open = self->composerHolding(*draft))
            self->bringForward(open, false);
        else
            self->compose(*draft, false);
    }
    // Recorded even when the draft did not load or the selection moved on, so the same id is not
    // tried over and over. It comes after compose, so observers hear of it once the composer is in
    // place.
    if (assignChanged(self->m_openedDraft, std::optional<QString>(id)))
        emit self->openedDraftChanged();
}

void AppState::openComposeWindow(const Draft &draft, bool startsUnsaved)
{
    if (m_openComposeWindow)
        m_openComposeWindow(draft, startsUnsaved);
    else
        tellNotAvailable(QCoreApplication::translate("AppState", "Writing mail"));
}

QCoro::Task<void> AppState::saveInlineDraft(QPointer<Composer> composer)
{
    if (!composer)
        co_return;
    QPointer<AppState> self(this);
    // Only a successful save brings the notice; on false nothing is shown from here.
    const bool saved = co_await composer->save();
    if (saved && self)
        self->showNotice(QCoreApplication::translate("AppState", "Saved to Drafts"), NoticeKind::done);
}

// Saves one composer after another. Each pointer is tested on its turn, since a composer can go
// while an earlier one is being saved. If the state itself goes, saving continues, only without
// filling in accounts.
QCoro::Task<void> AppState::saveComposers(QList<QPointer<Composer>> composers)
{
    QPointer<AppState> self(this);
    for (const auto &composer : composers) {
        if (!composer || !composer->needsSaving())
            continue;
        if (composer->draft().accountID.isEmpty() && self) {
            const auto list = self->accounts();
            if (!list.isEmpty())
                composer->setDraftAccount(list.first().id);
        }
        QPointer<Composer> current = composer;
        co_await current->save();
    }
}
} // namespace qb
