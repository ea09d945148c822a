/*
 * Puts a compose model behind the shell's Composer interface, whether it is edited in a window or
 * in the main frame, and wires both to the app's services. installComposers gives the store's
 * scheduler its send-later server, builds the tools and returns the closures that open a window or
 * make an inline composer; a host widget then shows whichever inline composer is current. The AI
 * closures share one service, while each model keeps its own writer. Undoing a send from a window
 * works only after installComposers, which leaves the window keeper under the owner.
 */
#include "app/AppCompose.h"
#include "contacts/ContactBook.h"
#include "app/AppInstall.h"

#include "ai/AIService.h"
#include "ai/AISettings.h"
#include "app/AppConfig.h"
#include "app/crash/CrashTrail.h"
#include "app/AppServices.h"
#include "app/WindowCommands.h"
#include "app/mail/LibraryMail.h"
#include "telemetry/AnalyticsEvents.h"
#include "voice/VoiceDictation.h"
#include "app/Composer.h"
#include "ai/compose/ComposeAIWriting.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/ComposeModel.h"
#include "mail/compose/LaterServer.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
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
    // The model is held weakly because either side may go first: an inline composer owns its
    // model, while a window's composer borrows the window's. Once the model is gone, the answers
    // are an empty draft and false.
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
        // The draft is taken out, changed and set back whole, so everything but the account stays
        // as it was.
        Draft d = m_model->draft();
        d.accountID = accountID;
        m_model->setDraft(d);
    }
    bool keepOnDevice() override
    {
        if (!m_model || !m_mail)
            return false;
        // savedAs tells whether the draft was really kept. The model is marked only after that
        // check; marked earlier, a draft that failed to save would pass for a saved one.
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
        // The answer is the model's own, given once its save has ended.
        co_return co_await model->save(m_mail);
    }

private:
    QPointer<ComposeModel> m_model;
    ComposeMail m_mail;
};

// Shows the inline composer of the moment; a new model gets a fresh view.
class InlineComposerHost : public QWidget {
public:
    // The composers, the preferences and the store's parts outlive the frame's views.
    InlineComposerHost(Composers &composers, ComposeView::Tools tools, ComposerMail mail, MailPreferences *preferences,
                       QWidget *parent)
        : QWidget(parent), m_composers(&composers), m_tools(std::move(tools)), m_mail(std::move(mail)),
          m_preferences(preferences)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Listens first and then refreshes once itself: a composer may already be there when the
        // host is made, and no change would announce it.
        composers.whenComposingChanged(this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh()
    {
        // No composer, or one of another kind, gives no model, and the host then stays empty.
        auto *composer = dynamic_cast<ModelComposer *>(m_composers->composing());
        ComposeModel *model = composer ? composer->model() : nullptr;
        // The same model keeps its view, so a signal that changes nothing here doesn't rebuild the
        // editor while it is being typed in.
        if (m_view && m_view->model() == model)
            return;
        // The old view may be the one asking to close: it goes once it returns.
        if (m_view) {
            m_view->hide();
            m_view->deleteLater();
        }
        // Cleared by hand, as the pointer clears itself only when the view is deleted. Until then
        // another refresh could take the outgoing, hidden view for the current one and keep it.
        m_view = nullptr;
        if (!model)
            return;
        ComposeView::Host host;
        host.isInline = true;
        host.tools = m_tools;
        Composers *composers = m_composers;
        host.close = [composers] { composers->closeInlineComposer(false); };
        // Inside the main frame there is no window of the composer's own to title.
        host.setTitle = [](const QString &) {};
        host.openInWindow = [composers] { composers->popOutComposer(); };
        host.fromAssistant = [composers] { return composers->composesForAssistant(); };
        host.backToAssistant = [composers] { composers->backToAssistant(); };
        m_view = new ComposeView(model, m_mail, m_preferences, std::move(host), this);
        layout()->addWidget(m_view);
    }

    Composers *m_composers;
    ComposeView::Tools m_tools;
    ComposerMail m_mail;
    MailPreferences *m_preferences;
    QPointer<ComposeView> m_view;
};

// The settings key of the device's id. Under another key the stored id wouldn't be found, and the
// device would be given a new one.
const QString laterDeviceKey = QStringLiteral("laterDeviceID");

// How this device is known to the send-later service: an id kept in the
// settings and a secret kept in the keychain, both made on first use.
// Nothing when the keychain can't keep the secret.
QCoro::Task<std::optional<LaterServer::Caller>> laterCaller(QPointer<UserDefaults> defaults, std::shared_ptr<SecretStore> secrets)
{
    if (!defaults || !secrets)
        co_return std::nullopt;
    // The settings are used only before the first wait, so the check above still holds here. The
    // id is stored at once and stays the same even if keeping the secret fails below.
    QString id = defaults->string(laterDeviceKey).value_or(QString());
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults->set(laterDeviceKey, id);
    }
    std::optional<QString> secret = co_await secrets->read(SecretStore::laterDeviceSecretName());
    if (!secret || secret->isEmpty()) {
        // 32 random bytes from the system's generator become 43 characters: Base64 makes 44 of
        // them, the last a padding sign that is left out. The URL alphabet has no plus or slash.
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        const QString made = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        co_await secrets->write(made, SecretStore::laterDeviceSecretName());
        // Read back to see that the keychain really holds it. If the write failed, or another
        // secret is there by now, the caller gets nothing instead of a secret that wouldn't be
        // found next time.
        secret = co_await secrets->read(SecretStore::laterDeviceSecretName());
        if (!secret || *secret != made)
            co_return std::nullopt;
    }
    co_return LaterServer::Caller{id, *secret};
}

} // namespace

