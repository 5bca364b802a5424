#include "core/keltar.h"
#include "core/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace keltar {

namespace {

bool following = false;  // standard output goes through line_end_writer
bool at_line_end = true; // the last character written was a line end (or none was)

ssize_t line_end_writer(void*, const char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done > 0) at_line_end = buf[done - 1] == '\n';
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

} // namespace

void follow_stdout_line_ends() {
    cookie_io_functions_t io{};
    io.write = line_end_writer;
    if (FILE* f = ::fopencookie(nullptr, "w", io)) {
        stdout = f;
        following = true;
    }
}

void start_own_line() {
    if (!following) return;
    std::fflush(stdout);
    if (!at_line_end) std::putchar('\n');
}

[[noreturn]] void keltar_abort(int ret) {
    // Every failed run ends here, deep in a routine or from the entry point,
    // and says so in the same words, on a line of its own: messages of the
    // original wording may end without a line end.
    if (ret < 0) {
        start_own_line();
        std::printf("error  %d\n", -ret);
    }
    // a run that fails before its first ray leaves no file it made
    abandon_setup();
#ifdef KELTAR_FUZZ
    std::fflush(stdout);
    throw AbortUnwind{ret};
#else
    // std::exit runs the stdio flush, so buffered per-ray messages survive.
    std::exit(ret);
#endif
}

} // namespace keltar
