// Entry point: takes the input-file name (argument or prompt), completes it
// and runs the simulation once.
#include "control/driver.h"
#include "control/names.h"
#include "output/hbook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// One answer to the prompt, at most 254 characters; false at end of input or
// for an empty answer. The rest of an over-long line is read and dropped, so
// it cannot stand as the answer to the next prompt.
bool ask(std::string& name) {
    printf("file >>");
    fflush(stdout);
    char line[256];
    if (!fgets(line, sizeof line, stdin)) return false;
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

bool readable(const std::string& name) {
    FILE* f = fopen(name.c_str(), "r");
    if (!f) return false;
    fclose(f);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Rays may print per-ray messages: keep standard output fully buffered
    // (every exit, keltar_abort included, flushes it).
    static char stdout_buffer[1 << 16];
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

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
        printf("FILE %s not found\n", name.c_str());
        if (!ask(name)) {
            // A name given on the command line that never opened is a failure,
            // not a quiet end of the dialogue.
            if (from_command_line) keltar::keltar_abort(-1);
            return 0;
        }
        name = keltar::complete_name(name);
    }

    const int rc = keltar::simain(name);
    if (rc < 0) keltar::keltar_abort(rc);
    return 0;
}