// Gives no server when the configured host is blank or doesn't make a valid address, and the
// scheduler is then handed a null one. The address is the host under https with a closing slash.
std::shared_ptr<LaterServer> makeLaterServer(const AppServices &services)
{
    const QString host = services.config.siteHost.trimmed();
    if (host.isEmpty())
        return nullptr;
    const QUrl base(QStringLiteral("https://") + host + QLatin1Char('/'));
    if (!base.isValid() || base.host().isEmpty())
        return nullptr;
    const QPointer<UserDefaults> defaults(services.defaults);
    const std::shared_ptr<SecretStore> secrets = services.secrets;
    // The id and secret are looked up when the server asks for its caller, so making the server
    // touches neither settings nor keychain. The closure keeps its own handles and no reference to
    // the services.
    LaterServer::CallerProvider caller = [defaults, secrets] { return laterCaller(defaults, secrets); };
    return std::make_shared<LaterServer>(base, std::move(caller), services.http);
}

namespace {

// The composer's AI write box: each compose model gets one writer of its
// own, asking the app's one AI service.
ComposeModel::AIDrafting aiDrafting(const AppServices &services, VoiceDictation &spoken)
{
    // Shared with the views that ask, so that they may outlive the services.
    const std::shared_ptr<AIService> service = services.aiService;
    const std::shared_ptr<AISettings> settings = services.aiSettings;
    const QPointer<VoiceDictation> dictation(&spoken);
    const auto writerOf = [](ComposeModel *model) {
        // The writer is a direct child of its model, which makes it findable without a separate
        // table and lets it go when the model does.
        return model->findChild<ComposeAIWriting *>(QString(), Qt::FindDirectChildrenOnly);
    };
    ComposeModel::AIDrafting drafting;
    drafting.track = [analytics = services.analytics](const QString &event) { analytics::trackNamed(*analytics, event, {}); };
    drafting.start = [service, settings, dictation, writerOf](ComposeModel *model, const QString &instruction,
                                                              std::function<void(const QString &)> replaceWritten,
                                                              std::function<void()> done) {
        if (!model)
            return false;
        // The first draft on a model makes its writer and later ones reuse it, so a new
        // instruction reaches the same writer.
        ComposeAIWriting *writer = writerOf(model);
        if (!writer) {
            AIStreamer stream = [service](const AIRequest &request) {
                if (!service)
                    return AIStream::failing(AIError::notConfigured());
                return service->stream(request);
            };
            // A dictated instruction tells the model the language it was spoken in.
            const auto standing = [settings, dictation, writerOf, modelRef = QPointer<ComposeModel>(model)] {
                if (!settings)
                    return QString();
                const QString instructions = settings->instructions();
                // The writer is looked up when the instructions are wanted, because it doesn't
                // exist yet when this closure is made. The weak model reference covers a model
                // that has gone by then, and the plain instructions are used.
                ComposeAIWriting *current = modelRef ? writerOf(modelRef) : nullptr;
                return current && dictation ? dictation->addingSpokenLanguageNote(instructions, current->instruction())
                                            : instructions;
            };
            // The model is passed as parent too, which is what lets writerOf find this writer next
            // time.
            writer = new ComposeAIWriting(model, std::move(stream), standing, model);
        }
        // Set before drafting: draft() is given only the place to write to, and the language note
        // is made from the writer's current instruction.
        writer->setInstruction(instruction);
        // `done` once, when this draft ends (written, failed or stopped).
        auto watch = std::make_shared<QMetaObject::Connection>();
        *watch = QObject::connect(writer, &ComposeAIWriting::changed, writer, [writer, done, watch] {
            // The writer also signals changes while it is still drafting; those don't count as the
            // end.
            if (writer->isDrafting())
                return;
            // Disconnected before `done` runs, so a `done` that starts the next draft isn't called
            // again by that draft's changes. The connection sits in a shared holder because the
            // closure is made before connect() returns it.
            QObject::disconnect(*watch);
            done();
        });
        // The watch is already in place here, so a draft that ends very quickly is noticed too.
        if (writer->draft(std::move(replaceWritten)))
            return true;
        // A draft that didn't start must leave no watch behind, or the end of the next one would
        // call this one's `done`. The caller learns of it from the false.
        QObject::disconnect(*watch);
        return false;
    };
    drafting.stop = [writerOf](ComposeModel *model) {
        // A model that never drafted has no writer, and none is made just to be stopped.
        if (ComposeAIWriting *writer = model ? writerOf(model) : nullptr)
            writer->stop();
    };
    return drafting;
}

// Fix Grammar and Suggest Replies in the composer ask the same service.
ComposeView::AITools aiTools(const AppServices &services)
{
    ComposeView::AITools tools;
    tools.stream = [service = services.aiService](const AIRequest &request) {
        if (!service)
            return AIStream::failing(AIError::notConfigured());
        return service->stream(request);
    };
    tools.suggestions = services.replySuggestions;
    // Read at each request, so a change to the instructions counts from the next one without
    // making the tools again.
    tools.instructions = [settings = services.aiSettings] { return settings ? settings->instructions() : QString(); };
    return tools;
}

} // namespace

