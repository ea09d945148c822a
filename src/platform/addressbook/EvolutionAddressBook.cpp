// GLib names a struct member "signals", which Qt makes a keyword: the
// address-book headers come without it.
#undef signals
#include <libebook/libebook.h>
#define signals Q_SIGNALS

#include "platform/addressbook/AddressBook.h"

#include "platform/base/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace qb {

namespace {

QString fromUtf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Whether a card's photo may be read from a file it names.
enum class PhotoFiles { none, evolutionsOwn };

// The largest photo a card keeps, however the card carries it: a file of
// the book's own, a data URI or inline bytes. A larger one is left out.
constexpr qint64 largestPhoto = 16 * 1024 * 1024;
// Its base64 text, with room for line breaks: longer text is not decoded.
constexpr qint64 largestEncodedPhoto = (largestPhoto + 2) / 3 * 4 + largestPhoto / 8;

std::optional<QByteArray> sanePhoto(QByteArray bytes)
{
    if (bytes.isEmpty() || bytes.size() > largestPhoto)
        return std::nullopt;
    return bytes;
}

struct GErrorText {
    GError *error = nullptr;
    ~GErrorText()
    {
        if (error)
            g_error_free(error);
    }
    QString text() const { return error ? fromUtf8(error->message) : QString(); }
};

std::optional<QByteArray> dataURI(const QString &uri)
{
    // data:image/jpeg;base64,....
    if (!uri.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString head = uri.mid(5, comma - 5);
    const bool base64 = head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive);
    if (uri.size() - comma - 1 > (base64 ? largestEncodedPhoto : 3 * largestPhoto))
        return std::nullopt;
    const QByteArray body = uri.mid(comma + 1).toLatin1();
    if (base64) {
        auto decoded = QByteArray::fromBase64Encoding(body);
        if (!decoded)
            return std::nullopt;
        return sanePhoto(*decoded);
    }
    return sanePhoto(QByteArray::fromPercentEncoding(body));
}

// Every value of the card's first attribute of that name, joined: the
// parser splits a value at each unescaped ";", which a full name or a
// phone's URI may hold as text.
QStringList valuesOf(EContact *contact, const char *name)
{
    QStringList out;
    if (EVCardAttribute *attribute = e_vcard_get_attribute(E_VCARD(contact), name))
        for (GList *v = e_vcard_attribute_get_values(attribute); v; v = v->next)
            out.append(fromUtf8(static_cast<const char *>(v->data)));
    return out;
}

// Where Evolution's own address books keep their cards' photos.
QString evolutionPhotoRoot()
{
    const QString root = QDir(fromUtf8(e_get_user_data_dir())).filePath(QStringLiteral("addressbook"));
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return canonical.isEmpty() ? QString() : canonical + QLatin1Char('/');
}

// A photo file the address book wrote itself: a plain file of a sane size
// in a "photos" folder under Evolution's address-book folder. Anything else
// a card names (a file of this computer, a device) is not read.
std::optional<QByteArray> evolutionPhotoFile(const QUrl &url)
{
    const QString root = evolutionPhotoRoot();
    if (root.isEmpty())
        return std::nullopt;
    const QFileInfo info(url.toLocalFile());
    const QString path = info.canonicalFilePath();
    if (path.isEmpty() || !path.startsWith(root))
        return std::nullopt;
    const QFileInfo real(path);
    if (!real.isFile() || real.size() > largestPhoto || real.dir().dirName() != QLatin1String("photos"))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(largestPhoto + 1);
    if (bytes.isEmpty() || bytes.size() > largestPhoto)
        return std::nullopt;
    return bytes;
}

// "tel:+48-22-555-0101;ext=123" as the number a person reads and dials:
// "+48-22-555-0101 ext. 123". Other parameters are left out.
QString phoneOfTelURI(const QString &value)
{
    if (!value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return value;
    const QStringList parts = value.mid(4).split(QLatin1Char(';'));
    QString number = QUrl::fromPercentEncoding(parts.first().toUtf8());
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].startsWith(QLatin1String("ext="), Qt::CaseInsensitive) && parts[i].size() > 4)
            number += QStringLiteral(" ext. ") + QUrl::fromPercentEncoding(parts[i].mid(4).toUtf8());
    return number;
}

