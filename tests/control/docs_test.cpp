// The input reference (docs/input.md) names every keyword the reader
// accepts: the element keywords and global keywords of the keyword tables,
// and the option words and list-mode kinds of option lines. Its table of
// exit codes holds every code the program can end with, found in the
// sources; it quotes the set-up's lines as the program prints them and the
// numbers of its walk-through as the shipped example gives them, and its
// statements on masses and the fragment list as the program makes them.
#include "control/input.h"
#include "core/keltar.h"
#include "nuclear/masses.h"
#include "reactions/fragment_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path TREE = fs::path(KELTAR_TEST_DATA) / ".." / "..";

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string reference() {
    return slurp(TREE / "docs" / "input.md");
}

// Each keyword stands in the reference as code: `keyword`.
void expect_named(const std::string& doc, const std::string& word, const char* kind) {
    EXPECT_NE(doc.find("`" + word + "`"), std::string::npos)
        << kind << " `" << word << "` is missing from docs/input.md";
}

TEST(InputReference, NamesEveryKeywordOfTheReader) {
    const std::string doc = reference();
    ASSERT_FALSE(doc.empty()) << "docs/input.md cannot be read";
    for (const keltar::Keyword& k : keltar::element_keywords())
        expect_named(doc, k.name, "element keyword");
    for (const keltar::Keyword& k : keltar::global_keywords())
        expect_named(doc, k.name, "global keyword");
}

TEST(InputReference, NamesEveryOptionWordAndListModeKind) {
    const std::string doc = reference();
    // the words read_option_line compares whole, and those it takes by
    // their first letters as the reference writes them
    for (const char* word :
         {"debug", "nodebug", "clist", "noclist", "pcoll", "nopcoll", "pmatrix", "nopmatrix",
          "transfer", "electric", "ionmass", "atomic", "nolistmode", "listmode KIND"})
        expect_named(doc, word, "option word");
    for (const char* kind :
         {"a...", "gz...", "cw...", "rw...", "t...", "ro...", "n...", "s...", "no..."})
        expect_named(doc, kind, "list-mode kind");
}

// --- the exit codes, as the sources show them --------------------------------------------

// Source text without comments, the insides of string and character
// literals blanked: braces and parentheses in them do not count.
std::string code_only(const std::string& t) {
    std::string c = t;
    for (size_t i = 0; i < c.size(); ++i) {
        if (c.compare(i, 2, "//") == 0) {
            while (i < c.size() && c[i] != '\n') c[i++] = ' ';
        } else if (c.compare(i, 2, "/*") == 0) {
            const size_t end = std::min(c.find("*/", i + 2), c.size() - 2) + 2;
            for (; i < end; ++i)
                if (c[i] != '\n') c[i] = ' ';
            --i;
        } else if (c[i] == '"' || c[i] == '\'') {
            const char q = c[i];
            for (++i; i < c.size() && c[i] != q; ++i) {
                if (c[i] == '\\') c[i++] = ' ';
                if (i < c.size()) c[i] = ' ';
            }
        }
    }
    return c;
}

struct Source {
    std::string path, code;
};

