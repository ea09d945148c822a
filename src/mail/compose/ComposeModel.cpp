/*
 * Holds the state of one open composer: the live draft, the last saved one and the stages of a
 * send. Draft changes go through setDraft(), which signals, drops an outdated refusal and starts
 * the timers that keep a typed copy. send() hands the draft to the store's queue; the queue's
 * callbacks, a watch on the store and two timers then move m_sending through counting, going and
 * gone. Coroutines read m_draft again after a wait and stop if the model is gone, so typing
 * meanwhile isn't lost. The editor's own content is changed through editorCall and
 * pictureForEditor.
 */
#include "mail/compose/ComposeModel.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/DraftChecks.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/Notices.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Sending.h"
#include "mail/store/StoreDirectory.h"
#include "mail/text/ComposeHTML.h"
#include "mail/text/PictureData.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <sys/stat.h>
#include <tuple>

namespace qb {

namespace {

// What reading one file gave: its bytes, or the sentence why not.
struct FileRead {
    QString name;
    QString mimeType;
    QByteArray data;
    // When this is set, data is empty.
    std::optional<QString> problem;
};

// Runs on a worker thread. Only regular files (a fifo or a device would
// block or never end), and the size is looked at before a byte is read.
FileRead readFile(const QString &path)
{
    FileRead r;
    r.name = QFileInfo(path).fileName();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The file name alone decides the type. An unknown extension ends as application/octet-stream.
    r.mimeType = type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        r.problem = localized("The file can't be found.");
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.problem = localized("Only files can be attached.");
        return r;
    }
    if (st.st_size > Compose::attachmentLimit) {
        r.problem = localized("It is %@; most mail servers refuse messages over 25 MB.", {Compose::sizeText(st.st_size)});
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.problem = file.errorString();
        return r;
    }
    // The file may have grown since it was looked at: never read past the limit.
    r.data = file.read(Compose::attachmentLimit + 1);
    // A read that fails midway may have returned some bytes; they are dropped so half a file is
    // never attached.
    if (file.error() != QFileDevice::NoError) {
        r.problem = file.errorString();
        r.data.clear();
    } else if (r.data.size() > Compose::attachmentLimit) {
        // The one byte asked for beyond the limit shows this: a result of limit + 1 bytes means
        // the file holds more than is allowed.
        r.problem = localized("It is over 25 MB; most mail servers refuse messages that large.");
        r.data.clear();
    }
    return r;
}

// Goes by the extension and reads nothing. A file that only looks like a picture passes here, and
// insertDropped() attaches it once drawing fails.
bool isPicture(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("image/"));
}

// A picture file as a data: address, at most 2000 pixels; nothing when it
// can't be read or drawn.
std::optional<QString> pictureOfFile(const QString &path)
{
    const FileRead read = readFile(path);
    if (read.problem)
        return std::nullopt;
    return PictureData::pictureDataURL(read.data, read.mimeType);
}

} // namespace

// The later initializers read m_draft because the parameter has been moved from, so m_draft must
// be declared before the members built from it.
ComposeModel::ComposeModel(Draft draft, bool includesSignature, bool startsUnsaved, AIDrafting drafting,
                           Compose::AppIdentity app, QObject *parent)
    : QObject(parent)
    , m_draft(std::move(draft))
    , m_lastSaved(m_draft)
    , m_startsUnsaved(startsUnsaved)
    , m_showsBcc(!m_draft.bcc.isEmpty())
    , m_includesSignature(includesSignature)
    , m_initialHTML(m_draft.html ? *m_draft.html : ComposeHTML::htmlFromPlainText(m_draft.body))
    , m_startsInRecipients(m_draft.to.isEmpty())
{
    m_app = std::move(app);
    m_drafting = std::move(drafting);
    m_countdown.setSingleShot(true);
    m_countdown.setTimerType(Qt::PreciseTimer);
    connect(&m_countdown, &QTimer::timeout, this, &ComposeModel::tick);
    m_closing.setSingleShot(true);
    m_closing.setTimerType(Qt::PreciseTimer);
    connect(&m_closing, &QTimer::timeout, this, [this] {
        // The timer runs twice for one send. The first timeout, after planeFlight, marks the stage
        // gone and restarts it for sentMoment; the second sets m_sent, which tells listeners the
        // composer is finished.
        if (!m_flown) {
            m_flown = true;
            if (m_sending) {
                Sending s = *m_sending;
                s.stage = Sending::Stage::gone;
                setSending(s);
            }
            m_closing.start(sentMoment);
            return;
        }
        if (!m_sent) {
            m_sent = true;
            emit sentChanged();
        }
    });
}

