#include "app/AppCompose.h"
#include "contacts/ContactBook.h"
#include "app/AppInstall.h"

#include "ai/assistant/QuillAISession.h"
#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/AppAssistant.h"
#include "app/AppConfig.h"
#include "app/crash/CrashTrail.h"
#include "app/AppState.h"
#include "voice/VoiceDictation.h"
#include "app/Composer.h"
#include "ai/compose/ComposeAIWriting.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/ComposeModel.h"
#include "mail/compose/LaterServer.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/SavedDrafts.h"
#include "organizer/Organizer.h"
#include "platform/keychain/SecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/compose/ComposeView.h"
#include "ui/compose/ComposeWindows.h"
#include "ui/window/RegisteredViews.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>
#include <QVBoxLayout>

namespace qb {

namespace {

// The shell's view of one compose model.
class ModelComposer : public Composer {
public:
    ModelComposer(ComposeModel *model, ComposeMail mail, QObject *parent = nullptr)
        : Composer(parent), m_model(model), m_mail(std::move(mail))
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
        if (!m_model || !m_mail)
            return false;
        const Draft kept = m_mail.savedDrafts->keepOnDevice(m_model->draft());
        if (!kept.savedAs)
            return false;
        m_model->markSaved(kept);
        return true;
    }
    QCoro::Task<bool> save() override
    {
        const QPointer<ComposeModel> model = m_model;
        if (!model || !m_mail)
            co_return false;
        co_return co_await model->save(m_mail);
    }

private:
    QPointer<ComposeModel> m_model;
    ComposeMail m_mail;
};

// The assistant's email card came to the inline composer: its draft goes
// back to the card as it stands now, and the assistant shows.
void backToAssistant(AppState &state)
{
    const std::optional<QUuid> card = state.composerFromQuillAI();
    Composer *composer = state.composing();
    if (!card || !composer)
        return;
    const Draft draft = composer->draft();
    state.closeInlineComposer(false);
    AppAssistant &assistant = AppAssistant::of(state);
    if (QuillAISession *session = assistant.session())
        session->emailReturned(*card, draft);
    assistant.show();
}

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
        host.tools = composeTools(*m_state);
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
        host.fromAssistant = [state] { return state && state->composerFromQuillAI().has_value(); };
        host.backToAssistant = [state] {
            if (state)
                backToAssistant(*state);
        };
        m_view = new ComposeView(model, m_state->libraryMail().composer, &m_state->preferences(), std::move(host), this);
        layout()->addWidget(m_view);
    }

    QPointer<AppState> m_state;
    QPointer<ComposeView> m_view;
};

const QString laterDeviceKey = QStringLiteral("laterDeviceID");
const QString laterSecretName = QStringLiteral("later-device-secret");

// How this device is known to the send-later service: an id kept in the
// settings and a secret kept in the keychain, both made on first use.
// Nothing when the keychain can't keep the secret.
QCoro::Task<std::optional<LaterServer::Caller>> laterCaller(QPointer<AppState> state, std::shared_ptr<SecretStore> secrets)
{
    if (!state || !secrets)
        co_return std::nullopt;
    QString id = state->defaults().string(laterDeviceKey).value_or(QString());
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        state->defaults().set(laterDeviceKey, id);
    }
    std::optional<QString> secret = co_await secrets->read(laterSecretName);
    if (!secret || secret->isEmpty()) {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        const QString made = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        co_await secrets->write(made, laterSecretName);
        secret = co_await secrets->read(laterSecretName);
        if (!secret || *secret != made)
            co_return std::nullopt;
    }
    co_return LaterServer::Caller{id, *secret};
}

} // namespace

std::shared_ptr<LaterServer> makeLaterServer(AppState &state)
{
    const QString host = state.config().siteHost.trimmed();
    if (host.isEmpty())
        return nullptr;
    const QUrl base(QStringLiteral("https://") + host + QLatin1Char('/'));
    if (!base.isValid() || base.host().isEmpty())
        return nullptr;
    const QPointer<AppState> weak = &state;
    const std::shared_ptr<SecretStore> secrets = state.secrets();
    LaterServer::CallerProvider caller = [weak, secrets] { return laterCaller(weak, secrets); };
    return std::make_shared<LaterServer>(base, std::move(caller), state.http());
}

