#include "util/child_process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace keltar {

namespace {

// Moves a descriptor above the standard three (keeping close-on-exec), so
// that the dup2 onto 0 or 1 in the child never meets itself: a dup2 onto the
// same number would keep the close-on-exec flag and lose the descriptor.
int lift_fd(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

bool make_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fds[0] = lift_fd(fds[0]);
    fds[1] = lift_fd(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        int saved = errno;
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        errno = saved;
        return false;
    }
    return true;
}

// The children running, in storage the signal handler can read. A slot is
// 0 when free.
constexpr int CHILDREN_MAX = 16;
std::atomic<pid_t> children[CHILDREN_MAX];
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads it");

void note_child(pid_t pid) {
    for (auto& slot : children) {
        pid_t free_slot = 0;
        if (slot.compare_exchange_strong(free_slot, pid)) return;
    }
}

void forget_child(pid_t pid) {
    for (auto& slot : children) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// The program's environment without GZIP, which gzip and gunzip read as
// options before their command line's: a child does only what the program
// asks of it. Built anew for each child, as the environment may change.
char* const* child_environment() {
    static std::vector<char*> env;
    env.clear();
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GZIP=", 5) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env.data();
}

// Spawns argv with child_in as fd 0 and child_out as fd 1. Every other
// descriptor of the parent is close-on-exec (pipes made here, files opened
// by the wrappers below), so concurrent children never hold each other's
// pipe ends open.
//
// The child starts with SIGINT, SIGTERM and SIGHUP blocked. Ctrl-C reaches
// the whole foreground process group, a closed terminal sends SIGHUP to its
// whole session, and a batch system may signal every process of a job; the
// program then stops after the ray in hand and closes the pipe, and gzip
// must still be there to compress the last records and end the stream. It
// ends on the end of its input, so it never outlives the program.
// (posix_spawn can hand a signal mask to the child but not an ignored
// disposition; gzip and gunzip leave the mask they inherit as it is. A
// process group of its own would not shield it from a job-wide signal, and
// would make it a background job of the terminal.)
bool spawn(const char* const argv[], int child_in, int child_out, pid_t* pid) {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&fa) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return false;
    }
    sigset_t def, mask;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    int rc = posix_spawn_file_actions_adddup2(&fa, child_in, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa, child_out, 1);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &def);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &mask);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // no stop signal between the child's start and its note: the set-up's
    // handler must find every child it has to end
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, &old);
    if (rc == 0)
        rc = posix_spawnp(pid, argv[0], &fa, &attr, const_cast<char* const*>(argv),
                          child_environment());
    if (rc == 0) note_child(*pid);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

} // namespace