// A typing timer still running means changes not written yet, so they are written now; otherwise
// nothing is waiting.
ComposeModel::~ComposeModel()
{
    disconnect(m_storeWatch);
    // Closed with its draft kept, sent or let go: the typed copy has done its
    // work. Closed with changes nobody kept, it stays for the next start.
    if (m_letGo || !hasUnsavedChanges())
        forgetTyped();
    else if (m_typedQuiet.isActive() || m_typedMost.isActive())
        keepTyped();
}

void ComposeModel::keepWhileTyping(const ComposeMail &mail)
{
    m_typingMail = mail;
    for (QTimer *t : {&m_typedQuiet, &m_typedMost}) {
        t->setSingleShot(true);
        // The unique connection keeps a second call from making each timeout write twice.
        connect(t, &QTimer::timeout, this, &ComposeModel::keepTyped, Qt::UniqueConnection);
    }
}

void ComposeModel::letGoOfTyped()
{
    // Stays set until the next change: typed() clears it, and keepTyped() writes nothing before
    // that.
    m_letGo = true;
    forgetTyped();
}

void ComposeModel::typed()
{
    if (!m_typingMail || m_sending)
        return;
    m_letGo = false;
    // The quiet timer starts over with each change and fires once typing pauses. The other is left
    // running, so steady typing is still written after typedMost at the latest.
    m_typedQuiet.start(typedQuiet);
    if (!m_typedMost.isActive())
        m_typedMost.start(typedMost);
}

void ComposeModel::keepTyped()
{
    // Either timer may have fired; stopping both lets the next change begin a fresh round.
    m_typedQuiet.stop();
    m_typedMost.stop();
    if (!m_typingMail || m_letGo)
        return;
    m_typingMail.savedDrafts->deviceDrafts().keepTyped(m_typingID, m_draft);
    m_hasTypedCopy = true;
}

void ComposeModel::forgetTyped()
{
    // Stopped before the test below, as a timer left running would write the copy again after it
    // was forgotten.
    m_typedQuiet.stop();
    m_typedMost.stop();
    if (!m_hasTypedCopy || !m_typingMail)
        return;
    m_typingMail.savedDrafts->deviceDrafts().forgetTyped(m_typingID);
    m_hasTypedCopy = false;
}

void ComposeModel::setDraft(Draft draft)
{
    if (draft == m_draft)
        return;
    // A refusal of the last Send answered the message as it was then: once
    // the recipients or the text are edited it no longer holds.
    const auto written = [](const Draft &d) { return std::tie(d.to, d.cc, d.bcc, d.subject, d.body, d.html); };
    // Worked out before m_draft is replaced. Attachments and the account aren't compared, so
    // changing those leaves a refusal standing.
    const bool rewritten = m_refused && written(draft) != written(m_draft);
    m_draft = std::move(draft);
    emit draftChanged();
    if (rewritten)
        setError(std::nullopt);
    typed();
}

