/*
 * Prepares a crash record in advance and writes it when a fatal signal arrives. install() fills
 * static buffers with the path and the header, and atomics publish the mark and the reason, which
 * may change later; the signal handler reads them from there. An uncaught exception passes through
 * onTerminate(), which stores its reason before the process aborts, so that SIGABRT brings it to
 * the same writer. writeRecord() puts the short lines first and the memory map last, and then the
 * signal is raised again with its default action.
 */
#include "app/crash/CrashHandler.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>

namespace qb::CrashHandler {

namespace {

constexpr int maxFrames = 128;
constexpr size_t markSize = 1024;
constexpr size_t reasonSize = 1024;

// Everything the handler writes is made ready here, outside of it.
char g_path[4096];
char g_header[512];
size_t g_headerLength = 0;
char g_marks[2][markSize];
std::atomic<size_t> g_markLength[2];
// -1 until the first mark is set; the record then has no mark line.
std::atomic<int> g_markSlot{-1};
char g_reason[reasonSize];
std::atomic<size_t> g_reasonLength{0};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_handling{false};
std::terminate_handler g_previousTerminate = nullptr;
const int g_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// write() may take only part of the text, so the loop goes on from where it stopped. An error
// drops the rest, as the handler has nobody to tell.
void put(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void put(int fd, const char *text)
{
    put(fd, text, std::strlen(text));
}

// Digits come out lowest first and are then turned round: 26 in base 16 gives 'a', then '1',
// written as "1a" without a prefix. The do loop makes 0 print as "0". The 32 places are ample for
// 64-bit values in the bases used here, 10 and 16.
void putNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    int i = 0;
    do {
        const unsigned d = unsigned(value % base);
        digits[i++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value > 0 && i < int(sizeof digits));
    char out[32];
    for (int j = 0; j < i; ++j)
        out[j] = digits[i - 1 - j];
    put(fd, out, size_t(i));
}

// The instruction the signal interrupted, taken from the saved registers; null on other
// processors, where writeRecord() falls back to skipping a fixed number of frames.
void *faultingAddress(void *context)
{
    if (!context)
        return nullptr;
    auto *uc = static_cast<ucontext_t *>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

void writeRecord(int signal, void *context)
{
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    put(fd, g_header, g_headerLength);
    put(fd, "signal ");
    putNumber(fd, unsigned(signal), 10);
    put(fd, "\n");
    if (const size_t n = g_reasonLength.load()) {
        put(fd, "reason ");
        put(fd, g_reason, n);
        put(fd, "\n");
    }
    if (const int slot = g_markSlot.load(); slot >= 0) {
        put(fd, "mark ");
        put(fd, g_marks[slot], g_markLength[slot].load());
        put(fd, "\n");
    }
    void *frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    // The handler's own frames go: the stack starts at the interrupted
    // instruction when the unwinder found it, else after the handler.
    int first = count > 2 ? 2 : 0;
    // If backtrace() gives, say, 9 frames and the interrupted instruction is frames[3], the record
    // starts at 3. Without a match it starts at 2, leaving out this function and onSignal().
    if (void *pc = faultingAddress(context))
        for (int i = 0; i < count; ++i)
            if (frames[i] == pc) {
                first = i;
                break;
            }
    for (int i = first; i < count; ++i) {
        put(fd, "frame ");
        putNumber(fd, reinterpret_cast<unsigned long long>(frames[i]), 16);
        put(fd, "\n");
    }
    put(fd, "maps\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(maps, buffer, sizeof buffer)) > 0)
            put(fd, buffer, size_t(n));
        ::close(maps);
    }
    ::fsync(fd);
    ::close(fd);
}

void onSignal(int signal, siginfo_t *, void *context)
{
    // A crash inside the handler ends the process at once.
    if (g_handling.exchange(true))
        ::_exit(128 + signal);
    writeRecord(signal, context);
    // The signal ends the process as it would have without us.
    struct sigaction plain {};
    // The signal stays blocked while its handler runs, so the raise below takes effect only when
    // the handler returns, and by then the default action is in place.
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
}

// Line breaks become spaces because the record keeps the reason on one line. The length is stored
// last: until then the handler sees 0 and writes no reason.
void setReason(const char *text)
{
    const size_t n = std::min(std::strlen(text), reasonSize - 1);
    for (size_t i = 0; i < n; ++i)
        g_reason[i] = (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
    g_reasonLength.store(n);
}

// An uncaught exception's type and words become the record's reason.
void onTerminate()
{
    if (std::exception_ptr current = std::current_exception()) {
        QByteArray reason = "uncaught exception";
        if (const std::type_info *type = abi::__cxa_current_exception_type()) {
            int status = 0;
            char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
            reason += QByteArray(" ") + (status == 0 && name ? name : type->name());
            std::free(name);
        }
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            reason += QByteArray(": ") + e.what();
        } catch (...) {
        }
        setReason(reason.constData());
    }
    // The handler that was there before normally aborts, which raises SIGABRT and so writes the
    // record with the reason just stored. The abort() below covers there being none, or one that
    // returns.
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

} // namespace

QString recordPath(const QString &folder, const QString &run)
{
    return QDir(folder).filePath(QStringLiteral("crash-%1.txt").arg(run));
}

bool isInstalled()
{
    return g_installed.load();
}

void setTrailMark(const QByteArray &json)
{
    // Written into the slot the handler is not reading, then switched to.
    const int slot = g_markSlot.load() == 0 ? 1 : 0;
    // Longer marks are cut to 1023 bytes. No end mark is stored, since the record uses the length.
    const size_t n = std::min<size_t>(size_t(json.size()), markSize - 1);
    std::memcpy(g_marks[slot], json.constData(), n);
    for (size_t i = 0; i < n; ++i)
        if (g_marks[slot][i] == '\n')
            g_marks[slot][i] = ' ';
    // The length must be in place before the slot is switched, or the handler could pair the new
    // text with an old length. The slots go from -1 to 0, then 1, then 0 again.
    g_markLength[slot].store(n);
    g_markSlot.store(slot);
}

bool install(const QString &folder, const QString &run, const QString &build)
{
    // A later call changes nothing, even with another folder or run: the first path and header
    // stay.
    if (g_installed.load())
        return true;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(recordPath(folder, run));
    // The path needs room for its closing zero, so 4095 bytes is the longest that fits; a longer
    // one installs nothing.
    if (size_t(path.size()) >= sizeof g_path)
        return false;
    std::memcpy(g_path, path.constData(), size_t(path.size()) + 1);
    QByteArray header = "quillbox-crash 1\nrun " + run.toUtf8() + "\nbuild " + build.toUtf8() + "\n";
    header = header.left(int(sizeof g_header));
    std::memcpy(g_header, header.constData(), size_t(header.size()));
    g_headerLength = size_t(header.size());

    // backtrace() loads its unwinder on first use; that must not happen in the handler.
    void *warm[4];
    ::backtrace(warm, 4);

    static char *altStack = nullptr;
    if (!altStack) {
        // The handler's frames hold the 128 addresses and a 4096-byte read buffer besides what the
        // unwinder needs, hence at least 64 KiB. The stack is never freed, as a signal may need it
        // until the process ends.
        const size_t size = std::max<size_t>(SIGSTKSZ, 64 * 1024);
        altStack = new char[size];
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = size;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    // SA_ONSTACK moves the handler to the alternate stack, without which an overflowed stack would
    // leave it no room; SA_SIGINFO brings the context that holds the interrupted instruction.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : g_signals)
        ::sigaction(s, &action, nullptr);
    g_previousTerminate = std::set_terminate(onTerminate);
    g_installed.store(true);
    return true;
}

} // namespace qb::CrashHandler