namespace {

// Starts argv with one end of a new pipe in place of its standard output
// (parent_reads) or standard input, and the other end as child.fp.
bool spawn_piped(const char* const argv[], bool parent_reads, int fd, ChildPipe& child) {
    int fds[2];
    if (!make_pipe(fds)) return false;
    const int parent_end = parent_reads ? fds[0] : fds[1];
    const int child_end = parent_reads ? fds[1] : fds[0];
    pid_t pid;
    if (!spawn(argv, parent_reads ? fd : child_end, parent_reads ? child_end : fd, &pid)) {
        int saved = errno;
        close(fds[0]);
        close(fds[1]);
        errno = saved;
        return false;
    }
    close(child_end);
    FILE* fp = fdopen(parent_end, parent_reads ? "r" : "w");
    if (!fp) {
        int saved = errno;
        close(parent_end);
        ChildPipe tmp{nullptr, pid};
        child_close(tmp);
        errno = saved;
        return false;
    }
    child.fp = fp;
    child.pid = pid;
    return true;
}

// A child that dies must show as a failed write, not end the whole run.
void ignore_sigpipe() {
    static const bool done = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

} // namespace

bool child_spawn_reader(const char* const argv[], int in_fd, ChildPipe& child) {
    return spawn_piped(argv, true, in_fd, child);
}

bool child_spawn_writer(const char* const argv[], int out_fd, ChildPipe& child) {
    ignore_sigpipe();
    return spawn_piped(argv, false, out_fd, child);
}

// The copying of a relayed writer's output: the stream the program writes
// (a cookie stream) moves its bytes into the child's input and, once open,
// the child's output on into the file, whenever either pipe is ready.
struct Relay {
    int to_child = -1;   // the child's standard input (non-blocking)
    int from_child = -1; // its standard output (non-blocking); -1 once it has ended
    int out = -1;        // the file the output goes to
    bool open = false;   // the output reaches out from now on
    int error = 0;       // the errno of a write into out that failed
};

namespace {

bool write_all(int fd, const char* buf, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, buf, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        buf += w;
        n -= size_t(w);
    }
    return true;
}

// Moves what the child has written on into the file. A failed write stops
// the copying for good: the child's output pipe is closed, so that the
// child ends on its next write rather than wait for a reader.
void relay_some(Relay& r) {
    static char buf[65536];
    const ssize_t n = ::read(r.from_child, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return; // nothing now
    if (n > 0 && write_all(r.out, buf, size_t(n))) return;
    if (n != 0) r.error = errno;
    ::close(r.from_child);
    r.from_child = -1;
}

ssize_t relay_write(void* cookie, const char* buf, size_t size) {
    Relay& r = *static_cast<Relay*>(cookie);
    size_t done = 0;
    while (done < size && r.error == 0) {
        pollfd p[2] = {{r.to_child, POLLOUT, 0}, {r.from_child, POLLIN, 0}};
        const nfds_t n = r.open && r.from_child >= 0 ? 2 : 1;
        if (::poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 2 && p[1].revents) relay_some(r);
        if (p[0].revents) {
            const ssize_t w = ::write(r.to_child, buf + done, size - done);
            if (w > 0)
                done += size_t(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break; // the child has ended (EPIPE)
        }
    }
    if (r.error != 0) errno = r.error;
    return done > 0 ? ssize_t(done) : -1;
}

// The child's input ends; what it writes after that reaches the file, or,
// before the output was opened, nothing: the pipe is closed unread.
int relay_close(void* cookie) {
    Relay* r = static_cast<Relay*>(cookie);
    ::close(r->to_child);
    if (r->open && r->from_child >= 0) {
        fcntl(r->from_child, F_SETFL, fcntl(r->from_child, F_GETFL) & ~O_NONBLOCK);
        while (r->from_child >= 0) relay_some(*r);
    } else if (r->from_child >= 0) {
        ::close(r->from_child);
    }
    int err = r->error;
    if (::close(r->out) != 0 && r->open && err == 0) err = errno;
    delete r;
    if (err == 0) return 0;
    errno = err;
    return -1;
}

} // namespace

bool child_spawn_relayed_writer(const char* const argv[], int out_fd, ChildPipe& child) {
    ignore_sigpipe();
    int in[2], out[2];
    if (!make_pipe(in)) return false;
    if (!make_pipe(out)) {
        const int saved = errno;
        ::close(in[0]);
        ::close(in[1]);
        errno = saved;
        return false;
    }
    Relay* r = new Relay;
    r->to_child = in[1];
    r->from_child = out[0];
    r->out = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
    pid_t pid = -1;
    const bool spawned = r->out >= 0 && spawn(argv, in[0], out[1], &pid);
    const int saved = errno;
    ::close(in[0]);
    ::close(out[1]);
    FILE* fp = nullptr;
    if (spawned) {
        fcntl(r->to_child, F_SETFL, fcntl(r->to_child, F_GETFL) | O_NONBLOCK);
        fcntl(r->from_child, F_SETFL, fcntl(r->from_child, F_GETFL) | O_NONBLOCK);
        cookie_io_functions_t io{};
        io.write = relay_write;
        io.close = relay_close;
        fp = fopencookie(r, "w", io);
    }
    if (!fp) {
        const int why = spawned ? errno : saved;
        if (spawned) {
            relay_close(r);
            ChildPipe tmp{nullptr, pid};
            child_close(tmp);
        } else {
            for (int fd : {r->to_child, r->from_child, r->out})
                if (fd >= 0) ::close(fd);
            delete r;
        }
        errno = why;
        return false;
    }
    child.fp = fp;
    child.pid = pid;
    child.relay = r;
    return true;
}

void child_relay_open(ChildPipe& child) {
    if (child.relay) child.relay->open = true;
}

namespace {
void take_end(const siginfo_t& info, int* status, int* sig) {
    if (info.si_code == CLD_EXITED) {
        *status = info.si_status;
    } else {
        *status = -1;
        *sig = info.si_status;
    }
}
} // namespace

bool child_await_end(const ChildPipe& child, int* status, int* sig) {
    *status = -2;
    *sig = 0;
    if (child.pid <= 0) return false;
    // the pipe is closed only as the child ends: this is the moment
    // between its files' close and its end
    siginfo_t info{};
    int r;
    do {
        r = waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOWAIT);
    } while (r != 0 && errno == EINTR);
    if (r != 0 || info.si_pid != child.pid) return false;
    take_end(info, status, sig);
    return true;
}

bool child_has_ended(const ChildPipe& child, int* status, int* sig) {
    *status = -2;
    *sig = 0;
    if (child.pid > 0) {
        siginfo_t info{};
        if (waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid) {
            take_end(info, status, sig);
            return true;
        }
    }
    // a child that lives on but reads no more is as good as ended
    const int fd = child.relay ? child.relay->to_child : child.fp ? fileno(child.fp) : -1;
    if (fd < 0) return false;
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

int child_close(ChildPipe& child) {
    int result = 0;
    if (child.fp) {
        if (fclose(child.fp) != 0) result = -1;
        child.fp = nullptr;
    }
    child.relay = nullptr; // ended with fp
    if (child.pid > 0) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(child.pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        forget_child(child.pid);
        child.pid = -1;
        if (r < 0 || !WIFEXITED(status)) return -1;
        if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
    }
    return result;
}

int child_filter(const char* const argv[], const std::vector<int>& in_fds, std::string& out,
                 size_t max_out) {
    ignore_sigpipe();
    int to_child[2], from_child[2];
    if (!make_pipe(to_child)) return -1;
    if (!make_pipe(from_child)) {
        close(to_child[0]);
        close(to_child[1]);
        return -1;
    }
    pid_t pid;
    if (!spawn(argv, to_child[0], from_child[1], &pid)) {
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
        return -1;
    }
    close(to_child[0]);
    close(from_child[1]);
    int win = to_child[1], rout = from_child[0];
    fcntl(win, F_SETFL, fcntl(win, F_GETFL) | O_NONBLOCK);
    fcntl(rout, F_SETFL, fcntl(rout, F_GETFL) | O_NONBLOCK);

    static thread_local char wbuf[65536], rbuf[65536];
    // Room for the whole output from the start, rather than growing (and
    // copying) it step by step: compressed text is a few times smaller than
    // its output, and reserved memory that stays unused is never touched.
    size_t in_bytes = 0;
    for (int fd : in_fds) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) in_bytes += size_t(st.st_size);
    }
    const size_t expected = std::min(max_out, out.size() + 8 * in_bytes + sizeof rbuf);
    if (expected > out.capacity()) out.reserve(expected);
    size_t wlen = 0, woff = 0, next_in = 0;
    bool failed = false, too_much = false;
    for (;;) {
        // next input bytes, from the descriptors in turn
        while (win >= 0 && woff == wlen) {
            if (next_in == in_fds.size()) {
                close(win);
                win = -1;
                break;
            }
            ssize_t r = read(in_fds[next_in], wbuf, sizeof wbuf);
            if (r > 0) {
                wlen = size_t(r);
                woff = 0;
            } else if (r == 0) {
                ++next_in;
            } else if (errno != EINTR) {
                failed = true;
                close(win);
                win = -1;
            }
        }
        pollfd p[2];
        int np = 0;
        p[np++] = {rout, POLLIN, 0};
        if (win >= 0) p[np++] = {win, POLLOUT, 0};
        if (poll(p, nfds_t(np), -1) < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (p[0].revents) {
            ssize_t r = read(rout, rbuf, sizeof rbuf);
            if (r > 0) {
                if (out.size() + size_t(r) > max_out) {
                    too_much = true;
                    break;
                }
                out.append(rbuf, size_t(r));
            } else if (r == 0) {
                break; // the child closed its output
            } else if (errno != EINTR && errno != EAGAIN) {
                failed = true;
                break;
            }
        }
        if (np == 2 && p[1].revents) {
            ssize_t w = write(win, wbuf + woff, wlen - woff);
            if (w > 0) {
                woff += size_t(w);
            } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
                // the child stopped reading its input
                failed = true;
                close(win);
                win = -1;
            }
        }
    }
    if (win >= 0) close(win);
    close(rout);
    ChildPipe c{nullptr, pid};
    int status = child_close(c);
    if (too_much) return -2;
    if (failed) return -1;
    return status;
}

void end_children_now() {
    for (auto& slot : children)
        if (const pid_t pid = slot.load(); pid > 0) kill(pid, SIGKILL);
}

int child_run(const char* const argv[]) {
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                          child_environment());
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    ChildPipe c{nullptr, pid};
    return child_close(c);
}

bool gunzip_open_fd(int fd, ChildPipe& child) {
    fd = lift_fd(fd);
    if (fd < 0) return false;
    static const char* const argv[] = {"gunzip", "-c", nullptr};
    bool ok = child_spawn_reader(argv, fd, child);
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

bool gunzip_open(const std::string& path, ChildPipe& child) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    return gunzip_open_fd(fd, child);
}

bool gzip_open(const std::string& path, ChildPipe& child) {
    int fd = lift_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd < 0) return false;
    static const char* const argv[] = {"gzip", "-c", nullptr};
    bool ok = child_spawn_writer(argv, fd, child);
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

} // namespace keltar