std::optional<AddressCard> cardOf(EContact *contact, PhotoFiles photoFiles)
{
    AddressCard card;
    // Each address as its card wrote it, decoded; one holding a NUL is none:
    // the parser would make an address of a part of it.
    GList *emails = e_contact_get_attributes(contact, E_CONTACT_EMAIL);
    for (GList *l = emails; l; l = l->next) {
        GString *value = e_vcard_attribute_get_value_decoded(static_cast<EVCardAttribute *>(l->data));
        if (value && !memchr(value->str, 0, value->len))
            card.emails.append(QString::fromUtf8(value->str, qsizetype(value->len)));
        if (value)
            g_string_free(value, TRUE);
    }
    g_list_free_full(emails, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
    if (card.emails.isEmpty())
        return std::nullopt;
    card.identifier = fromUtf8(static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_UID)));
    card.name = valuesOf(contact, EVC_FN).join(QLatin1Char(';'));
    if (card.name.trimmed().isEmpty()) {
        // A card with only the structured name.
        if (EContactName *n = static_cast<EContactName *>(e_contact_get(contact, E_CONTACT_NAME))) {
            char *joined = e_contact_name_to_string(n);
            card.name = fromUtf8(joined);
            g_free(joined);
            e_contact_name_free(n);
        }
    }
    // The organization and each of its units, as the card lists them.
    QStringList units;
    for (const QString &unit : valuesOf(contact, EVC_ORG))
        if (!unit.trimmed().isEmpty())
            units.append(unit);
    card.organization = units.join(QStringLiteral(", "));
    GList *phones = e_contact_get_attributes(contact, E_CONTACT_TEL);
    for (GList *l = phones; l; l = l->next) {
        QStringList values;
        for (GList *v = e_vcard_attribute_get_values(static_cast<EVCardAttribute *>(l->data)); v; v = v->next)
            values.append(fromUtf8(static_cast<const char *>(v->data)));
        const QString phone = phoneOfTelURI(values.join(QLatin1Char(';')));
        if (!phone.isEmpty())
            card.phones.append(phone);
    }
    g_list_free_full(phones, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
    if (EContactPhoto *photo = static_cast<EContactPhoto *>(e_contact_get(contact, E_CONTACT_PHOTO))) {
        if (photo->type == E_CONTACT_PHOTO_TYPE_INLINED && photo->data.inlined.data && photo->data.inlined.length
            && photo->data.inlined.length <= std::size_t(largestPhoto))
            card.picture = QByteArray(reinterpret_cast<const char *>(photo->data.inlined.data),
                                      qsizetype(photo->data.inlined.length));
        else if (photo->type == E_CONTACT_PHOTO_TYPE_URI) {
            const QString uri = fromUtf8(photo->data.uri);
            const QUrl url(uri);
            if (url.isLocalFile() || uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
                // Evolution keeps a card's photo as a file of its own.
                if (photoFiles == PhotoFiles::evolutionsOwn && url.isLocalFile())
                    card.picture = evolutionPhotoFile(url);
            } else {
                card.picture = dataURI(uri);
            }
        }
        e_contact_photo_free(photo);
    }
    if (card.picture && card.picture->startsWith("file://"))
        card.picture.reset();
    if (!card.picture)
        // vCard 4.0 writes the photo as a data URI, whose ";" and "," the
        // parser of 3.0 takes for separators: the payload is the last piece.
        if (EVCardAttribute *attribute = e_vcard_get_attribute(E_VCARD(contact), EVC_PHOTO)) {
            GList *values = e_vcard_attribute_get_values(attribute);
            const QString first = values ? fromUtf8(static_cast<const char *>(values->data)) : QString();
            if (first.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                if (!values->next) {
                    card.picture = dataURI(first);
                } else {
                    const QByteArray payload = QByteArray(static_cast<const char *>(g_list_last(values)->data));
                    if (payload.size() <= largestEncodedPhoto)
                        if (auto decoded = QByteArray::fromBase64Encoding(payload))
                            card.picture = sanePhoto(*decoded);
                }
            }
        }
    return card;
}

QString fileAs(EContact *contact)
{
    QString key = fromUtf8(static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_FILE_AS)));
    if (key.isEmpty())
        key = fromUtf8(static_cast<const char *>(e_contact_get_const(contact, E_CONTACT_FULL_NAME)));
    return key;
}

// The cards of one address book, by how the book files them.
QList<AddressCard> cardsOf(GSList *contacts)
{
    std::vector<EContact *> sorted;
    for (GSList *l = contacts; l; l = l->next)
        sorted.push_back(static_cast<EContact *>(l->data));
    std::stable_sort(sorted.begin(), sorted.end(), [](EContact *a, EContact *b) {
        return QString::localeAwareCompare(fileAs(a), fileAs(b)) < 0;
    });
    QList<AddressCard> out;
    for (EContact *c : sorted)
        if (auto card = cardOf(c, PhotoFiles::evolutionsOwn))
            out.append(std::move(*card));
    return out;
}

