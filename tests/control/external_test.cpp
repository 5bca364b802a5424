#include "control/external.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace keltar;

namespace {

#ifdef KELTAR_TEST_EXTLIB
const char* const EXTLIB = KELTAR_TEST_EXTLIB;
#else
const char* const EXTLIB = nullptr;
#endif

#define NEED_EXTLIB()                                                                              \
    if (!EXTLIB) GTEST_SKIP() << "test library not built (tests/extlib.cmake not included)"

// Minimal stand-ins for the reader's line routines: comment lines starting
// with '*' are passed over, control characters become blanks, fields are
// split at blanks and commas.
char* test_get_line(char* line, int n, FILE* fp) {
    while (std::fgets(line, n, fp)) {
        for (char* p = line; *p; ++p)
            if (static_cast<unsigned char>(*p) < 32) *p = ' ';
        if (line[0] != '*') return line;
    }
    return nullptr;
}

int test_getparam(char* line, char** arg) {
    int n = 0;
    char* p = line;
    while (*p && n < MAX_FIELDS) {
        while (*p == ' ' || *p == ',') ++p;
        if (!*p) break;
        arg[n++] = p;
        while (*p && *p != ' ' && *p != ',') ++p;
        if (*p) *p++ = '\0';
    }
    return n;
}

struct CallInput {
    std::string text;
    FILE* fp = nullptr;
    explicit CallInput(std::string t) : text(std::move(t)) {
        fp = fmemopen(text.data(), text.size(), "r");
    }
    ~CallInput() {
        if (fp) std::fclose(fp);
    }
};

class External : public ::testing::Test {
  protected:
    int i_data[ELEMENT_ROWS] = {};
    Slots d_data[ELEMENT_ROWS] = {};

    void SetUp() override {
        external_reader_start();
        for (double& v : external.d_teilchen_out) v = 0.0;
        for (int& c : i_data) c = 1;
    }

    // One "call" keyword line followed by the given input text.
    CallRead call(const char* library, const char* name, const std::string& lines, int element,
                  std::string* rest = nullptr) {
        CallInput in(lines);
        char* arg[3] = {const_cast<char*>("call"), const_cast<char*>(library),
                        const_cast<char*>(name)};
        const int n = name ? 3 : (library ? 2 : 1);
        const CallRead r =
            read_call(arg, n, element, d_data, i_data, in.fp, test_get_line, test_getparam);
        if (rest) {
            char buf[LINE_LEN];
            *rest = std::fgets(buf, sizeof buf, in.fp) ? buf : "";
        }
        return r;
    }
};

TEST_F(External, ReadsRecordAndBothOptionLines) {
    NEED_EXTLIB();
    std::string rest;
    ASSERT_EQ(call(EXTLIB, "shift_x", "* a comment\n1 2 3\nsome text\nnext keyword\n", 4, &rest),
              CallRead::element);
    EXPECT_EQ(i_data[4], 28);
    EXPECT_EQ(d_data[4][1], 0.0);
    EXPECT_EQ(external.ext_function_num, 1);
    const s_ext_function& f = external.p_ext_function[0];
    EXPECT_STREQ(f.library, EXTLIB);
    EXPECT_STREQ(f.name, "shift_x");
    EXPECT_NE(f.symbol, nullptr);
    EXPECT_EQ(f.opt_par[0], 1.0);
    EXPECT_EQ(f.opt_par[1], 2.0);
    EXPECT_EQ(f.opt_par[2], 3.0);
    for (int i = 3; i < EXT_OPTIONS; ++i) EXPECT_EQ(f.opt_par[i], EXT_NOT_GIVEN) << i;
    // the blank that replaced the line end stays
    EXPECT_STREQ(f.opt_lst, "some text ");
    EXPECT_EQ(rest, "next keyword\n");
}

TEST_F(External, OptionLineLimits) {
    NEED_EXTLIB();
    const std::string long_text(150, 'a');
    std::string numbers;
    for (int i = 1; i <= 17; ++i) numbers += std::to_string(i) + " ";
    ASSERT_EQ(call(EXTLIB, "identity", "\n" + long_text + "\n", 1), CallRead::element);
    ASSERT_EQ(call(EXTLIB, "identity", numbers + "\nx\n", 2), CallRead::element);

    const s_ext_function& empty = external.p_ext_function[0];
    for (double v : empty.opt_par) EXPECT_EQ(v, EXT_NOT_GIVEN);
    EXPECT_EQ(std::string(empty.opt_lst), long_text.substr(0, 119));

    // two calls of one function are two records with options of their own
    const s_ext_function& many = external.p_ext_function[1];
    EXPECT_EQ(d_data[2][1], 1.0);
    for (int i = 0; i < EXT_OPTIONS; ++i) EXPECT_EQ(many.opt_par[i], i + 1.0);
}

TEST_F(External, EndOfFileInOptionLinesKeepsTheElement) {
    NEED_EXTLIB();
    ASSERT_EQ(call(EXTLIB, "identity", "5\n", 3), CallRead::eof);
    EXPECT_EQ(i_data[3], 28);
    EXPECT_EQ(external.p_ext_function[0].opt_par[0], 5.0);
    EXPECT_STREQ(external.p_ext_function[0].opt_lst, "");
    // the element can still be run
    double v[N_PARTICLE] = {};
    EXPECT_EQ(run_external(3, d_data, v), 0);
}

TEST_F(External, HundredthCallIsRefusedAndItsLinesSkipped) {
    NEED_EXTLIB();
    for (int e = 1; e <= MAX_EXTERNAL; ++e)
        ASSERT_EQ(call(EXTLIB, "identity", "\n\n", e), CallRead::element) << e;
    std::string rest;
    testing::internal::CaptureStdout();
    const CallRead r = call(EXTLIB, "identity", "1 2\ntext\nend\n", 100, &rest);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, CallRead::refused);
    EXPECT_NE(out.find("at most 99 external functions"), std::string::npos) << out;
    EXPECT_EQ(i_data[100], 1);
    EXPECT_EQ(rest, "end\n");
    EXPECT_EQ(external.ext_function_num, MAX_EXTERNAL);
}