void ComposeModel::setError(std::optional<QString> error)
{
    m_refused = false;
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void ComposeModel::refuse(const QString &problem)
{
    // setError() clears m_refused, so the flag has to be set after it.
    setError(problem);
    m_refused = true;
}

void ComposeModel::setShowsBcc(bool shows)
{
    if (shows == m_showsBcc)
        return;
    m_showsBcc = shows;
    emit showsBccChanged();
}

void ComposeModel::setSending(std::optional<Sending> sending)
{
    if (sending == m_sending)
        return;
    m_sending = std::move(sending);
    emit sendingChanged();
}

QString ComposeModel::title() const
{
    return m_draft.subject.isEmpty() ? localized("New Message") : m_draft.subject;
}

void ComposeModel::editorChanged(const QString &html, const QString &text)
{
    // One change for both: every report would otherwise redraw the composer twice.
    Draft d = m_draft;
    d.html = html;
    d.body = text;
    setDraft(std::move(d));
}

QCoro::Task<bool> ComposeModel::save(ComposeMail mail)
{
    const QPointer<ComposeModel> self = this;
    // What gets saved is the draft as it is now; typing goes on in m_draft during the wait.
    const Draft copy = m_draft;
    m_isSaving = true;
    emit savingChanged();
    std::optional<Draft> saved;
    std::optional<QString> failure;
    try {
        saved = co_await mail.savedDrafts->saveDraft(copy);
    } catch (const std::exception &e) {
        // The store may have closed during the wait. The failure is then told in the composer
        // alone.
        if (mail)
            mail.notices->reportError(e, QStringLiteral("save(with:)"), mail.directory->account(copy.accountID), true, false);
        failure = describeMailError(e);
    }
    if (!self)
        co_return saved.has_value();
    if (saved) {
        // Only where it was saved: what was typed meanwhile stays.
        Draft live = m_draft;
        live.savedAs = saved->savedAs;
        setDraft(live);
        // The draft as saved becomes the baseline, not the live one, so words typed during the
        // wait still differ from it.
        m_lastSaved = *saved;
        m_startsUnsaved = false;
        // Kept now, unless typed on meanwhile.
        if (m_draft == m_lastSaved)
            forgetTyped();
    } else {
        setError(localized("Couldn't save the draft: %@", {failure.value_or(QString())}));
    }
    // Cleared before the signal, because ComposeElsewhere::check() listens to it and does nothing
    // while a save is running.
    m_isSaving = false;
    emit savingChanged();
    co_return saved.has_value();
}

void ComposeModel::send(const ComposeMail &mail, std::optional<bool> archives)
{
    setError(std::nullopt);
    if (m_sending)
        return;
    if (const auto problem = Compose::sendProblem(m_draft, mail.directory->account(m_draft.accountID))) {
        // Refused rather than set as a plain error, so that editing the recipients or the text
        // takes the sentence away.
        refuse(*problem);
        return;
    }
    const QPointer<ComposeModel> self = this;
    // Reset before queueing, since the callbacks handed over below set these for the new send.
    m_went = false;
    m_flown = false;
    // The store reads each entry as one address and sends the HTML as it
    // finds it: hand it a draft in the form that goes out.
    const QUuid ticket = mail.sendQueue->queue(
        Compose::sendable(m_draft), true, archives,
        [self] {
            if (self)
                self->sendUndone();
        },
        [self] { return self ? self->sendWent() : false; },
        [self](const QString &reason) { return self ? self->sendFailed(reason) : false; });
    watchStore(mail);
    // The queue keeps it now; an undo gives the typing back to this composer.
    forgetTyped();
    const double d = std::chrono::duration<double>(mail.sending->currentUndoSendDelay()).count();
    Sending s;
    s.ticket = ticket;
    s.began = Date::now();
    if (d > 0) {
        // Rounded up to whole steps: a delay of 4.5 s shows 5, and startCountdown() makes each
        // step 4500 / 5 = 900 ms, so the count ends with the real delay.
        s.seconds = std::max(1, int(std::ceil(d)));
        s.wait = d;
        s.left = s.seconds;
        s.stage = Sending::Stage::counting;
        // The store may have sent already (no event loop turn yet, so not).
        if (!m_went) {
            setSending(s);
            startCountdown(mail.sending->currentUndoSendDelay(), s.seconds);
        }
    } else if (!m_sending) {
        // No delay means no undo: the stage begins at going, and undoSend() accepts only counting.
        s.seconds = 1;
        s.wait = 0;
        s.left = 0;
        s.stage = Sending::Stage::going;
        setSending(s);
    }
}

void ComposeModel::startCountdown(std::chrono::milliseconds delay, int seconds)
{
    m_step = delay / seconds;
    m_tick = 0;
    m_countdownClock.start();
    m_countdown.start(m_step);
}

// Only moves the display on and sends nothing. With 5 steps, the first tick leaves 4; the fifth
// leaves 0, turns counting into going and doesn't start the timer again.
void ComposeModel::tick()
{
    ++m_tick;
    if (!m_sending)
        return;
    const int seconds = m_sending->seconds;
    Sending s = *m_sending;
    s.left = std::max(0, seconds - m_tick);
    if (m_tick >= seconds) {
        if (s.stage == Sending::Stage::counting)
            s.stage = Sending::Stage::going;
        setSending(s);
        return;
    }
    setSending(s);
    // Fixed offsets from the start: a late tick doesn't push the next ones back.
    const auto due = m_step * (m_tick + 1) - std::chrono::milliseconds(m_countdownClock.elapsed());
    // With 900 ms steps, the tick after the second is due at 2700 ms; if 1850 ms have passed, it
    // waits 850. One already overdue gives a negative wait, which becomes zero.
    m_countdown.start(std::max(std::chrono::milliseconds(0), due));
}

void ComposeModel::stopCountdown() { m_countdown.stop(); }

void ComposeModel::undoSend(const ComposeMail &mail)
{
    if (!m_sending || m_sending->stage != Sending::Stage::counting)
        return;
    stopCountdown();
    // When the queue can't cancel any more, the message is on its way: the stage becomes going,
    // which also ends the chance to undo.
    if (mail.sendQueue->cancel(m_sending->ticket)) {
        setSending(std::nullopt);
        // send() forgot the typed copy, so the timers are started to keep the draft again.
        typed();
    } else {
        Sending s = *m_sending;
        s.stage = Sending::Stage::going;
        setSending(s);
    }
}

// Called by the queue when it gives the message back. The watch ends here, so the ticket's absence
// from the queue isn't read as a failure.
void ComposeModel::sendUndone()
{
    stopCountdown();
    disconnect(m_storeWatch);
    setSending(std::nullopt);
    typed();
}

bool ComposeModel::sendWent()
{
    // Tells storeSendsChanged() that a ticket missing from the queue was sent, not lost.
    m_went = true;
    stopCountdown();
    if (m_sending) {
        Sending s = *m_sending;
        s.left = 0;
        s.stage = Sending::Stage::going;
        setSending(s);
    }
    startSentAnimation();
    return true;
}

// True means this composer took the failure and shows the reason, with the draft open for another
// try.
bool ComposeModel::sendFailed(const QString &reason)
{
    // Once the composer has closed on its "Sent", the store reopens the draft.
    if (m_sent || !m_sending)
        return false;
    stopCountdown();
    // The sent stages may already be running; left alone, the timer would still close the composer
    // as sent.
    m_closing.stop();
    disconnect(m_storeWatch);
    m_went = false;
    m_flown = false;
    setSending(std::nullopt);
    setError(reason);
    return true;
}

void ComposeModel::startSentAnimation()
{
    m_flown = false;
    m_closing.start(planeFlight);
}

// The store tells a sender only that its message went. A send that leaves
// the queue without that has failed: given back with the reason, or kept
// to be tried again.
void ComposeModel::watchStore(const ComposeMail &mail)
{
    // One watch at a time: an earlier send's connection would otherwise report alongside the new
    // one.
    disconnect(m_storeWatch);
    m_mail = mail;
    m_storeWatch = connect(mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
        if (p == StoreSignals::Property::goingSends || p == StoreSignals::Property::scheduledSends)
            storeSendsChanged();
    });
}