// Gathers what a compose view needs beyond its model. The AI closures share ownership of their
// service and settings, while the contacts are a plain pointer, so the contact book has to outlive
// the views.
ComposeView::Tools composeTools(const AppServices &services, VoiceDictation &dictation)
{
    ComposeView::Tools tools;
    tools.ai = aiTools(services);
    tools.drafting = aiDrafting(services, dictation);
    // Tracking needs the maker's service, which a build without a site lacks.
    tools.tracks = !services.config.siteHost.trimmed().isEmpty();
    // The recipients complete from the one contact book.
    tools.contacts = services.contacts.get();
    // The composer's Templates menu.
    tools.templates = [organizer = QPointer<Organizer>(services.organizer.get())] {
        // Built anew each time the templates are asked for, so edits to them show; with the
        // organizer gone the list is empty.
        QList<ComposeView::Template> out;
        if (organizer)
            for (const auto &c : organizer->templateChoices())
                out.append({c.title, {c.subject, c.recipients, c.html}, c.files});
        return out;
    };
    return tools;
}

// Run once the services exist: it reads the store, preferences and settings straight away. The
// closures it returns keep plain pointers to them and to the composers, which must therefore
// outlive the closures.
InstalledComposers installComposers(const AppInstall &in, Composers &composers, VoiceDictation &dictation)
{
    AppServices &services = in.services;
    services.store->scheduler().setLaterServer(makeLaterServer(services));
    const ComposeMail mail = in.mail.compose;
    const ComposeView::Tools tools = composeTools(services, dictation);
    // A child of the owner, which undoSendInComposeWindow relies on: it searches the owner's
    // direct children for this object.
    auto *windows = new ComposeWindows(in.mail.composer, services.preferences.get(), services.defaults, tools, &in.owner);
    // The composers and what the inline composer is made with are the
    // state's, which holds these closures.
    Composers *kept = &composers;
    InstalledComposers installed;
    installed.openWindow = [kept, windows, mail](const Draft &draft, bool startsUnsaved) {
        // A window already holding the draft comes forward; it has its composer.
        if (ComposeWindow *open = windows->holding(draft)) {
            open->bringForward();
            return;
        }
        ComposeWindow *window = windows->open(draft, startsUnsaved);
        // Made as a child of the window, so the composer goes when the window does.
        kept->addComposeWindow(new ModelComposer(window->model(), mail, window));
        // The crash trail's "compose", while the window is there.
        CrashTrail::enter(QStringLiteral("compose"));
        // Tied to the window's destruction, so each enter above has its leave however the window
        // closes. The closure holds nothing, as the window is already being taken apart when it
        // runs.
        QObject::connect(window, &QObject::destroyed, [] { CrashTrail::leave(QStringLiteral("compose")); });
    };
    MailPreferences *preferences = services.preferences.get();
    MailStore *store = services.store.get();
    installed.makeInline = [preferences, store, drafting = tools.drafting, mail](const Draft &draft, bool startsUnsaved) -> Composer * {
        // The signature preference and the app's identity are read for each new composer, so a
        // changed preference counts from the next one.
        auto *model = new ComposeModel(draft, preferences->addsSignature(), startsUnsaved, drafting,
                                       store->drafting().appIdentity());
        auto *composer = new ModelComposer(model, mail);
        // The model is made first because the composer's constructor needs it, and then handed
        // over to it. The composer itself has no parent here, so whoever calls this has to take
        // charge of it.
        model->setParent(composer);
        return composer;
    };
    if (in.views) {
        // Copied out so that the maker, which runs later, doesn't refer back to the install's own
        // argument.
        const ComposerMail composerMail = in.mail.composer;
        in.views->addView(FrameViews::Slot::composer, std::nullopt, [kept, tools, composerMail, preferences](FrameContext &, QWidget *parent) {
            return new InlineComposerHost(*kept, tools, composerMail, preferences, parent);
        });
    }
    return installed;
}

