// Entry point: takes the input-file name (argument or prompt), completes it
// and runs the simulation once.
#include "control/driver.h"
#include "control/interrupt.h"
#include "control/names.h"
#include "core/keltar.h"
#include "core/whole_file.h"
#include "output/hbook.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void banner() {
    puts("*****************************************************************");
    puts("*                                                               *");
    puts("*              K  E  L  T  A  R     (for PAW)                   *");
    puts("*                                                               *");
    puts("*   Monte Carlo simulation of heavy-ion beams in ion-optical    *");
    puts("*   beam lines: transfer maps, slits, matter, targets, decay.   *");
    puts("*                                                               *");
    puts("*****************************************************************");
}

void usage() {
    keltar::resolve_directories();
    printf("usage: keltar [INPUT]\n"
           "       keltar --help | -h | --version\n"
           "\n"
           "Runs the beam line of the input file INPUT. A name without a dot in its last\n"
           "path component gets \".in\" appended (run -> run.in). Without INPUT, or when\n"
           "the file is not found, the name is asked for at the prompt \"file >>\"; an\n"
           "empty answer or the end of input ends the program. The outputs go beside\n"
           "the input file, named after its stem (the name up to its last dot):\n"
           "stem.out, and as the input asks stem.tab, stem.coll, stem.hbk and the\n"
           "list-mode files. Matrix files and list-mode input files are looked for\n"
           "from the working directory.\n"
           "\n"
           "Data directories, each set by its variable (now):\n"
           "  KELTAR_DATA        mass tables, charge-changing fits   (%s)\n"
           "  KELTAR_SPLINES     plain energy-loss spline tables     (%s)\n"
           "  KELTAR_SPLINES_GZ  gzip-compressed spline tables       (%s)\n"
           "  KELTAR_DIR         for those not set: its data/, splines/, splines_gz/\n"
           "\n"
           "Exit status: 0 after a complete run; 130 (SIGINT, Ctrl-C), 143 (SIGTERM) or\n"
           "129 (SIGHUP, the terminal closed) for a run stopped after the ray in hand,\n"
           "its outputs written for the rays done (stopped during the set-up, it\n"
           "writes none); a failed run prints\n"
           "\"error  N\" and exits with 256 - N. Every code, its cause and its cure:\n"
           "docs/input.md, section \"Exit codes\".\n",
           keltar::run.data_dir.c_str(), keltar::run.splines_dir.c_str(),
           keltar::run.splines_gz_dir.c_str());
}

// One answer to the prompt, at most 254 characters; false at end of input or
// for an empty answer. The rest of an over-long line is read and dropped, so
// it cannot stand as the answer to the next prompt.
bool ask(std::string& name) {
    printf("file >>");
    fflush(stdout);
    char line[256];
    if (!fgets(line, sizeof line, stdin)) {
        // the prompt's line ends before whatever follows
        putchar('\n');
        return false;
    }
    if (!strchr(line, '\n')) {
        int c;
        while ((c = getchar()) != EOF && c != '\n') {
        }
    }
    line[254] = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    name = line;
    return !name.empty();
}

// Whether the input file opens; when not, says so: a name that leads to no
// file is not found, a file that is there but refused comes with the reason.
// A directory opens, but reading it would end at once, as an empty input.
bool readable(const std::string& name) {
    FILE* f = fopen(name.c_str(), "r");
    if (f) {
        struct stat st;
        const bool directory = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
        fclose(f);
        if (!directory) return true;
        printf("FILE %s cannot be opened: %s\n", name.c_str(), strerror(EISDIR));
        return false;
    }
    if (keltar::no_such_file(errno))
        printf("FILE %s not found\n", name.c_str());
    else
        printf("FILE %s cannot be opened: %s\n", name.c_str(), strerror(errno));
    return false;
}

// A program started with a standard stream closed (`keltar run >&-`, as
// some schedulers start a job) would hand that number to the first file it
// opens, and its messages would go into that file: each one closed is held
// by /dev/null instead, before anything else is opened.
void hold_closed_standard_streams() {
    // upwards, so that each open takes the number looked at: the lowest free
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
}

} // namespace

int main(int argc, char** argv) {
    hold_closed_standard_streams();
    // Standard output into a pipe whose reader has gone (`keltar run | head`)
    // must not end the run: its files are what it is for. Writes to it then
    // fail and are dropped, as on a terminal that has gone. (Children start
    // with the default action back.)
    signal(SIGPIPE, SIG_IGN);
    // An output that passes a file-size limit (`ulimit -f`, a batch system's)
    // is a write that fails, as on a full disk, not the end of the program:
    // the run then ends with every other output written.
    signal(SIGXFSZ, SIG_IGN);
    // the error line of a failed run on a line of its own
    keltar::follow_stdout_line_ends();
    // Line by line until the rays begin (control/interrupt.h says why)
    keltar::buffer_stdout_by_lines();

    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        usage();
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("keltar %s\n", keltar::KELTAR_VERSION);
        return 0;
    }

    keltar::initialize_root();
    banner();

    std::string name;
    const bool from_command_line = argc > 1;
    if (from_command_line) {
        name = argv[1];
    } else if (!ask(name)) {
        return 0;
    }
    name = keltar::complete_name(name);
    while (!readable(name)) {
        if (!ask(name)) {
            // A name given on the command line that never opened is a failure,
            // not a quiet end of the dialogue.
            if (from_command_line) keltar::keltar_abort(-1);
            return 0;
        }
        name = keltar::complete_name(name);
    }

    // From here on a stop signal ends the set-up at once, and later the run
    // after the ray in hand, with its outputs whole.
    keltar::catch_stop_signals();
    const int rc = keltar::simain(name);
    if (rc < 0) keltar::keltar_abort(rc);
    // as a shell shows a program ended by the signal
    if (keltar::driver.stopped_by != 0) return 128 + keltar::driver.stopped_by;
    return 0;
}