void ComposeModel::storeSendsChanged()
{
    if (!m_mail || !m_sending)
        return;
    const QUuid ticket = m_sending->ticket;
    for (const auto *list : {&m_mail.sendQueue->pending(), &m_mail.sendQueue->going()})
        for (const auto &p : *list)
            if (p->id == ticket)
                return;
    // The ticket is in neither list, so its fate is settled below and further signals have nothing
    // to add.
    disconnect(m_storeWatch);
    if (m_went)
        return;   // the sent stages run on
    stopCountdown();
    // A message waiting in the scheduler has not failed, so this is looked at before an error is
    // set.
    for (const ScheduledSend &waiting : m_mail.scheduler->sends()) {
        if (waiting.id == ticket) {
            // In the store's hands, tried again later: the composer's part is done.
            sendWent();
            return;
        }
    }
    setSending(std::nullopt);
    // The store's notice supplies the reason only if it is of the failed kind; any other notice,
    // or none, gives the general sentence.
    const auto notice = m_mail.notices->notice();
    setError(notice && notice->kind == store::Notice::Kind::failed ? notice->text
                                                                        : localized("The message was not sent."));
}

// Only warns; the attachments stay. The warning isn't a refusal, so editing the text doesn't clear
// it.
void ComposeModel::checkSizes()
{
    if (const auto warning = Compose::sizeProblem(m_draft.attachments))
        setError(warning);
}