// Makes the same host as the registered composer view, but directly and with a set of tools of its
// own.
QWidget *makeInlineComposerHost(Composers &composers, const AppServices &services, const LibraryMail &mail,
                                VoiceDictation &dictation, QWidget *parent)
{
    return new InlineComposerHost(composers, composeTools(services, dictation), mail.composer, services.preferences.get(),
                                  parent);
}

// Takes back a send only while its countdown runs. With no window keeper, a window that holds no
// compose model, no send under way or one past the countdown, it answers false and changes
// nothing.
bool undoSendInComposeWindow(QObject &owner, const ComposeMail &mail, QWidget *window)
{
    auto *windows = owner.findChild<ComposeWindows *>(QString(), Qt::FindDirectChildrenOnly);
    ComposeModel *model = windows ? windows->model(window) : nullptr;
    if (!model || !model->sending() || model->sending()->stage != ComposeModel::Sending::Stage::counting)
        return false;
    model->undoSend(mail);
    return true;
}

void composeFeedback(const AppServices &services, WindowCommands &windows)
{
    const AppConfig &config = services.config;
    MailStore &store = *services.store;
    // From the default sending account, else the first: feedback never
    // waits on a choice of sender.
    std::optional<MailAccount> from = store.drafting().defaultSendingAccount();
    // With no account at all the sender stays empty, and the message is still composed.
    if (!from && !store.directory().accounts().isEmpty())
        from = store.directory().accounts().constFirst();
    Draft draft = Compose::newMessage(from, services.preferences->addsSignature(), store.drafting().appIdentity());
    QString facts = config.name;
    // An empty version or build is left out together with its space or brackets, so the line never
    // shows an empty pair. The system's name and the processor type always follow.
    if (!config.version.isEmpty())
        facts += QLatin1Char(' ') + config.version;
    if (!config.build.isEmpty())
        facts += QStringLiteral(" (") + config.build + QLatin1Char(')');
    facts += QStringLiteral(" \u00b7 ") + QSysInfo::prettyProductName() + QStringLiteral(" \u00b7 ") + QSysInfo::currentCpuArchitecture();
    Mailto mail;
    // Without a configured support address the message opens with no recipient filled in.
    if (!config.supportEmail.isEmpty())
        mail.to = {config.supportEmail};
    mail.subject = config.name + QStringLiteral(" feedback");
    // The facts go at the very end, after the prepared text, in the body the user sees before
    // sending.
    mail.body = Compose::feedbackBody(config.name) + facts;
    windows.compose(Compose::applyMailto(draft, mail), true);
}

} // namespace qb
