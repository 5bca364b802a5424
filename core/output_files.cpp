#include "core/output_files.h"
#include "core/keltar.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace keltar {

namespace {

// The path a chain of symbolic links ends at, for a name that leads to no
// file: writing it makes the file at the end of the chain.
std::filesystem::path end_of_links(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) break;
        const std::filesystem::path next(std::string(target, static_cast<size_t>(n)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

std::string reason(int err) {
    return std::strerror(err);
}

// The files noted by note_made_output, in storage the signal handler can
// read: no allocation, the count published after the entry is in place.
// Each is known by its device and inode too: only the very file the run
// made is removed, never one that another program has put under its name
// since.
struct MadeOutputs {
    char path[MADE_OUTPUTS_MAX][PATH_MAX] = {};
    dev_t dev[MADE_OUTPUTS_MAX] = {};
    ino_t ino[MADE_OUTPUTS_MAX] = {};
    std::atomic<int> count{0};
    std::atomic<bool> kept{false};
    std::atomic<void (*)()> undo{nullptr};
};
MadeOutputs made;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "keltar_abort reads it");

// An existing output (st its status) opened for writing without emptying
// it: a plain file always, a device or a named pipe only when hold (its open
// may wait or act), else checked for write permission. Keeps the descriptor
// in *fd when hold. Returns "" or the system's reason.
std::string open_existing(const std::string& path, const struct stat& st, bool hold, int* fd) {
    if (S_ISDIR(st.st_mode)) return reason(EISDIR);
    if (!S_ISREG(st.st_mode) && !hold) {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
        return "";
    }
    const int opened = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return reason(errno);
    if (hold || S_ISREG(st.st_mode))
        *fd = opened;
    else
        ::close(opened);
    return "";
}

} // namespace

std::string why_not_writable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        int unused = -1;
        return open_existing(path, st, false, &unused);
    }
    if (errno != ENOENT) return reason(errno);
    const std::filesystem::path dir = directory_of(end_of_links(path));
    if (::stat(dir.c_str(), &st) != 0) return reason(errno);
    if (!S_ISDIR(st.st_mode)) return reason(ENOTDIR);
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return reason(errno);
    return "";
}

FileIdentity file_identity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return {st.st_dev, st.st_ino, ""};
    const std::filesystem::path end = end_of_links(path);
    if (::stat(directory_of(end).c_str(), &st) == 0)
        return {st.st_dev, st.st_ino, end.filename().string()};
    return {0, 0, end.lexically_normal().string()};
}

std::string prepare_output(const std::string& path, bool hold, PreparedOutput* out) {
    *out = PreparedOutput{};
    // A file that another program makes between the look and the making is
    // an existing one: looked at again, never taken for the run's own.
    for (int attempt = 0;; ++attempt) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            out->regular = S_ISREG(st.st_mode);
            return open_existing(path, st, hold, &out->fd);
        }
        if (errno != ENOENT) return reason(errno);
        // Nothing there, or a link that leads nowhere: the file is made now,
        // at the end of the links, and that file is the one to remove again.
        const bool link = ::lstat(path.c_str(), &st) == 0;
        const std::string made_path = link ? end_of_links(path).string() : path;
        if (made.count.load() >= MADE_OUTPUTS_MAX || made_path.size() >= PATH_MAX)
            return reason(ENAMETOOLONG);
        int fd;
        {
            // a stop between the file's making and its note would leave it behind
            const StopSignalsHeld held;
            fd =
                ::open(made_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd >= 0) note_made_output(made_path, fd);
        }
        if (fd < 0 && errno == EEXIST && attempt < 3) continue;
        if (fd < 0) return reason(errno);
        out->regular = true;
        out->made = true;
        out->fd = fd;
        return "";
    }
}

int stage_beside(const std::string& path, std::string* staged, std::string* target) {
    const std::filesystem::path end = end_of_links(path);
    struct stat st;
    if (::stat(end.c_str(), &st) != 0) return -1;
    if (made.count.load() >= MADE_OUTPUTS_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int k = 0; k < 100; ++k) {
        const std::string name = (directory_of(end) / (".keltar-" + std::to_string(::getpid()) +
                                                       "-new-" + std::to_string(k)))
                                     .string();
        if (name.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd;
        {
            // a stop between the file's making and its note would leave it behind
            const StopSignalsHeld held;
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                        st.st_mode & 07777);
            if (fd >= 0) note_made_output(name, fd);
        }
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // the mode asked for at the making is cut by the umask
        ::fchmod(fd, st.st_mode & 07777);
        *staged = name;
        *target = end.string();
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int reserve_room(int fd, long long bytes, long long from) {
    if (bytes <= 0) return 0;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(bytes)) ==
        0)
        return 0;
    const int err = errno;
    if (err == ENOSPC || err == EDQUOT || err == EFBIG) return err;
    // no room can be set aside here (a file system without it, a pipe, a
    // device): the outputs are written as they come
    return 0;
}

void give_back_room(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (::ftruncate(fd, st.st_size) != 0) {
            // a file that cannot be cut keeps its room until it is emptied again
        }
    }
}

