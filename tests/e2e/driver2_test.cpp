// End-of-run collimator statistics and the input-file prompt, as a user sees
// them in the ".coll" file, the results file and on standard output.
#include "e2e/run_keltar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::run_keltar;

// Ten rays of a point beam on the axis: a collimator centred on the axis
// passes all of them, one centred at x = 5 cm none.
std::string beam_input(const std::string& elements, bool print_coll = true) {
    return std::string("'collimators'\n") + (print_coll ? "print_coll\n" : "") +
           "beam\n10\n100 0 12 6 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n0\n0 0 0 0 0\n" + elements +
           "end\n";
}

const char* const OPEN_COLL = "coll\n1 0 0 1 1 0\n";
const char* const CLOSED_COLL = "coll\n1 5 0 1 1 0\n";
const char* const SLIT = "slit -1 1 -1 1\n";

std::string results_block(const std::string& out) {
    const auto at = out.find("*    collimator information    *");
    if (at == std::string::npos) return {};
    const auto end = out.find("  *****", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(CollimatorStatistics, TransmissionFromThePrecedingCollimator) {
    struct Case {
        const char* what;
        std::string elements;
        const char* coll_file;
        const char* block; // the results-file lines after the banner
    };
    const Case cases[] = {
        // after a collimator that passes nothing the next one has no
        // percentage in the file and no line at all in the results block;
        // the slit adds a number that no collimator carries
        {"closed second collimator", std::string(OPEN_COLL) + CLOSED_COLL + OPEN_COLL + SLIT,
         "beam           :        10\n"
         "after coll    1:        10 ( 100.00 %)\n"
         "after coll    2:         0 (   0.00 %)\n"
         "after coll    3:         0 \n"
         "after coll    4:         0 \n",
         "beam           :        10\n"
         "after coll    1:        10 ( 100.00 %)\n"
         "after coll    2:         0 (   0.00 %)\n"},
        // slits alone count into entry 0, which the beam replaces
        {"slits alone", std::string(SLIT) + SLIT,
         "beam           :        10\n"
         "after coll    1:         0 (   0.00 %)\n"
         "after coll    2:         0 \n",
         "beam           :        10\n"
         "after coll    1:         0 (   0.00 %)\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.files["run.in"] = beam_input(c.elements);
        r.args = {"run"};
        const auto res = run_keltar(r);
        ASSERT_EQ(res.status, 0) << c.what << "\n" << res.out;
        EXPECT_EQ(res.file("run.coll"), c.coll_file) << c.what;
        const std::string block = results_block(res.file("run.out"));
        EXPECT_EQ(block, std::string("*    collimator information    *\n"
                                     "********************************\n\n") +
                             c.block)
            << c.what;
    }
}

TEST(CollimatorStatistics, NothingWithoutTheOption) {
    e2e::Run r;
    r.files["run.in"] = beam_input(std::string(OPEN_COLL) + SLIT, false);
    r.args = {"run"};
    const auto res = run_keltar(r);
    ASSERT_EQ(res.status, 0) << res.out;
    EXPECT_FALSE(res.has("run.coll"));
    EXPECT_EQ(res.file("run.out").find("collimator information"), std::string::npos);
}

TEST(EntryPoint, OverLongAnswerIsOneAnswer) {
    // 300 characters: the name is cut to 254, and the rest of the line must
    // not come back as the answer to the next prompt
    e2e::Run r;
    r.stdin_text = std::string(300, 'a') + "\n";
    const auto res = run_keltar(r);
    EXPECT_EQ(res.status, 0) << res.out;
    EXPECT_NE(res.out.find("FILE " + std::string(254, 'a') + ".in not found\n"), std::string::npos)
        << res.out;
    EXPECT_EQ(res.out.find("FILE "), res.out.rfind("FILE ")) << res.out;
}

} // namespace