QCoro::Task<void> ComposeModel::attach(QStringList paths)
{
    if (paths.isEmpty())
        co_return;
    const QPointer<ComposeModel> self = this;
    // A count rather than a flag, because several calls can overlap while each waits for its
    // files. The return inside the loop skips the decrement only when the model is gone.
    ++m_attaching;
    emit attachingChanged();
    for (const QString &path : paths) {
        const FileRead read = co_await QtConcurrent::run(&waitingJobs(), readFile, path);
        if (!self)
            co_return;
        if (read.problem) {
            setError(localized("Couldn't attach %@: %@", {read.name, *read.problem}));
            // One unreadable file doesn't stop the others.
            continue;
        }
        OutgoingAttachment a;
        a.id = QUuid::createUuid();
        a.filename = read.name;
        a.mimeType = read.mimeType;
        a.data = read.data;
        // Taken afresh for each file, after its wait: a copy made before the loop would undo what
        // was typed meanwhile.
        Draft d = m_draft;
        d.attachments.append(a);
        setDraft(d);
    }
    --m_attaching;
    emit attachingChanged();
    checkSizes();
}

QCoro::Task<void> ComposeModel::insertPicture(QByteArray data, QString mimeType)
{
    const QPointer<ComposeModel> self = this;
    const auto url = co_await QtConcurrent::run(&longJobs(), &PictureData::pictureDataURL, data, mimeType);
    if (!self)
        co_return;
    if (url) {
        emit pictureForEditor(*url);
        co_return;
    }
    // Reached when the picture couldn't be turned into a data address: the raw bytes go along as
    // an attachment instead. The names in use are handed over with them.
    QSet<QString> names;
    for (const OutgoingAttachment &a : m_draft.attachments)
        names.insert(a.filename);
    Draft d = m_draft;
    d.attachments.append(Compose::pastedImage(data, mimeType, names));
    setDraft(d);
    checkSizes();
}

QCoro::Task<void> ComposeModel::insertDropped(QStringList paths)
{
    const QPointer<ComposeModel> self = this;
    // Gathers what can't go into the text, both other files and pictures that couldn't be drawn,
    // so one attach() call takes them all at the end.
    QStringList toAttach;
    for (const QString &path : paths) {
        if (!isPicture(path)) {
            toAttach.append(path);
            continue;
        }
        // Read and drawn in one go on a worker thread.
        std::optional<QString> url = co_await QtConcurrent::run(&waitingJobs(), pictureOfFile, path);
        if (!self)
            co_return;
        if (url)
            emit pictureForEditor(*url);
        else
            toAttach.append(path);
    }
    // An empty list returns at once, without an attaching signal or a size check.
    co_await attach(toAttach);
}

void ComposeModel::removeAttachment(const QUuid &id)
{
    Draft d = m_draft;
    // An unknown id removes nothing, and setDraft() then finds the draft equal and stays silent.
    d.attachments.removeIf([&](const OutgoingAttachment &a) { return a.id == id; });
    setDraft(d);
}

void ComposeModel::chooseSignature(const SignatureChoice &choice, const std::optional<MailAccount> &account)
{
    if (!account)
        return;
    // Taken before the fields below change, since the editor needs the HTML it holds now in order
    // to find and swap it.
    const QString old = m_includesSignature ? signatureHTML(*account) : QString();
    const QString now = choice.html(*account, m_app);
    if (old != now)
        emit editorCall(QStringLiteral("swapSignature"), {old, now});
    m_includesSignature = choice.kind != SignatureChoice::Kind::none;
    // Choosing none leaves the last real choice in place; only m_includesSignature turns off.
    if (choice.kind != SignatureChoice::Kind::none)
        m_signatureChoice = choice;
    emit signatureChanged();
}

void ComposeModel::accountChanged(const std::optional<MailAccount> &previous, const MailAccount &next)
{
    if (!m_includesSignature)
        return;
    const QString old = previous ? signatureHTML(*previous) : QString();
    if (m_signatureChoice.kind == SignatureChoice::Kind::named) {
        // A named signature belongs to an account's own list. If the next account has none with
        // this id, the choice falls back to its own signature.
        bool has = false;
        if (next.moreSignatures)
            for (const NamedSignature &s : *next.moreSignatures)
                has = has || s.id == m_signatureChoice.id;
        if (!has)
            m_signatureChoice = SignatureChoice::own();
    }
    const QString now = signatureHTML(next);
    if (old != now)
        emit editorCall(QStringLiteral("swapSignature"), {old, now});
    emit signatureChanged();
}