// Every source file of the libraries and the program.
const std::vector<Source>& sources() {
    static const std::vector<Source> all = [] {
        std::vector<Source> v;
        for (const char* dir :
             {"core", "util", "optics", "nuclear", "matter", "reactions", "output", "control"})
            for (const auto& f : fs::directory_iterator(TREE / dir)) {
                const std::string ext = f.path().extension().string();
                if (ext == ".cpp" || ext == ".h")
                    v.push_back({std::string(dir) + "/" + f.path().filename().string(),
                                 code_only(slurp(f.path()))});
            }
        return v;
    }();
    return all;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// The positions of `name` as a whole word in `code`.
std::vector<size_t> words(const std::string& code, const std::string& name) {
    std::vector<size_t> at;
    for (size_t i = code.find(name); i != std::string::npos; i = code.find(name, i + 1))
        if ((i == 0 || !word_char(code[i - 1])) &&
            (i + name.size() >= code.size() || !word_char(code[i + name.size()])))
            at.push_back(i);
    return at;
}

// One past the parenthesis that closes the one at `open`.
size_t after_parens(const std::string& code, size_t open) {
    int depth = 0;
    for (size_t i = open; i < code.size(); ++i) {
        if (code[i] == '(') ++depth;
        if (code[i] == ')' && --depth == 0) return i + 1;
    }
    return code.size();
}

// The negative integer literals of a piece of code that stand as a value
// (after "(", ",", "=", "?", ":" or "return").
void add_negative_literals(const std::string& text, std::set<int>& codes) {
    static const std::regex lit(R"((?:[(,=?:]|\breturn)\s*-(\d+)\b)");
    for (std::sregex_iterator m(text.begin(), text.end(), lit), end; m != end; ++m)
        codes.insert(-std::stoi((*m)[1]));
}

// The bodies of every definition of function `name` in one source text: the
// name after a type, its parameter list, then (after qualifiers) a brace.
std::vector<std::string> definitions_in(const std::string& code, const std::string& name) {
    std::vector<std::string> bodies;
    for (size_t at : words(code, name)) {
        size_t open = skip_blanks(code, at + name.size());
        if (open >= code.size() || code[open] != '(') continue;
        size_t b = at;
        while (b > 0 && std::isspace(static_cast<unsigned char>(code[b - 1]))) --b;
        size_t t = b;
        while (t > 0 && (word_char(code[t - 1]) || std::strchr(">*&", code[t - 1]))) --t;
        const std::string type = code.substr(t, b - t);
        if (type.empty() || type == "return" || type == "new" || type == "else") continue;
        size_t i = skip_blanks(code, after_parens(code, open));
        for (const char* q : {"const", "noexcept", "override"})
            if (code.compare(i, std::strlen(q), q) == 0) i = skip_blanks(code, i + std::strlen(q));
        if (i >= code.size() || code[i] != '{') continue;
        int depth = 0;
        for (size_t j = i; j < code.size(); ++j) {
            if (code[j] == '{') ++depth;
            if (code[j] == '}' && --depth == 0) {
                bodies.push_back(code.substr(i, j - i + 1));
                break;
            }
        }
    }
    return bodies;
}

// What an identifier stands for in `code`: the negative literals assigned
// to it and the functions whose result is assigned to it.
void resolve_value(const std::string& code, const std::string& name, std::set<int>& codes,
                   std::set<std::string>* callees) {
    for (size_t at : words(code, name)) {
        const size_t eq = skip_blanks(code, at + name.size());
        if (eq + 1 >= code.size() || code[eq] != '=' || code[eq + 1] == '=') continue;
        const std::string rhs = code.substr(eq + 1, code.find(';', eq) - eq - 1);
        add_negative_literals("=" + rhs, codes);
        static const std::regex call(R"(^\s*(?:\w+::)*([A-Za-z_]\w*)\s*\()");
        std::smatch c;
        if (callees && std::regex_search(rhs, c, call)) callees->insert(c[1]);
    }
}

// The negative literals that the functions taking the int parameter `name`
// are called with in `code`.
void resolve_parameter(const std::string& code, const std::string& name, std::set<int>& codes) {
    for (size_t at : words(code, name)) {
        // "int name" inside a parameter list followed by a body
        size_t b = at;
        while (b > 0 && std::isspace(static_cast<unsigned char>(code[b - 1]))) --b;
        if (b < 3 || code.compare(b - 3, 3, "int") != 0) continue;
        size_t open = code.find_last_of("(){};", b);
        if (open == std::string::npos || code[open] != '(') continue;
        size_t f = open;
        while (f > 0 && std::isspace(static_cast<unsigned char>(code[f - 1]))) --f;
        size_t fs = f;
        while (fs > 0 && word_char(code[fs - 1])) --fs;
        const std::string function = code.substr(fs, f - fs);
        const size_t brace = skip_blanks(code, after_parens(code, open));
        if (function.empty() || brace >= code.size() || code[brace] != '{') continue;
        for (size_t c : words(code, function)) {
            const size_t p = skip_blanks(code, c + function.size());
            if (p >= code.size() || code[p] != '(') continue;
            const size_t close = after_parens(code, p);
            if (skip_blanks(code, close) < code.size() && code[skip_blanks(code, close)] == ';')
                add_negative_literals(code.substr(p, close - p), codes);
        }
    }
}

// Every code that keltar_abort is given: a literal, a named constant, a
// variable set from literals, or a parameter of a function called with
// literals. The entry point's `keltar_abort(rc)` passes the driver's code
// on (driver_codes below).
std::set<int> abort_codes(std::vector<std::string>& unresolved) {
    std::set<int> codes;
    const std::string call = "keltar_abort";
    for (const Source& src : sources()) {
        for (size_t at : words(src.code, call)) {
            const size_t open = skip_blanks(src.code, at + call.size());
            if (open >= src.code.size() || src.code[open] != '(') continue;
            const size_t close = after_parens(src.code, open);
            std::string arg = src.code.substr(open + 1, close - open - 2);
            arg.erase(0, arg.find_first_not_of(" \t\n"));
            arg.erase(arg.find_last_not_of(" \t\n") + 1);
            if (arg.find(' ') != std::string::npos) continue; // its declaration
            if (std::regex_match(arg, std::regex(R"(-\d+)"))) {
                codes.insert(std::stoi(arg));
                continue;
            }
            std::set<int> found;
            std::set<std::string> callees;
            resolve_value(src.code, arg, found, &callees);
            if (callees.count("simain")) continue;
            resolve_parameter(src.code, arg, found);
            if (found.empty()) unresolved.push_back(src.path + ": keltar_abort(" + arg + ")");
            codes.insert(found.begin(), found.end());
        }
    }
    return codes;
}

// Every negative code the run driver returns to the entry point: from
// simain on, the literals its functions return (or hand to a helper that
// keeps the code, as the end of the run does with an output's failure), the
// constants and variables they return, and so on through every function
// whose result they return.
std::set<int> driver_codes() {
    std::set<int> codes;
    std::set<std::string> done;
    std::vector<std::string> todo{"simain"};
    static const std::regex literal_return(R"(\breturn\s+-(\d+)\s*;)");
    static const std::regex kept(R"(\b\w+\(\s*-(\d+)\s*\)\s*;)");
    static const std::regex returned(R"(\breturn\s+(?:\w+::)*([A-Za-z_]\w*)\s*(\()?)");
    while (!todo.empty()) {
        const std::string f = todo.back();
        todo.pop_back();
        if (!done.insert(f).second) continue;
        for (const Source& src : sources()) {
            if (words(src.code, f).empty()) continue;
            for (const std::string& body : definitions_in(src.code, f)) {
                for (const std::regex* r : {&literal_return, &kept})
                    for (std::sregex_iterator m(body.begin(), body.end(), *r), end; m != end; ++m)
                        codes.insert(-std::stoi((*m)[1]));
                for (std::sregex_iterator m(body.begin(), body.end(), returned), end; m != end;
                     ++m) {
                    const std::string name = (*m)[1];
                    if ((*m)[2].matched) {
                        todo.push_back(name);
                        continue;
                    }
                    std::set<std::string> callees;
                    resolve_value(body, name, codes, &callees);
                    resolve_value(src.code, name, codes, nullptr);
                    for (const std::string& c : callees) todo.push_back(c);
                }
            }
        }
    }
    return codes;
}

// The codes of the first cells of the rows of the reference's exit-code
// table (the section whose heading names "Exit codes"), each row with a
// cause and a cure.
std::set<int> tabulated_codes(const std::string& doc) {
    std::set<int> codes;
    static const std::regex heading(R"(\n## [^\n]*Exit codes[^\n]*\n)");
    std::smatch h;
    if (!std::regex_search(doc, h, heading)) return codes;
    const size_t start = static_cast<size_t>(h.position(0) + h.length(0));
    std::istringstream rows(doc.substr(start, doc.find("\n## ", start) - start));
    static const std::regex row(R"(^\|([^|]*)\|[^|]*\S[^|]*\|[^|]*\S[^|]*\|)");
    static const std::regex number(R"(-?\d+)");
    for (std::string line; std::getline(rows, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        const std::string first = m[1];
        for (std::sregex_iterator n(first.begin(), first.end(), number), end; n != end; ++n)
            codes.insert(std::stoi(n->str()));
    }
    return codes;
}

std::string list(const std::set<int>& codes) {
    std::string s;
    for (int c : codes) s += " " + std::to_string(c);
    return s;
}

TEST(InputReference, ExitCodeTableHoldsEveryCodeTheProgramEndsWith) {
    std::vector<std::string> unresolved;
    const std::set<int> aborts = abort_codes(unresolved);
    EXPECT_TRUE(unresolved.empty()) << "codes the scan cannot find:\n"
                                    << testing::PrintToString(unresolved);
    const std::set<int> returned = driver_codes();
    // the scan finds what is known to be there
    for (int c : {-71, -66, -76, -63, -82, -46})
        EXPECT_TRUE(aborts.count(c)) << c << " not found in:" << list(aborts);
    for (int c : {-1, -2, -3, -10, -11, -15, -18, -20, -28, -36, -47})
        EXPECT_TRUE(returned.count(c)) << c << " not found in:" << list(returned);

    const std::set<int> table = tabulated_codes(reference());
    std::set<int> all = aborts;
    all.insert(returned.begin(), returned.end());
    // a complete run, and the runs a stop signal ended after the ray in hand
    for (int c : {0, 128 + SIGINT, 128 + SIGTERM}) all.insert(c);
    std::set<int> missing;
    for (int c : all)
        if (!table.count(c)) missing.insert(c);
    EXPECT_TRUE(missing.empty()) << "exit codes missing from the table of docs/input.md:"
                                 << list(missing) << "\n(tabulated:" << list(table) << ")";
}

// The string value of `constexpr const char* name = "..." "...";` in a source.
std::string constant_text(const std::string& source, const std::string& name) {
    const size_t at = source.find(name + " =");
    if (at == std::string::npos) return "";
    const size_t end = source.find(';', at);
    std::string text;
    static const std::regex piece(R"re("((?:[^"\\]|\\.)*)")re");
    const std::string def = source.substr(at, end - at);
    for (std::sregex_iterator m(def.begin(), def.end(), piece), e; m != e; ++m) text += (*m)[1];
    return text;
}

// The lines of a text, each without its trailing blanks.
std::set<std::string> trimmed_lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.insert(line);
    }
    return lines;
}

// The walk-through quotes the results and table files of the shipped
// production example line by line (its ```text blocks); the golden files are
// that run on the tables the build generates.
TEST(InputReference, WalkThroughQuotesTheExampleRun) {
    const std::string doc = reference();
    const size_t start = doc.find("\n## 10. A run, step by step");
    ASSERT_NE(start, std::string::npos) << "no walk-through in docs/input.md";
    const std::string section = doc.substr(start, doc.find("\n## ", start + 1) - start);
    const fs::path golden = fs::path(KELTAR_TEST_DATA) / "golden";
    std::set<std::string> run = trimmed_lines(slurp(golden / "production.out"));
    const std::set<std::string> table = trimmed_lines(slurp(golden / "production.tab"));
    run.insert(table.begin(), table.end());
    int quoted = 0;
    for (size_t at = section.find("```text\n"); at != std::string::npos;
         at = section.find("```text\n", at + 1)) {
        const size_t from = at + 8;
        std::istringstream block(section.substr(from, section.find("```", from) - from));
        for (std::string line; std::getline(block, line);) {
            if (line.empty()) continue;
            ++quoted;
            EXPECT_TRUE(run.count(line)) << "not a line of the example's run: \"" << line << '"';
        }
    }
    EXPECT_GE(quoted, 10);
}

TEST(InputReference, QuotesTheValidThicknessModes) {
    const std::string doc = reference();
    const std::string setup2 = slurp(TREE / "control" / "setup2.cpp");
    for (const char* name : {"MATTER_MODES", "TARGET_MODES"}) {
        const std::string modes = constant_text(setup2, name);
        ASSERT_FALSE(modes.empty()) << name << " not found in control/setup2.cpp";
        EXPECT_NE(doc.find("is not valid; valid modes: " + modes + "\n"), std::string::npos)
            << "docs/input.md does not quote the line naming the valid modes: " << modes;
    }
    for (const char* line : {" siinit : fehler bei matter i_dmode =    5\n",
                             " siinit : fehler bei target i_mode =    7\n"})
        EXPECT_NE(doc.find(line), std::string::npos) << line;
}

// --- masses and the fragment list, as the program makes them -----------------------------

// The reference with every run of blanks and line ends made one blank, so
// that a sentence is found however its lines are broken.
std::string flat(const std::string& text) {
    std::string f;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c));
        if (!blank || (!f.empty() && f.back() != ' ')) f += blank ? ' ' : c;
    }
    return f;
}

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

