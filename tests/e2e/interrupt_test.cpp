// A run stopped from outside (Ctrl-C to its process group, SIGTERM from a
// batch system) ends whole: every output written for the rays done, the
// compressed list-mode file a complete stream of whole records; and its
// progress shows on a terminal only.
#include "e2e/run_keltar.h"

#include "util/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using e2e::run_keltar;

// Far more rays than any machine tracks before the signal comes, with every
// output of the end of the run: results, table, collimator, histogram and
// compressed list-mode files.
const char* const LONG_RUN = "'long run'\noption listmode gz\nprint_coll\n"
                             "beam\n2000000000\n100 0 12 6 0\n0\n0.1 0.2 0 0 0\n0\n0 0 0 0 0\n0\n"
                             "0 0 0 0 0\n"
                             "expected_values start\ndrift 100\ncoll\n1 0 0 1 1 0\nsave\n"
                             "hbook 1 1 10 0 1\ntable\n1\n1 1\nend\n";

// The number of rays the message on standard output gives; -1 without it.
long rays_of_message(const std::string& out, const std::string& signal_name) {
    std::smatch m;
    const std::regex re("\n  run interrupted by " + signal_name + " after ([0-9]+) rays\n");
    return std::regex_search(out, m, re) ? std::stol(m[1]) : -1;
}

struct Stream {
    int status = -1;  // gunzip's exit status
    long lines = 0;   // lines of the decompressed text
    std::string last; // its last line, with its line end if it has one
    bool ends_whole = false;
};

// Decompresses the file a chunk at a time (it may be large) and keeps what
// the checks need.
Stream gunzip_stream(const std::string& bytes) {
    Stream s;
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    std::rewind(f);
    static const char* const argv[] = {"gunzip", "-c", nullptr};
    keltar::ChildPipe child;
    if (!keltar::child_spawn_reader(argv, fileno(f), child)) {
        std::fclose(f);
        return s;
    }
    std::string line;
    char buf[1 << 16];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, child.fp)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
            if (line.size() < 1000) line.push_back(buf[i]);
            if (buf[i] == '\n') {
                ++s.lines;
                s.last = line;
                line.clear();
            }
        }
    }
    s.ends_whole = line.empty();
    if (!line.empty()) s.last = line;
    s.status = keltar::child_close(child);
    std::fclose(f);
    return s;
}

TEST(Interrupt, RunStopsAfterTheRayInHandWithEveryOutputWhole) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Run r;
        r.args = {"long"};
        r.files["long.in"] = LONG_RUN;
        r.signal = c.sig;
        r.signal_after = "nr. of rays:"; // tracking has begun
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, 128 + c.sig) << res.out;
        const long n = rays_of_message(res.out, c.name);
        ASSERT_GE(n, 0) << res.out;
        ASSERT_LT(n, 2000000000L);
        const std::string rays = std::to_string(n);

        // the end-of-run sections, for the rays done
        const std::string out = res.file("long.out");
        EXPECT_NE(out.find("\n  run interrupted by " + std::string(c.name) + " after " + rays +
                           " rays\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("*    collimator information    *"), std::string::npos);
        EXPECT_NE(out.find("        used cpu  time :"), std::string::npos);
        char beam[64];
        snprintf(beam, sizeof beam, "beam           :%10ld", n);
        EXPECT_NE(out.find(beam), std::string::npos) << out;
        EXPECT_EQ(res.file("long.coll").rfind(beam, 0), 0u) << res.file("long.coll");
        EXPECT_NE(res.file("long.tab").find("part  1"), std::string::npos);
        EXPECT_NE(res.file("long.hbk").find("\n# entries: " + rays + "\n"), std::string::npos)
            << res.file("long.hbk");

        // a complete compressed stream of whole records, one a ray after the
        // four header lines
        const Stream s = gunzip_stream(res.file("long.asc.gz"));
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(s.ends_whole) << s.last;
        EXPECT_EQ(s.lines, 4 + n);
        if (n > 0) {
            std::istringstream fields(s.last);
            int k = 0;
            for (double x; fields >> x;) ++k;
            EXPECT_EQ(k, 17) << s.last;
        }

        // standard output and error went to a file: no progress in it
        EXPECT_EQ(res.out.find('\r'), std::string::npos);
        EXPECT_EQ(res.out.find(" rays/s"), std::string::npos);
    }
}

// On a terminal the progress line shows the rays done of all, and is erased
// before the program ends; standard output, a file here, never gets it.
TEST(Interrupt, ProgressShowsOnATerminalAndIsErasedAtTheEnd) {
    const int pty = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    close(pty);
    e2e::Run r;
    r.args = {"long"};
    r.files["long.in"] = LONG_RUN;
    r.stderr_terminal = true;
    r.signal = SIGINT;
    r.signal_after = " rays/s"; // the progress line has been drawn
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 130) << res.out << res.terminal;
    EXPECT_NE(res.terminal.find(" of 2000000000 rays ("), std::string::npos) << res.terminal;
    EXPECT_NE(res.terminal.find(" left"), std::string::npos) << res.terminal;
    // the last thing on the terminal is a blank line with the cursor at its start
    ASSERT_GE(res.terminal.size(), 2u);
    EXPECT_EQ(res.terminal.back(), '\r');
    const size_t start = res.terminal.rfind('\r', res.terminal.size() - 2);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(res.terminal.find_first_not_of(' ', start + 1), res.terminal.size() - 1)
        << res.terminal;
    EXPECT_EQ(res.out.find(" rays/s"), std::string::npos);
    EXPECT_GE(rays_of_message(res.out, "SIGINT"), 0) << res.out;
}

} // namespace