long long vprintf_bound(const char* fmt, va_list ap) {
    constexpr long long DOUBLE_DIGITS = 309;       // before the point, of the largest double
    constexpr long long LONG_DOUBLE_DIGITS = 4933; // the same for a long double
    long long total = 0;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            ++total;
            continue;
        }
        ++p;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        long long width = 0;
        if (*p == '*') {
            width = std::abs(static_cast<long long>(va_arg(ap, int)));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        }
        long long precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        int longs = 0;
        bool long_double = false;
        while (*p && std::strchr("hlLqjzt", *p)) {
            if (*p == 'l' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't') ++longs;
            if (*p == 'L') long_double = true;
            ++p;
        }
        if (!*p) break;
        const long long prec = precision < 0 ? 6 : precision;
        long long n = 0;
        switch (*p) {
        case '%': n = 1; break;
        case 'c':
            (void)va_arg(ap, int);
            n = 1;
            break;
        case 's': {
            const char* str = va_arg(ap, const char*);
            n = str ? static_cast<long long>(std::strlen(str)) : 6;
            if (precision >= 0 && n > precision) n = precision;
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (longs > 0)
                (void)va_arg(ap, long long);
            else
                (void)va_arg(ap, int);
            // octal of 64 bits with its prefix, the widest of them
            n = std::max(longs > 0 ? 24LL : 13LL, precision + 2);
            break;
        case 'p':
            (void)va_arg(ap, void*);
            n = 18;
            break;
        case 'n': (void)va_arg(ap, int*); break;
        default: // f F e E g G a A
            if (long_double)
                (void)va_arg(ap, long double);
            else
                (void)va_arg(ap, double);
            if (*p == 'f' || *p == 'F') {
                // sign, digits, point, precision
                n = (long_double ? LONG_DOUBLE_DIGITS : DOUBLE_DIGITS) + prec + 10;
            } else if (*p == 'a' || *p == 'A') {
                n = prec + 40;
            } else {
                // sign, a digit, point, precision, e, sign and an exponent
                // of 3 digits (4 for a long double); %g never more, and
                // "-inf" or "nan" less
                n = std::max(prec, 1LL) + (long_double ? 9 : 8);
            }
            break;
        }
        total += std::max(n, width);
    }
    return total;
}

long long printf_bound(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const long long n = vprintf_bound(fmt, ap);
    va_end(ap);
    return n;
}

void note_made_output(const std::string& path, int fd) {
    const int n = made.count.load();
    struct stat st;
    if (n >= MADE_OUTPUTS_MAX || path.size() >= PATH_MAX || ::fstat(fd, &st) != 0) return;
    std::memcpy(made.path[n], path.c_str(), path.size() + 1);
    made.dev[n] = st.st_dev;
    made.ino[n] = st.st_ino;
    made.count.store(n + 1);
}

void remove_made_outputs() {
    // One at a time, the count lowered after each: a stop signal whose
    // handler comes in between removes the rest, not nothing. A file
    // removed twice is not there the second time, and is not removed.
    for (int n = made.count.load(); n > 0; n = made.count.load()) {
        struct stat st;
        if (::lstat(made.path[n - 1], &st) == 0 && st.st_dev == made.dev[n - 1] &&
            st.st_ino == made.ino[n - 1])
            ::unlink(made.path[n - 1]);
        made.count.store(n - 1);
    }
}

void keep_made_outputs() {
    made.kept.store(true);
    made.count.store(0);
}

void on_abandoned_setup(void (*undo)()) {
    made.undo.store(undo);
}

void abandon_setup() {
    if (made.kept.load()) return;
    if (void (*undo)() = made.undo.load()) undo();
    remove_made_outputs();
}

namespace {

// Renames from to to unless to exists. RENAME_NOREPLACE where the file
// system has it; elsewhere (EINVAL) a look first, which only a file made
// under the hidden name in between could get past.
int rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return -1;
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from, to);
}

} // namespace

std::string set_aside(const std::string& path, SetAside& aside) {
    // a short name: one longer than the file's own could pass the limit of
    // a name where the removal would not
    const std::filesystem::path dir = directory_of(std::filesystem::path(path));
    for (int k = 0; k < 100; ++k) {
        const std::string hidden =
            (dir / (".keltar-" + std::to_string(::getpid()) + "-" + std::to_string(k))).string();
        if (rename_no_replace(path.c_str(), hidden.c_str()) == 0) {
            aside.moved.emplace_back(path, hidden);
            return "";
        }
        if (errno != EEXIST) return reason(errno);
    }
    return reason(EEXIST);
}

void restore_set_aside(SetAside& aside) {
    // the last first, so that a name set aside twice gets its first file back
    for (auto it = aside.moved.rbegin(); it != aside.moved.rend(); ++it)
        rename_no_replace(it->second.c_str(), it->first.c_str());
    aside.moved.clear();
}

void drop_set_aside(SetAside& aside) {
    for (const auto& [path, hidden] : aside.moved) ::unlink(hidden.c_str());
    aside.moved.clear();
}

StopSignalsHeld::StopSignalsHeld() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, &old_);
}

StopSignalsHeld::~StopSignalsHeld() {
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

void tracking_failed(int code, const std::string& why) {
    if (run.failed_output != 0) return;
    run.failed_output = code;
    run.failed_output_why = why;
    // after a list-mode record's dump, which ends without a line end
    start_own_line();
    std::printf("%s\n", run.failed_output_why.c_str());
}

void output_write_failed(int code, const char* what, const std::string& name, const char* why) {
    if (run.failed_output != 0) return;
    tracking_failed(code, std::string("cannot write the ") + what + " " + name + ": " + why);
}

} // namespace keltar