QString emailQuery()
{
    EBookQuery *query = e_book_query_field_exists(E_CONTACT_EMAIL);
    char *text = e_book_query_to_string(query);
    const QString out = fromUtf8(text);
    g_free(text);
    e_book_query_unref(query);
    return out;
}

// Runs GLib's own loop on a thread of its own, so that the address books'
// change signals come whatever event loop the GUI thread runs.
class EvolutionWatch {
public:
    explicit EvolutionWatch(QPointer<AddressBook> book) : m_book(std::move(book))
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_thread = std::thread([this] { run(); });
    }
    ~EvolutionWatch()
    {
        // Quit from inside the loop, so that a loop not yet running ends too.
        g_main_context_invoke(m_context, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop *>(loop));
            return G_SOURCE_REMOVE;
        }, m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

private:
    static void changedCallback(gpointer, gpointer, gpointer self)
    {
        static_cast<EvolutionWatch *>(self)->tell();
    }
    void tell(bool started = false)
    {
        QPointer<AddressBook> book = m_book;
        if (book)
            QMetaObject::invokeMethod(book, [book, started] {
                if (!book)
                    return;
                if (started)
                    emit book->watching();
                else
                    emit book->changed();
            }, Qt::QueuedConnection);
    }
    // Everything after the registry is asynchronous: the replies come in
    // this thread's loop, which runs from the start.
    void run()
    {
        g_main_context_push_thread_default(m_context);
        GErrorText e;
        ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &e.error);
        if (registry) {
            m_held.push_back(G_OBJECT(registry));
            m_query = emailQuery().toUtf8();
            GList *sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
            for (GList *l = sources; l; l = l->next) {
                ++m_pending;
                // guint32(-1): no wait for a book to call itself online; a
                // remote one's view tells once it does.
                e_book_client_connect(E_SOURCE(l->data), guint32(-1), nullptr, &EvolutionWatch::connected, this);
            }
            g_list_free_full(sources, g_object_unref);
            for (const char *signal : {"source-added", "source-removed", "source-enabled", "source-disabled"})
                g_signal_connect(registry, signal, G_CALLBACK(+[](ESourceRegistry *, ESource *, gpointer self) {
                    static_cast<EvolutionWatch *>(self)->tell();
                }), this);
        } else {
            qCWarning(lcMail).noquote() << QStringLiteral("contacts: can't watch the address books: %1").arg(e.text());
        }
        if (m_pending == 0)
            tell(true);
        g_main_loop_run(m_loop);
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            g_signal_handlers_disconnect_by_data(*it, this);
            g_object_unref(*it);
        }
        m_held.clear();
        g_main_context_pop_thread_default(m_context);
    }

    static void connected(GObject *, GAsyncResult *result, gpointer data)
    {
        auto *self = static_cast<EvolutionWatch *>(data);
        GErrorText e;
        EClient *client = e_book_client_connect_finish(result, &e.error);
        if (!client) {
            self->settled();
            return;
        }
        self->m_held.push_back(G_OBJECT(client));
        e_book_client_get_view(E_BOOK_CLIENT(client), self->m_query.constData(), nullptr, &EvolutionWatch::viewMade, self);
    }

    static void viewMade(GObject *client, GAsyncResult *result, gpointer data)
    {
        auto *self = static_cast<EvolutionWatch *>(data);
        GErrorText e;
        EBookClientView *view = nullptr;
        if (e_book_client_get_view_finish(E_BOOK_CLIENT(client), result, &view, &e.error) && view) {
            self->m_held.push_back(G_OBJECT(view));
            for (const char *signal : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, signal, G_CALLBACK(changedCallback), self);
            GErrorText se;
            e_book_client_view_start(view, &se.error);
        }
        self->settled();
    }

    void settled()
    {
        if (--m_pending == 0)
            tell(true);
    }

    QPointer<AddressBook> m_book;
    std::vector<GObject *> m_held;   // touched by the watch's thread alone
    QByteArray m_query;
    int m_pending = 0;
    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    std::thread m_thread;
};

class EvolutionAddressBook final : public AddressBook {
public:
    using AddressBook::AddressBook;
    ~EvolutionAddressBook() override = default;

    Authorization authorization() const override { return Authorization::authorized; }
    QCoro::Task<Authorization> requestAccess() override { co_return Authorization::authorized; }

