#include "control/names.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* given;
    const char* completed;
    const char* stem;
};

TEST(Names, CompletionAndStem) {
    const NameCase cases[] = {
        {"run", "run.in", "run"},
        {"run.in", "run.in", "run"},
        {"beam.test", "beam.test", "beam"},
        {"beam.test.in", "beam.test.in", "beam.test"},
        {"[dir.sub]run", "[dir.sub]run.in", "[dir.sub]run"},
        {".cfg", ".cfg.in", ".cfg"},
        // a dot in a directory name neither stops completion nor cuts the stem
        {"v1.2/run", "v1.2/run.in", "v1.2/run"},
        {"a.b/c.d/x.in", "a.b/c.d/x.in", "a.b/c.d/x"},
        {"dir/.cfg", "dir/.cfg.in", "dir/.cfg"},
        {"x[a.b", "x[a.b.in", "x[a.b.in"}, // an unclosed bracket hides every later dot
    };
    for (const auto& c : cases) {
        const std::string completed = keltar::complete_name(c.given);
        EXPECT_EQ(completed, c.completed) << c.given;
        EXPECT_EQ(keltar::stem_of(completed), c.stem) << c.given;
    }
}

} // namespace
