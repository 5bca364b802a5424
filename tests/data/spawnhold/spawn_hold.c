/* Preloaded into the program by a test (LD_PRELOAD): holds it still right
 * after it has started gzip, where no file it opens could hold it.
 *
 * KELTAR_TEST_HOLD_AFTER_GZIP=name: before gzip starts, the named pipe
 * `name` is opened for reading, an end gzip inherits; once gzip runs, the
 * program reads the pipe to its end. The test meets the program there, and
 * after the program's end learns from the pipe (a reader left or none)
 * when gzip too has ended.
 * KELTAR_TEST_AWAIT_GZIP_END=1: the program goes on only once gzip has
 * ended (without collecting it), as a gzip that ends at its start would
 * have ended on a slow machine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

typedef int (*spawn_fn)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    spawn_fn real = (spawn_fn)dlsym(RTLD_NEXT, "posix_spawnp");
    const char* base = strrchr(file, '/');
    base = base ? base + 1 : file;
    if (strcmp(base, "gzip") != 0) return real(pid, file, actions, attr, argv, envp);
    const char* hold = getenv("KELTAR_TEST_HOLD_AFTER_GZIP");
    const int fd = hold ? open(hold, O_RDONLY) : -1;
    const int rc = real(pid, file, actions, attr, argv, envp);
    if (fd >= 0) {
        char buf[256];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    }
    if (rc == 0 && getenv("KELTAR_TEST_AWAIT_GZIP_END")) {
        siginfo_t info;
        waitid(P_PID, (id_t)*pid, &info, WEXITED | WNOWAIT);
    }
    return rc;
}