void ComposeModel::replaceWritten(const QString &text, const std::optional<MailAccount> &account)
{
    // The signature is passed separately from the written text; it is empty when none is included
    // or no account is given.
    const QString signature = account && m_includesSignature ? signatureHTML(*account) : QString();
    emit editorCall(QStringLiteral("replaceWritten"), {ComposeHTML::htmlFromPlainText(text), signature});
}

QCoro::Task<void> ComposeModel::applyTemplate(TemplateContent content, QStringList files)
{
    const QPointer<ComposeModel> self = this;
    if (m_drafting.track)
        m_drafting.track(QStringLiteral("template_used"));
    // A template fills only what is empty: a subject of mere spaces is replaced, a written one
    // stays, and recipients are set only when there are none.
    Draft d = m_draft;
    if (d.subject.trimmed().isEmpty())
        d.subject = content.subject;
    if (d.to.isEmpty() && content.recipients && !content.recipients->isEmpty())
        d.to = *content.recipients;
    setDraft(d);
    if (!files.isEmpty())
        co_await attach(files);
    if (!self)
        co_return;
    // Put in after the files are attached, ahead of what the editor already holds, so written text
    // isn't replaced.
    if (content.bodyHTML && !content.bodyHTML->isEmpty())
        emit editorCall(QStringLiteral("prepend"), {*content.bodyHTML});
}

void ComposeModel::setAIInstruction(const QString &instruction)
{
    if (instruction == m_aiInstruction)
        return;
    m_aiInstruction = instruction;
    emit draftingChanged();
}

void ComposeModel::draftWithAI(const std::optional<MailAccount> &account)
{
    const QString instruction = m_aiInstruction.trimmed();
    if (instruction.isEmpty() || m_isDrafting || !m_drafting.start)
        return;
    if (m_drafting.track)
        m_drafting.track(QStringLiteral("ai_draft"));
    setError(std::nullopt);
    m_isDrafting = true;
    // Each run carries its own number. If run 3 is stopped, the counter goes to 4, so a late
    // answer from run 3 no longer matches, even after run 5 has begun.
    const int run = ++m_draftingRun;
    emit draftingChanged();
    const QPointer<ComposeModel> self = this;
    auto replace = [self, run, account](const QString &body) {
        // A stopped draft writes nothing.
        if (self && self->m_isDrafting && self->m_draftingRun == run && !body.isEmpty())
            self->replaceWritten(body, account);
    };
    auto done = [self, run] {
        if (!self || !self->m_isDrafting || self->m_draftingRun != run)
            return;
        // Written: the box empties; failed: the instruction stays for another try.
        if (!self->m_error)
            self->m_aiInstruction.clear();
        self->m_isDrafting = false;
        emit self->draftingChanged();
    };
    const auto start = m_drafting.start;
    // `done` may have been called, or the model deleted, before start returned. The state is reset
    // only if this run is still the current one.
    if (!start(this, instruction, replace, done) && self && self->m_draftingRun == run && m_isDrafting) {
        m_isDrafting = false;
        emit draftingChanged();
    }
}

void ComposeModel::stopDrafting()
{
    if (!m_isDrafting)
        return;
    // The number and the flag change before the stop call, so callbacks made from within it
    // already count as outdated.
    ++m_draftingRun;
    m_isDrafting = false;
    if (m_drafting.stop)
        m_drafting.stop(this);
    emit draftingChanged();
}

// Does for a draft saved by another route what save() does on success: the live text stays, only
// its savedAs changes.
void ComposeModel::markSaved(const Draft &saved)
{
    Draft live = m_draft;
    live.savedAs = saved.savedAs;
    setDraft(live);
    m_lastSaved = saved;
    m_startsUnsaved = false;
    if (m_draft == m_lastSaved)
        forgetTyped();
}

void ComposeModel::takeVersion(const Draft &draft)
{
    // The baseline is set before setDraft() signals, so listeners don't see the taken version as
    // differing from the saved one.
    m_lastSaved = draft;
    m_startsUnsaved = false;
    setDraft(draft);
    // Comes after setDraft(), which may have started the typing timers for a draft that is already
    // saved.
    forgetTyped();
    // setDraft() changes only the model; the editor needs this call to show the new text. Without
    // HTML, the plain body is converted.
    emit editorCall(QStringLiteral("set"), {draft.html ? *draft.html : ComposeHTML::htmlFromPlainText(draft.body)});
}

} // namespace qb
