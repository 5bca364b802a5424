#include "e2e/run_keltar.h"
#include "util/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <linux/fs.h>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string example(const std::string& name) {
    return slurp(fs::path(KELTAR_TEST_DATA) / ".." / ".." / "examples" / name);
}

std::string without_times(const std::string& text) {
    std::stringstream in(text), kept;
    for (std::string line; std::getline(in, line);)
        if (line.find(" time :") == std::string::npos && line.rfind("    KELTAR ", 0) != 0)
            kept << line << '\n';
    return kept.str();
}

namespace {

void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Sets or clears the immutable attribute of a file; false where the file
// system or the test's privileges do not allow it.
bool set_immutable(const fs::path& p, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

fs::path fresh_dir() {
    std::string tmpl = (fs::temp_directory_path() / "keltar-e2e-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// The master side of a new pseudo-terminal (non-blocking) and the name of
// its terminal side; -1 on failure.
int open_terminal(std::string& name) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    const char* slave = nullptr;
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || !(slave = ptsname(fd))) {
        close(fd);
        return -1;
    }
    name = slave;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Appends what the terminal shows, waiting at most wait_ms for it; false
// when it had nothing (or nobody holds its terminal side open any more).
bool read_terminal(int fd, std::string& shown, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    shown.append(buf, static_cast<size_t>(n));
    return true;
}

// Whether sig waits to be delivered to process pid: its bit in the pending
// masks of /proc/PID/status, the thread's own (SigPnd) or the process's
// (ShdPnd).
bool signal_pending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask >> (sig - 1) & 1ULL) return true;
    }
    return false;
}

extern "C" void wake(int) {}

// While a program runs: SIGCHLD (the program ended) and SIGALRM (a bound
// passed) interrupt the runner's waits instead of being restarted over.
// SIGCHLD is held back but inside the waits, so that it cannot fall
// between a look at the program and the wait (ppoll takes the mask
// atomically; the blocking open of a pipe cannot, and is bounded).
struct Wakeups {
    struct sigaction old_chld {
    }, old_alrm{};
    sigset_t old_mask{};
    Wakeups() {
        struct sigaction act {};
        act.sa_handler = wake;
        sigemptyset(&act.sa_mask);
        sigaction(SIGCHLD, &act, &old_chld);
        sigaction(SIGALRM, &act, &old_alrm);
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(SIG_BLOCK, &chld, &old_mask);
    }
    ~Wakeups() {
        alarm(0);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        sigaction(SIGCHLD, &old_chld, nullptr);
        sigaction(SIGALRM, &old_alrm, nullptr);
    }
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;
    // the mask inside a wait: SIGCHLD let through
    sigset_t open_mask() const {
        sigset_t m = old_mask;
        sigdelset(&m, SIGCHLD);
        return m;
    }
};

// One run of the program under the test's steps.
struct Supervisor {
    const Run& r;
    Result& res;
    pid_t pid;
    int terminal; // master side of standard error's terminal, -1 none
    const Wakeups& wakeups;
    int wstatus = 0;
    bool ended = false;
    std::string failure{}; // what a bounded wait waited for in vain
    std::map<std::string, int>
        held{}; // pipes the program reads that were met, the test's end of each
    std::vector<std::thread> drains{}; // readers of the pipes the program writes
    // the drains' first read waits for this: at once, or (Run::late_drains)
    // only once the runner has done everything else but join them
    std::promise<void> drains_start{};
    std::shared_future<void> drains_go = drains_start.get_future().share();