TEST(InputReference, QuotesTheMassOfTheTableTheBuildWrites) {
    const std::string doc = flat(reference());
    const std::string table = std::string(KELTAR_BUILD_DIR) + "/share/data/MASS_EXP.MAS03";
    ASSERT_EQ(keltar::read_audi_table(table.c_str()), 0) << table;
    const double u238 = keltar::simass(92, 238, 1);
    for (const std::string& quote :
         {"(`238` with Z 92 becomes " + format("%.4f", u238) + " u with the mass table the build",
          "(`" + format("%.6f", u238) + " 92 0.000000 0` for a uranium beam)"})
        EXPECT_NE(doc.find(quote), std::string::npos) << "docs/input.md lacks: " << quote;
}

struct List {
    double a[keltar::FRAGMENT_ROWS] = {};
    int z[keltar::FRAGMENT_ROWS] = {};
    int fmax = -1, primturn = 0, error = -1;
    std::string out; // what siturn printed
    // (Z, N) of the entries from 1 on
    std::vector<std::pair<int, int>> nuclides() const {
        std::vector<std::pair<int, int>> v;
        for (int f = 1; f <= fmax; ++f) v.push_back({z[f], int(std::lround(a[f])) - z[f]});
        return v;
    }
};

// The fragment list of a target fragment (a, z) with `rings` rings, the
// explicit entries `listed` (Z, mass) and reaction kind `kind`.
List fragment_list(double beam_a, int beam_z, double a, int z, int rings,
                   const std::vector<std::pair<int, double>>& listed, int kind) {
    List l;
    for (size_t i = 0; i < listed.size(); ++i) {
        l.z[i + 2] = listed[i].first;
        l.a[i + 2] = listed[i].second;
    }
    testing::internal::CaptureStdout();
    keltar::siturn(a, z, rings, beam_a, beam_z, l.a, l.z, &l.fmax, &l.primturn,
                   int(listed.size()) + 1, kind, &l.error);
    l.out = testing::internal::GetCapturedStdout();
    return l;
}