namespace {

// The composer's AI write box: each compose model gets one writer of its
// own, asking the app's one AI service.
ComposeModel::AIDrafting aiDrafting(AppState &state)
{
    const QPointer<AppState> weak = &state;
    const auto writerOf = [](ComposeModel *model) {
        return model->findChild<ComposeAIWriting *>(QString(), Qt::FindDirectChildrenOnly);
    };
    ComposeModel::AIDrafting drafting;
    drafting.track = [weak](const QString &event) {
        if (weak)
            weak->trackUsage(event);
    };
    drafting.start = [weak, writerOf](ComposeModel *model, const QString &instruction,
                                      std::function<void(const QString &)> replaceWritten, std::function<void()> done) {
        if (!weak || !model)
            return false;
        ComposeAIWriting *writer = writerOf(model);
        if (!writer) {
            AIStreamer stream = [weak](const AIRequest &request) {
                if (!weak || !weak->aiService())
                    return AIStream::failing(AIError::notConfigured());
                return weak->aiService()->stream(request);
            };
            // A dictated instruction tells the model the language it was spoken in.
            const auto standing = [weak, writerOf, modelRef = QPointer<ComposeModel>(model)] {
                if (!weak || !weak->aiSettings())
                    return QString();
                const QString instructions = weak->aiSettings()->instructions();
                ComposeAIWriting *current = modelRef ? writerOf(modelRef) : nullptr;
                return current ? weak->dictation().addingSpokenLanguageNote(instructions, current->instruction())
                               : instructions;
            };
            writer = new ComposeAIWriting(model, std::move(stream), standing, model);
        }
        writer->setInstruction(instruction);
        // `done` once, when this draft ends (written, failed or stopped).
        auto watch = std::make_shared<QMetaObject::Connection>();
        *watch = QObject::connect(writer, &ComposeAIWriting::changed, writer, [writer, done, watch] {
            if (writer->isDrafting())
                return;
            QObject::disconnect(*watch);
            done();
        });
        if (writer->draft(std::move(replaceWritten)))
            return true;
        QObject::disconnect(*watch);
        return false;
    };
    drafting.stop = [writerOf](ComposeModel *model) {
        if (ComposeAIWriting *writer = model ? writerOf(model) : nullptr)
            writer->stop();
    };
    return drafting;
}

// Fix Grammar and Suggest Replies in the composer ask the same service.
ComposeView::AITools aiTools(AppState &state)
{
    const QPointer<AppState> weak = &state;
    ComposeView::AITools tools;
    tools.stream = [weak](const AIRequest &request) {
        if (!weak || !weak->aiService())
            return AIStream::failing(AIError::notConfigured());
        return weak->aiService()->stream(request);
    };
    tools.suggestions = state.replySuggestions();
    tools.instructions = [weak] {
        return weak && weak->aiSettings() ? weak->aiSettings()->instructions() : QString();
    };
    return tools;
}

} // namespace

ComposeView::Tools composeTools(AppState &state)
{
    const QPointer<AppState> weak = &state;
    ComposeView::Tools tools;
    tools.ai = aiTools(state);
    tools.drafting = aiDrafting(state);
    // Tracking needs the maker's service, which a build without a site lacks.
    tools.tracks = !state.config().siteHost.trimmed().isEmpty();
    // The recipients complete from the one contact book.
    tools.contacts = &state.contacts();
    // The composer's Templates menu.
    tools.templates = [weak] {
        QList<ComposeView::Template> out;
        if (weak)
            for (const auto &c : weak->organizer().templateChoices())
                out.append({c.title, {c.subject, c.recipients, c.html}, c.files});
        return out;
    };
    return tools;
}

void installComposers(const AppInstall &in)
{
    AppState &state = in.state;
    state.mailStore().scheduler().setLaterServer(makeLaterServer(state));
    const ComposeMail mail = in.mail.compose;
    auto *windows = new ComposeWindows(in.mail.composer, &state.preferences(), &state.defaults(), composeTools(state), &state);
    const QPointer<AppState> weak = &state;
    state.setComposeWindowOpener([weak, windows, mail](const Draft &draft, bool startsUnsaved) {
        if (!weak)
            return;
        ComposeWindow *window = windows->open(draft, startsUnsaved);
        weak->addComposeWindow(new ModelComposer(window->model(), mail, window));
        // The crash trail's "compose", while the window is there.
        CrashTrail::enter(QStringLiteral("compose"));
        QObject::connect(window, &QObject::destroyed, [] { CrashTrail::leave(QStringLiteral("compose")); });
    });
    state.setInlineComposerMaker([weak, mail](const Draft &draft, bool startsUnsaved) -> Composer * {
        if (!weak)
            return nullptr;
        auto *model = new ComposeModel(draft, weak->preferences().addsSignature(), startsUnsaved, aiDrafting(*weak),
                                       weak->mailStore().drafting().appIdentity());
        auto *composer = new ModelComposer(model, mail);
        model->setParent(composer);
        return composer;
    });
    if (in.views)
        in.views->addView(FrameViews::Slot::composer, std::nullopt, [&state](FrameContext &, QWidget *parent) {
            return makeInlineComposerHost(state, parent);
        });
}

QWidget *makeInlineComposerHost(AppState &state, QWidget *parent) { return new InlineComposerHost(state, parent); }

bool undoSendInComposeWindow(AppState &state, QWidget *window)
{
    auto *windows = state.findChild<ComposeWindows *>(QString(), Qt::FindDirectChildrenOnly);
    ComposeModel *model = windows ? windows->model(window) : nullptr;
    if (!model || !model->sending() || model->sending()->stage != ComposeModel::Sending::Stage::counting)
        return false;
    model->undoSend(state.libraryMail().compose);
    return true;
}

void composeFeedback(AppState &state)
{
    const AppConfig &config = state.config();
    // From the default sending account, else the first: feedback never
    // waits on a choice of sender.
    std::optional<MailAccount> from = state.mailStore().drafting().defaultSendingAccount();
    if (!from && !state.mailStore().accounts().isEmpty())
        from = state.mailStore().accounts().constFirst();
    Draft draft = Compose::newMessage(from, state.preferences().addsSignature(), state.mailStore().drafting().appIdentity());
    QString facts = config.name;
    if (!config.version.isEmpty())
        facts += QLatin1Char(' ') + config.version;
    if (!config.build.isEmpty())
        facts += QStringLiteral(" (") + config.build + QLatin1Char(')');
    facts += QStringLiteral(" \u00b7 ") + QSysInfo::prettyProductName() + QStringLiteral(" \u00b7 ") + QSysInfo::currentCpuArchitecture();
    Mailto mail;
    if (!config.supportEmail.isEmpty())
        mail.to = {config.supportEmail};
    mail.subject = config.name + QStringLiteral(" feedback");
    mail.body = Compose::feedbackBody(config.name) + facts;
    state.compose(Compose::applyMailto(draft, mail), true);
}

} // namespace qb