    bool reaped() {
        if (!ended && waitpid(pid, &wstatus, WNOHANG) == pid) ended = true;
        return ended;
    }
    bool fail(const std::string& what) {
        if (failure.empty()) failure = what;
        return false;
    }
    void read_terminal_now() {
        if (terminal >= 0)
            while (read_terminal(terminal, res.terminal, 0)) {
            }
    }
    // Waits until done() or the program has ended; false past the bound.
    template <class Done> bool wait_for(Done done, const std::string& what) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(STEP_BOUND_S);
        const sigset_t mask = wakeups.open_mask();
        for (;;) {
            read_terminal_now();
            if (done() || reaped()) return true;
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0))
                return fail("waited " + std::to_string(STEP_BOUND_S) + " s for " + what);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec ts{static_cast<time_t>(ns / 1'000'000'000), ns % 1'000'000'000};
            pollfd p{terminal, POLLIN, 0};
            ppoll(&p, terminal >= 0 ? 1 : 0, &ts, &mask);
        }
    }
    const Run::Fifo& fifo(const std::string& name) const {
        for (const Run::Fifo& f : r.fifos)
            if (f.name == name) return f;
        throw std::runtime_error("no named pipe " + name + " in Run::fifos");
    }

    // Waits, woken by the directory's changes, until the file is there.
    bool made(const std::string& name) {
        const fs::path path = res.dir / name;
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0 ||
            inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify failed");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(STEP_BOUND_S);
        bool ok = true;
        while (!fs::exists(path)) {
            if (reaped()) {
                ok = fail(name + " to be made, but the program ended first");
                break;
            }
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0)) {
                ok = fail("waited " + std::to_string(STEP_BOUND_S) + " s for " + name);
                break;
            }
            pollfd p{watch, POLLIN, 0};
            poll(&p, 1, 100);
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
        ::close(watch);
        return ok;
    }

    bool meet(const std::string& name) {
        const bool program_writes = fifo(name).program_writes;
        const std::string path = (res.dir / name).string();
        const sigset_t mask = wakeups.open_mask();
        sigset_t before;
        alarm(STEP_BOUND_S);
        sigprocmask(SIG_SETMASK, &mask, &before);
        const int fd =
            reaped() ? -1
                     : ::open(path.c_str(), (program_writes ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        alarm(0);
        if (fd < 0) {
            if (reaped()) return fail("the program to open " + name + ", but it ended first");
            return fail("the program to open " + name);
        }
        if (!program_writes) {
            held[name] = fd;
            return true;
        }
        // The drain owns its end of the pipe: it reads to the pipe's end and
        // closes it itself, so that nothing the runner does meanwhile can
        // take the descriptor from under a read that has not yet begun.
        std::string& text = res.piped[name];
        drains.emplace_back([fd, &text, go = drains_go] {
            // the runner's wake-ups (SIGALRM past a bound) are the main
            // thread's: taken here they would leave its wait uninterrupted
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            go.wait();
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    text.append(buf, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR)
                    break;
            }
            ::close(fd);
        });
        return true;
    }

    bool send(int sig, bool group) {
        kill(group ? -pid : pid, sig);
        return delivered(sig);
    }

    // No event tells of a delivery; the program is held where a signal is
    // taken at once, so a few looks a millisecond apart see it.
    bool delivered(int sig) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(STEP_BOUND_S);
        while (signal_pending(pid, sig) && !reaped()) {
            if (std::chrono::steady_clock::now() > until)
                return fail("signal " + std::to_string(sig) + " to reach the program");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool release(const std::string& name, const std::string& text) {
        const auto it = held.find(name);
        if (it == held.end() || fifo(name).program_writes)
            throw std::runtime_error("release of " + name +
                                     ", which the program does not read "
                                     "or was not met");
        // a program that has gone makes the write fail, which ends it
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(it->second, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(it->second);
        held.erase(it);
        return true;
    }

    bool put(const std::string& name, const std::string& text) {
        const fs::path tmp = res.dir / (".put-" + name);
        spit(tmp, text);
        fs::rename(tmp, res.dir / name);
        return true;
    }

    bool hang_up() {
        if (terminal < 0) throw std::runtime_error("hang_up_terminal without a terminal_session");
        read_terminal_now();
        // the master's close hangs the terminal up, and the kernel signals
        // the session before the close returns
        ::close(std::exchange(terminal, -1));
        return delivered(SIGHUP);
    }

    bool step(const Run::Step& s) {
        switch (s.kind) {
        case Run::Step::meet: return meet(s.fifo);
        case Run::Step::signal: return send(s.sig, s.group);
        case Run::Step::release: return release(s.fifo, s.text);
        case Run::Step::pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
            return true;
        case Run::Step::put: return put(s.fifo, s.text);
        case Run::Step::hang_up: return hang_up();
        case Run::Step::made: return made(s.fifo);
        case Run::Step::remake: {
            fs::remove(res.dir / s.fifo);
            spit(res.dir / s.fifo, s.text);
            return true;
        }
        case Run::Step::open_files: {
            const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(fds, ec)) {
                const fs::path target = fs::read_symlink(entry.path(), ec);
                if (!ec) res.open_files.push_back(target.string());
            }
            return true;
        }
        case Run::Step::shows:
            return wait_for([&] { return res.terminal.find(s.text) != std::string::npos; },
                            "the terminal to show \"" + s.text + "\"");
        }
        return true;
    }

    // The steps, then the program's end; past any bound the program's group
    // is killed. Pipes the program read are then checked for a reader left
    // behind, and every end the test holds is closed.
    void run() {
        if (!r.late_drains) drains_start.set_value();
        for (const Run::Step& s : r.steps)
            if (!step(s)) break;
        if (failure.empty())
            wait_for([] { return false; }, "the program to end after the test's last step");
        if (!failure.empty()) {
            kill(-pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ended = true;
            ADD_FAILURE() << "run_keltar: " << failure << "\n" << slurp(res.dir / ".stdout");
        } else {
            for (const auto& [name, fd] : held) {
                // the pipe reports an error once nobody reads it any more: a
                // child that outlives the program may take its time to end
                // on a loaded machine, so only the runner's bound judges
                pollfd p{fd, 0, 0};
                if (poll(&p, 1, STEP_BOUND_S * 1000) <= 0 || !(p.revents & POLLERR))
                    res.readers_left.push_back(name);
            }
        }
        // whatever the program left in its group goes with it
        kill(-pid, SIGKILL);
        for (const auto& [name, fd] : held) ::close(fd);
        held.clear();
        if (r.late_drains) drains_start.set_value();
        // a drain ends when every writer of its pipe has gone: the program's
        // group was just killed, and a pipe that something outside it still
        // holds would hang the test, which a bounded run of ctest reports
        for (std::thread& t : drains) t.join();
        // what the program wrote last is still in the terminal's buffer
        if (terminal >= 0)
            while (read_terminal(terminal, res.terminal, 200)) {
            }
    }
};

} // namespace

void preload(Run& r, const std::string& path) {
    r.env["LD_PRELOAD"] = path;
    const char* asan = std::getenv("ASAN_OPTIONS");
    r.env["ASAN_OPTIONS"] =
        std::string(asan && *asan ? asan + std::string(":") : "") + "verify_asan_link_order=0";
}

int gunzip_chunks(const std::string& bytes, const std::function<void(const char*, size_t)>& each) {
    FILE* f = std::tmpfile();
    if (!f) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    std::rewind(f);
    static const char* const argv[] = {"gunzip", "-c", nullptr};
    keltar::ChildPipe child;
    int status = -1;
    if (keltar::child_spawn_reader(argv, fileno(f), child)) {
        char buf[1 << 16];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, child.fp)) > 0;) each(buf, n);
        status = keltar::child_close(child);
    }
    std::fclose(f);
    return status;
}