// Rings bounded by the beam's mass number add nuclides with more neutrons
// than the beam, which a list refuses; the figures of 47Ar are those of the
// example's rate table.
TEST(InputReference, RingsAddNuclidesTheListRefuses) {
    const std::string doc = flat(reference());
    ASSERT_EQ(keltar::read_audi_table(KELTAR_TEST_DATA "/MASS_EXP.MAS03"), 0);
    const double ca48 = keltar::simass(20, 48, 1);
    auto has = [](const List& l, int z, int n) {
        const auto v = l.nuclides();
        return std::find(v.begin(), v.end(), std::make_pair(z, n)) != v.end();
    };
    // ring 1 around 46Ar: 47Ar and 46Cl with 29 neutrons
    EXPECT_NE(doc.find("Ring 1 around 46Ar from a 48Ca beam (`production.in`) adds 47Ar and 46Cl, "
                       "with 29 neutrons to the beam's 28."),
              std::string::npos);
    const List ring = fragment_list(ca48, 20, 46, 18, 1, {}, 0);
    ASSERT_EQ(ring.error, 0) << ring.out;
    EXPECT_EQ(ring.fmax, 8);
    EXPECT_TRUE(has(ring, 18, 29) && has(ring, 17, 29));
    // 45Ar with one ring: nine nuclides, 46Ar among them, none above 28 neutrons
    EXPECT_NE(doc.find("45Ar with one ring gives nine nuclides, 46Ar among them, none with more "
                       "than 28 neutrons."),
              std::string::npos);
    const List lighter = fragment_list(ca48, 20, 45, 18, 1, {}, 0);
    ASSERT_EQ(lighter.error, 0) << lighter.out;
    EXPECT_EQ(lighter.fmax, 9);
    EXPECT_TRUE(has(lighter, 18, 28));
    for (const auto& [z, n] : lighter.nuclides()) EXPECT_LE(n, 28) << "Z " << z;
    // the list refuses 47Ar, with the message quoted
    const List listed = fragment_list(ca48, 20, 46, 18, 0, {{18, 47}}, 0);
    EXPECT_EQ(listed.error, 1);
    const std::string refusal = "  siturn: invalid (A,Z)-combination for fragment:  47   18";
    EXPECT_EQ(listed.out, refusal + "\n");
    EXPECT_NE(doc.find(flat("(-13, `" + refusal + "`)")), std::string::npos);

    // every ring whose square holds the beam tracks it, as the reference
    // says with its examples, and none adds it
    EXPECT_NE(doc.find("from a 48Ca beam, one ring around 47Ca, 47K or 46K, two around 46Ca or "
                       "46Ar, but not one ring around 46Ar."),
              std::string::npos);
    const struct {
        int a, z, rings, tracked;
    } beam_rings[] = {{47, 20, 1, 1}, {47, 19, 1, 1}, {46, 19, 1, 1},
                      {46, 20, 2, 1}, {46, 18, 2, 1}, {46, 18, 1, 0}};
    for (const auto& c : beam_rings) {
        const List l = fragment_list(ca48, 20, c.a, c.z, c.rings, {}, 0);
        ASSERT_EQ(l.error, 0) << l.out;
        EXPECT_EQ(l.primturn, c.tracked) << c.a << " " << c.z << ", rings " << c.rings;
        EXPECT_FALSE(has(l, 20, 28)) << c.a << " " << c.z << ", rings " << c.rings;
    }

    // 47Ar's cross section and its share of 46Ar's in the example's rate table
    const std::string run = slurp(fs::path(KELTAR_TEST_DATA) / "golden" / "production.out");
    auto sigma = [&run](const std::string& fragment) {
        const size_t at = run.find(fragment);
        const std::string key = "production reaction: sigma =";
        const size_t s = at == std::string::npos ? at : run.find(key, at);
        return s == std::string::npos ? NAN : std::strtod(run.c_str() + s + key.size(), nullptr);
    };
    const double ar46 = sigma(": mass = 45.96639, charge = 18\n");
    const double ar47 = sigma(": mass = 46.97308, charge = 18\n");
    ASSERT_TRUE(ar46 > 0 && ar47 > 0) << "46Ar or 47Ar not in the golden production.out";
    const std::string figures = "47Ar has " + format("%.2f", ar47) + " mb, " +
                                format("%.0f", 100 * ar47 / ar46) + " % of 46Ar's (EPAX 1";
    EXPECT_NE(doc.find(figures), std::string::npos) << "docs/input.md lacks: " << figures;
}