TEST_F(External, RunsTheFunctionOnParticleEntries1To14) {
    NEED_EXTLIB();
    ASSERT_EQ(call(EXTLIB, "identity", "\n\n", 1), CallRead::element);
    ASSERT_EQ(call(EXTLIB, "reject", "\n\n", 2), CallRead::element);
    ASSERT_EQ(call(EXTLIB, "shift_x", "0.25\n\n", 3), CallRead::element);
    ASSERT_EQ(call(EXTLIB, "no_output", "\n\n", 4), CallRead::element);
    ASSERT_EQ(call(EXTLIB, "count_calls", "0 0\n\n", 5), CallRead::element);

    double v[N_PARTICLE];
    for (int k = 0; k < N_PARTICLE; ++k) v[k] = 10.0 + k;
    double before[N_PARTICLE];
    std::memcpy(before, v, sizeof v);

    // a function that is never given output hands on zeros before any call
    EXPECT_EQ(run_external(4, d_data, v), 0);
    for (int k = 1; k <= 14; ++k) EXPECT_EQ(v[k], 0.0) << k;
    std::memcpy(v, before, sizeof v);

    EXPECT_EQ(run_external(1, d_data, v), 0);
    EXPECT_EQ(std::memcmp(v, before, sizeof v), 0);

    EXPECT_EQ(run_external(2, d_data, v), 1);
    EXPECT_EQ(std::memcmp(v, before, sizeof v), 0);

    EXPECT_EQ(run_external(3, d_data, v), 0);
    EXPECT_EQ(v[P_X], before[P_X] + 0.25);
    EXPECT_EQ(v[P_BRHO], before[P_BRHO]);
    EXPECT_EQ(v[0], before[0]);

    // the shared output buffer now holds the shifted vector
    double w[N_PARTICLE] = {};
    EXPECT_EQ(run_external(4, d_data, w), 0);
    EXPECT_EQ(w[P_X], before[P_X] + 0.25);

    // options are the record's own and keep the function's changes
    for (int i = 0; i < 3; ++i) run_external(5, d_data, v);
    EXPECT_EQ(external.p_ext_function[4].opt_par[1], 3.0);
}

TEST_F(External, ElementWithoutLoadedRecordIsFatal) {
    NEED_EXTLIB();
    ASSERT_EQ(call(EXTLIB, "identity", "\n\n", 1), CallRead::element);
    double v[N_PARTICLE] = {};
    for (double slot : {-1.0, 1.0, 1e300, static_cast<double>(NAN)}) {
        d_data[2][1] = slot;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_external(2, d_data, v), 2) << slot;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("not loaded"), std::string::npos);
    }
}

// The loader failures end the program with -71; their messages go to
// standard output, sent to standard error here so that the death test sees them.
using ExternalDeath = External;

TEST_F(ExternalDeath, MissingLibraryOrFunctionOrNameEndsWith71) {
    NEED_EXTLIB();
    const auto exit71 = testing::ExitedWithCode(static_cast<unsigned char>(-71));
    const auto call_to_stderr = [this](const char* library, const char* name) {
        dup2(2, 1);
        call(library, name, "\n\n", 1);
    };
    EXPECT_EXIT(
        call_to_stderr("/nonexistent/libnothing.so", "f"), exit71,
        "error: the external library /nonexistent/libnothing.so was not found\n.*libnothing");
    EXPECT_EXIT(call_to_stderr(EXTLIB, "no_such_function"), exit71,
                "error: the subroutine no_such_function was not found in the library .*\n.+");
    EXPECT_EXIT(call_to_stderr(EXTLIB, nullptr), exit71, "needs a library and a function name");
    EXPECT_EXIT(call_to_stderr("", "identity"), exit71, "needs a library and a function name");
}

} // namespace