std::string mass_table_fixture() {
    return slurp(fs::path(KELTAR_TEST_DATA) / "MASS_EXP.MAS03");
}

Result run_keltar(const Run& r) {
    Result res;
    res.dir = fresh_dir();
    std::map<std::string, std::string> files = r.files;
    std::map<std::string, std::string> env = r.env;
    if (r.default_data) {
        const std::string table = "data/MASS_EXP.MAS03";
        const bool own = files.count(table) || r.sparse.count(table) || r.symlinks.count(table) ||
                         std::find(r.dirs.begin(), r.dirs.end(), table) != r.dirs.end() ||
                         std::any_of(r.fifos.begin(), r.fifos.end(),
                                     [&table](const Run::Fifo& f) { return f.name == table; });
        if (!own) files[table] = mass_table_fixture();
        env.emplace("KELTAR_DATA", (res.dir / "data").string());
        env.emplace("KELTAR_SPLINES", (res.dir / "splines").string());
        env.emplace("KELTAR_SPLINES_GZ", (res.dir / "splines_gz").string());
    }
    if (r.small_fs_kb > 0) {
        fs::create_directories(res.dir / "small");
        const std::string size = "size=" + std::to_string(r.small_fs_kb) + "k";
        res.small_fs = ::mount("tmpfs", (res.dir / "small").c_str(), "tmpfs", 0, size.c_str()) == 0;
        if (!res.small_fs) res.small_fs_why = std::string("mount: ") + std::strerror(errno);
    }
    for (const auto& [name, text] : files) spit(res.dir / name, text);
    for (const auto& [name, text] : r.scripts) {
        spit(res.dir / name, text);
        fs::permissions(res.dir / name,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    if (res.small_fs && r.small_fs_free_kb >= 0) {
        // tmpfs gives out whole pages: the filler takes all but the room asked for
        struct statvfs st;
        if (::statvfs((res.dir / "small").c_str(), &st) == 0) {
            const long long free_bytes = static_cast<long long>(st.f_bavail) * st.f_frsize;
            const long long fill = free_bytes - r.small_fs_free_kb * 1024;
            const int fd = ::open((res.dir / "small/.filler").c_str(), O_WRONLY | O_CREAT, 0600);
            if (fd >= 0 && fill > 0 && ::fallocate(fd, 0, 0, fill) != 0)
                res.small_fs_why = "cannot fill the small file system";
            if (fd >= 0) ::close(fd);
        }
    }
    for (const auto& [name, target] : r.symlinks) {
        fs::create_directories((res.dir / name).parent_path());
        fs::create_symlink(target, res.dir / name);
    }
    for (const std::string& name : r.dirs) fs::create_directories(res.dir / name);
    for (const Run::Fifo& f : r.fifos) {
        fs::create_directories((res.dir / f.name).parent_path());
        if (mkfifo((res.dir / f.name).c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
    }
    // a pipe the program has left is no reason to end the test runner
    if (!r.fifos.empty()) signal(SIGPIPE, SIG_IGN);
    for (const auto& [name, size] : r.sparse) {
        spit(res.dir / name, "");
        fs::resize_file(res.dir / name, static_cast<std::uintmax_t>(size));
    }

    res.immutable_set = true;
    for (const std::string& name : r.immutable)
        if (!set_immutable(res.dir / name, true)) res.immutable_set = false;

    const fs::path out_path = res.dir / ".stdout";
    const fs::path in_path = res.dir / ".stdin";
    spit(in_path, r.stdin_text);
    spit(out_path, ""); // there to be watched before the program writes it

    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (key.rfind("KELTAR_", 0) == 0 || env.count(key)) continue;
        envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);

    std::vector<std::string> argv_s{KELTAR_BIN};
    argv_s.insert(argv_s.end(), r.args.begin(), r.args.end());

    std::string terminal_name;
    const bool want_terminal = r.stderr_terminal || r.terminal_session;
    const int terminal_fd = want_terminal ? open_terminal(terminal_name) : -1;
    if (want_terminal && terminal_fd < 0) throw std::runtime_error("no pseudo-terminal");

    const Wakeups wakeups;
    const pid_t pid = fork();
    if (pid == 0) {
        // a group of its own, which signals reach as Ctrl-C reaches a job;
        // or a session of its own, whose leader it is
        if (r.terminal_session)
            setsid();
        else
            setpgid(0, 0);
        // a run left behind by a test that was itself ended cannot go on for long
        const rlimit cpu{200, 200};
        if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(127);
        // the program meets the stop signals as a user's shell leaves them,
        // whatever this test runner inherited
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(res.dir.c_str()) != 0) _exit(127);
        if (r.file_size_kb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(r.file_size_kb) << 10;
            const rlimit lim{bytes, bytes};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
        }
        if (r.address_space_mb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(r.address_space_mb) << 20;
            const rlimit lim{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(127);
        }
        const int in_fd = open(in_path.c_str(), O_RDONLY);
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        if (r.terminal_session) {
            // the first terminal a session leader opens becomes its own
            const int tty = open(terminal_name.c_str(), O_RDWR);
            if (tty < 0) _exit(127);
            dup2(tty, 1);
            dup2(tty, 2);
        } else if (terminal_fd >= 0) {
            const int tty = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
            if (tty < 0) _exit(127);
            dup2(tty, 2);
        }
        if (r.stdout_unread) {
            int p[2];
            if (pipe(p) != 0) _exit(127);
            close(p[0]);
            dup2(p[1], 1);
            close(p[1]);
        }
        for (int fd : r.closed_streams) close(fd);
        std::vector<char*> argv, envp;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    // the group exists before any signal (a session leader's is its own)
    if (!r.terminal_session) setpgid(pid, pid);
    Supervisor sup{r, res, pid, terminal_fd, wakeups};
    sup.run();
    if (sup.terminal >= 0) close(sup.terminal);
    const int wstatus = sup.wstatus;
    res.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    res.term_signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    res.out = slurp(out_path);
    for (const auto& entry : fs::recursive_directory_iterator(res.dir)) {
        // named pipes and links that lead nowhere (to itself, say) are no
        // files the run wrote
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        const std::string rel = fs::relative(entry.path(), res.dir).string();
        if (rel == ".stdout" || rel == ".stdin" || r.sparse.count(rel) || r.scripts.count(rel))
            continue;
        res.files[rel] = slurp(entry.path());
    }
    for (const std::string& name : r.immutable) set_immutable(res.dir / name, false);
    if (res.small_fs) {
        res.files.erase("small/.filler");
        ::umount2((res.dir / "small").c_str(), MNT_DETACH);
    }
    if (!std::getenv("KELTAR_KEEP_E2E")) fs::remove_all(res.dir);
    return res;
}

} // namespace e2e