    QList<AddressCard> readCards() const override
    {
        // A context of its own for this thread's sync calls.
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        struct Pop {
            GMainContext *c;
            ~Pop()
            {
                g_main_context_pop_thread_default(c);
                g_main_context_unref(c);
            }
        } pop{context};

        GErrorText e;
        ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &e.error);
        if (!registry)
            throw AddressBookError(e.text());
        const QByteArray query = emailQuery().toUtf8();
        GList *sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
        QList<AddressCard> out;
        QString failure;
        for (GList *l = sources; l; l = l->next) {
            GErrorText ce;
            // guint32(-1): no wait for a book to call itself online (which
            // may never come without a network); its cached cards answer.
            EClient *client = e_book_client_connect_sync(E_SOURCE(l->data), guint32(-1), nullptr, &ce.error);
            if (!client) {
                failure = ce.text();
                continue;
            }
            GSList *contacts = nullptr;
            GErrorText qe;
            if (e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), query.constData(), &contacts, nullptr, &qe.error))
                out += cardsOf(contacts);
            else
                failure = qe.text();
            g_slist_free_full(contacts, g_object_unref);
            g_object_unref(client);
        }
        g_list_free_full(sources, g_object_unref);
        g_object_unref(registry);
        // One book that can't be read fails the read: no partial result.
        if (!failure.isEmpty())
            throw AddressBookError(failure);
        return out;
    }

    void watch() override
    {
        if (!m_watch)
            m_watch = std::make_unique<EvolutionWatch>(QPointer<AddressBook>(this));
    }

private:
    std::unique_ptr<EvolutionWatch> m_watch;
};

} // namespace

namespace {

// A card's text without the lines (with their folded parts) whose value
// holds a NUL, written as it is or quoted-printable: the parser, which
// reads a card up to its first NUL, would lose the rest of the card, and
// makes an address of part of such a value.
QByteArray withoutNulLines(const QByteArray &card)
{
    if (!card.contains('\0') && !card.contains("=00"))
        return card;
    QList<QByteArray> logical;
    bool softBreak = false; // a quoted-printable line ending in "=" goes on
    for (const QByteArray &line : card.split('\n')) {
        const bool folded = !logical.isEmpty() && (line.startsWith(' ') || line.startsWith('\t') || softBreak);
        if (folded)
            logical.last() += '\n' + line;
        else
            logical.append(line);
        const QByteArray &whole = logical.last();
        const QByteArray head = whole.left(whole.indexOf(':')).toUpper();
        softBreak = head.contains("QUOTED-PRINTABLE") && line.trimmed().endsWith('=');
    }
    // Text that names the person loses only its NULs: the card keeps its name.
    static const QSet<QByteArray> names = {"FN", "N", "NICKNAME", "ORG", "TITLE"};
    QByteArray out;
    for (QByteArray line : logical) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray head = colon > 0 ? line.left(colon).toUpper() : QByteArray();
        const bool quoted = head.contains("QUOTED-PRINTABLE");
        if (line.contains('\0') || (quoted && line.mid(colon).contains("=00"))) {
            QByteArray property = head.indexOf(';') < 0 ? head : head.left(head.indexOf(';'));
            property = property.mid(property.lastIndexOf('.') + 1).trimmed();
            if (!names.contains(property))
                continue;
            line.replace('\0', QByteArray());
            if (quoted) {
                QByteArray value = line.mid(colon);
                line = line.left(colon) + value.replace("=00", QByteArray());
            }
        }
        out += line + '\n';
    }
    return out;
}

} // namespace

QList<AddressCard> readVCards(const QByteArray &text)
{
    // One file holds many cards; each goes to the parser on its own. A card
    // begins on a line of its own (folded lines begin with a blank).
    QList<AddressCard> out;
    QByteArray normalized = text;
    if (normalized.startsWith("\xEF\xBB\xBF"))
        normalized.remove(0, 3);
    const QList<QByteArray> lines = normalized.split('\n');
    QByteArray current;
    bool inside = false;
    auto finishCard = [&] {
        current = withoutNulLines(current);
        EContact *contact = e_contact_new_from_vcard(current.constData());
        if (contact) {
            // A file's card never reads this computer's files.
            if (auto card = cardOf(contact, PhotoFiles::none))
                out.append(std::move(*card));
            g_object_unref(contact);
        }
        current.clear();
    };
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray upper = line.trimmed().toUpper();
        if (upper == "BEGIN:VCARD") {
            inside = true;
            current.clear();
        }
        if (!inside)
            continue;
        current += line + "\r\n";
        if (upper == "END:VCARD") {
            inside = false;
            finishCard();
        }
    }
    return out;
}

std::unique_ptr<AddressBook> makeEvolutionAddressBook(QObject *parent)
{
    return std::make_unique<EvolutionAddressBook>(parent);
}

bool evolutionAddressBookAvailable()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    static const QString name = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
    if (bus->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

} // namespace qb
