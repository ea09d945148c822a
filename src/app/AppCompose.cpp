#include "app/AppCompose.h"

#include "app/AppState.h"
#include "app/Composer.h"
#include "mail/compose/ComposeModel.h"
#include "mail/store/MailStore.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindows.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qb {

namespace {

// The shell's view of one compose model.
class ModelComposer : public Composer {
public:
    ModelComposer(ComposeModel *model, MailStore *store, QObject *parent = nullptr)
        : Composer(parent), m_model(model), m_store(store)
    {
    }
    ComposeModel *model() const { return m_model; }

    Draft draft() const override { return m_model ? m_model->draft() : Draft(); }
    Draft lastSaved() const override { return m_model ? m_model->lastSaved() : Draft(); }
    bool startsUnsaved() const override { return m_model && m_model->startsUnsaved(); }
    bool isSending() const override { return m_model && m_model->isSending(); }
    bool isSent() const override { return m_model && m_model->isSent(); }
    void setDraftAccount(const QString &accountID) override
    {
        if (!m_model)
            return;
        Draft d = m_model->draft();
        d.accountID = accountID;
        m_model->setDraft(d);
    }
    bool keepOnDevice() override
    {
        if (!m_model || !m_store)
            return false;
        const Draft kept = m_store->keepOnDevice(m_model->draft());
        if (!kept.savedAs)
            return false;
        m_model->markSaved(kept);
        return true;
    }
    QCoro::Task<bool> save() override
    {
        const QPointer<ComposeModel> model = m_model;
        if (!model || !m_store)
            co_return false;
        co_return co_await model->save(m_store);
    }

private:
    QPointer<ComposeModel> m_model;
    QPointer<MailStore> m_store;
};

// Shows the inline composer of the moment; a new model gets a fresh view.
class InlineComposerHost : public QWidget {
public:
    InlineComposerHost(AppState &state, QWidget *parent) : QWidget(parent), m_state(&state)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        connect(&state, &AppState::composingChanged, this, &InlineComposerHost::refresh);
        refresh();
    }

private:
    void refresh()
    {
        auto *composer = m_state ? dynamic_cast<ModelComposer *>(m_state->composing()) : nullptr;
        ComposeModel *model = composer ? composer->model() : nullptr;
        if (m_view && m_view->model() == model)
            return;
        // The old view may be the one asking to close: it goes once it returns.
        if (m_view) {
            m_view->hide();
            m_view->deleteLater();
        }
        m_view = nullptr;
        if (!model)
            return;
        ComposeView::Host host;
        host.isInline = true;
        const QPointer<AppState> state = m_state;
        host.close = [state] {
            if (state)
                state->closeInlineComposer(false);
        };
        host.setTitle = [](const QString &) {};
        host.openInWindow = [state] {
            if (state)
                state->popOutComposer();
        };
        m_view = new ComposeView(model, &m_state->mailStore(), &m_state->preferences(), std::move(host), this);
        layout()->addWidget(m_view);
    }

    QPointer<AppState> m_state;
    QPointer<ComposeView> m_view;
};

} // namespace

void installComposers(AppState &state)
{
    MailStore *store = &state.mailStore();
    auto *windows = new ComposeWindows(store, &state.preferences(), &state.defaults(), &state);
    const QPointer<AppState> weak = &state;
    state.setComposeWindowOpener([weak, windows, store](const Draft &draft, bool startsUnsaved) {
        if (!weak)
            return;
        ComposeWindow *window = windows->open(draft, startsUnsaved);
        weak->addComposeWindow(new ModelComposer(window->model(), store, window));
    });
    state.setInlineComposerMaker([weak, store](const Draft &draft, bool startsUnsaved) -> Composer * {
        if (!weak)
            return nullptr;
        auto *model = new ComposeModel(draft, weak->preferences().addsSignature(), startsUnsaved);
        auto *composer = new ModelComposer(model, store);
        model->setParent(composer);
        return composer;
    });
}

QWidget *makeInlineComposerHost(AppState &state, QWidget *parent) { return new InlineComposerHost(state, parent); }

} // namespace qb