// Fission kind 1 keeps the fragments of the region the reference names and
// drops the others, the target's fragment too, with the message it quotes.
TEST(InputReference, FissionKindOneKeepsTheRegionItNames) {
    const std::string doc = flat(reference());
    static const std::regex region(
        R"(Fission kind 1 keeps only fragments with (\d+) ≤ Z ≤ (\d+) and a mass within 2\.5·Z ± ([0-9.]+) u)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(doc, m, region))
        << "no region of fission kind 1 in docs/input.md";
    const int lo = std::stoi(m[1]), hi = std::stoi(m[2]);
    const double w = std::stod(m[3]);
    // (Z, mass, kept); masses with decimals, so that no table replaces them
    struct Case {
        int z;
        double mass;
        bool kept;
    };
    const std::vector<Case> cases = {
        {hi + 1, 2.5 * (hi + 1) + 0.3, false}, // the target's fragment: dropped
        {lo, 2.5 * lo + 0.3, true},
        {lo - 1, 2.5 * (lo - 1) + 0.3, false},
        {hi, 2.5 * hi + 0.3, true},
        {40, 100 + w - 0.01, true},
        {40, 100 + w + 0.01, false},
        {40, 100 - w + 0.01, true},
        {40, 100 - w - 0.01, false},
        {47, 127.94, false}, // the message the reference quotes
    };
    std::vector<std::pair<int, double>> listed;
    std::vector<std::pair<int, double>> kept;
    for (size_t i = 1; i < cases.size(); ++i) listed.push_back({cases[i].z, cases[i].mass});
    for (const Case& c : cases)
        if (c.kept) kept.push_back({c.z, c.mass});
    const List l = fragment_list(238.05, 92, cases[0].mass, cases[0].z, 0, listed, 1);
    ASSERT_EQ(l.error, 0) << l.out;
    std::vector<std::pair<int, double>> got;
    for (int f = 1; f <= l.fmax; ++f) got.push_back({l.z[f], l.a[f]});
    EXPECT_EQ(got, kept) << "the first kept one becomes fragment 1\n" << l.out;
    const std::string dropped =
        "   siturn: invalid (A,Z) combination for fission mode=1: z= 47 a=127.94";
    // each message ends on a line of its own, the last one too
    EXPECT_NE(l.out.find(dropped + "\n           isotope skipped !\n"), std::string::npos) << l.out;
    EXPECT_EQ(l.out.back(), '\n') << l.out;
    EXPECT_NE(doc.find(flat("`" + dropped + "` and `isotope skipped !`")), std::string::npos);
}

// The reference's reaction_target example gives an angle range of its own
// (the default -1 -1 warns at every inelastic reaction), and the reference
// says what another pair does, in the words of the program's warning.
TEST(InputReference, ReactionTargetExampleGivesAnAngleRange) {
    const std::string raw = reference();
    const size_t block = raw.find("```\nreaction_target\n");
    ASSERT_NE(block, std::string::npos) << "no reaction_target example in docs/input.md";
    const size_t line = block + std::strlen("```\nreaction_target\n");
    std::istringstream first(raw.substr(line, raw.find('\n', line) - line));
    double v[8];
    for (double& x : v) ASSERT_TRUE(first >> x) << "the example's first line has 8 numbers";
    const double thmin = v[6], thmax = v[7];
    EXPECT_TRUE(0 <= thmin && thmin < thmax && thmax <= 180)
        << "the example's angle range " << thmin << " " << thmax << " warns at every reaction";
    const std::string doc = flat(raw);
    EXPECT_NE(doc.find("Any other pair, the default `-1 -1` (θmin, θmax left out) among them, is "
                       "also taken as 0 to 180°, but with `*** warning inconsistent angular range "
                       "for theta, use 0-180deg.` at every reaction"),
              std::string::npos);
}

} // namespace
