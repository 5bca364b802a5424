// Histogram and ntuple layer: bookings and contents in memory, ntuple rows
// in unlinked temporary files, one text file written at close_root.
//
// The .hbk file (format version 1) is plain text:
//   line 1            "# KELTAR-HBK 1"
//   file header       "# key: value" lines, then one "# toc: ..." line per
//                     section giving its number, kind, id, the line number of
//                     its column-name line, its number of data rows and title
//   sections          in booking order, separated by two blank lines (so
//                     gnuplot's "index n" is section n); each has "# key: value"
//                     lines, one line of column names, then its data rows
// Numbers are written in the shortest form that reads back to the same value;
// non-numbers as "nan", "inf", "-inf". Kinds: h1, h2 (bins 0 and n + 1 are the
// underflow and overflow, with infinite outer edges), ntuple (row-wise, 15
// columns) and cwntuple (one row per save point of an event).
#include "output/hbook.h"

#include "core/keltar.h"
#include "core/output_files.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace keltar {

namespace {

// As many cells (bins with under- and overflow) as the classic working memory
// had words; a 2-D booking of absurd size is refused instead of exhausting memory.
constexpr long long MAX_CELLS = 10000000;

constexpr int RW_COLUMNS = 15;
constexpr const char* RW_TAGS[RW_COLUMNS] = {"X",     "A",    "Y",  "B",        "energy",
                                             "time",  "mass", "z",  "electron", "nf_nsf",
                                             "range", "tof",  "dE", "brho",     "weight"};
constexpr int CWN_ARRAYS = 13;
constexpr const char* CWN_DESCRIPTION =
    "N[0,%d]:I,X(N):R,A(N):R,Y(N):R,B(N):R,ENERGY(N):R,TIME(N):R,MASS(N):R,Z(N):R,ELNUM(N):R,"
    "TOF(N):R,DE(N):R,BRHO(N):R,WEIGHT(N):R,RANGE:R,tpos:R";

struct Axis {
    int bins = 0;
    std::vector<float> edges; // bins + 1 edges, edges[0] = min, edges[bins] = max

    // Cell 0 below the range, 1..bins inside, bins + 1 at or above the upper
    // limit. xf must not be a non-number.
    int cell(float xf) const {
        if (xf < edges[0]) return 0;
        if (xf >= edges[bins]) return bins + 1;
        // Finite and inside the range here, so the estimate is a safe integer;
        // the edge comparisons make the result agree with the written edges.
        const double t = (double(xf) - edges[0]) / (double(edges[bins]) - edges[0]) * bins;
        int i = static_cast<int>(t);
        if (i > bins - 1) i = bins - 1;
        if (i < 0) i = 0;
        while (i > 0 && xf < edges[i]) --i;
        while (i < bins - 1 && xf >= edges[i + 1]) ++i;
        return i + 1;
    }
};

struct Histogram {
    int id = 0;
    int dim = 1;
    std::string title;
    Axis x, y;
    std::vector<double> sumw, sumw2; // cells, iy * (x.bins + 2) + ix
    long long entries = 0;
    long long nan_entries = 0;
};

// Binary rows (row-wise: 15 floats; column-wise: int N, 13 N floats, 2 floats)
// waiting in an unlinked temporary file until close_root.
struct Stream {
    FILE* fp = nullptr;
    long long rows = 0;   // data rows the section will have
    long long events = 0; // column-wise: events written
    long long bytes = 0;  // bytes successfully handed to fwrite
    bool failed = false;
    bool no_room = false; // the file had no room for the rows as text
};

struct Ntuple {
    int id = 0;
    std::string title;
    Stream s;
};

enum class Kind { h1, h2, ntuple, cwn };
struct Booking {
    Kind kind;
    int index; // into histograms or ntuples; unused for the column-wise ntuple
};

struct HbookState {
    FILE* fp = nullptr;
    std::string path;
    std::vector<Histogram> histograms;
    std::vector<Ntuple> ntuples;
    std::vector<Booking> order; // sections in booking order
    std::unordered_map<int, Booking> ids;
    long long cells = 0;
    bool cwn_booked = false;
    Stream cwn;
    long long cwn_refused = 0;
    bool atexit_registered = false;
};
HbookState state;

// A double outside the float range becomes an infinity explicitly (the plain
// conversion is undefined there); non-numbers stay non-numbers.
float to_float(double d) {
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

std::string clean_title(const char* title) {
    std::string t = title ? title : "";
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return t;
}

void close_stream(Stream& s) {
    if (s.fp) std::fclose(s.fp);
    s = Stream{};
}

void forget_all() {
    for (Ntuple& n : state.ntuples) close_stream(n.s);
    close_stream(state.cwn);
    state.histograms.clear();
    state.ntuples.clear();
    state.order.clear();
    state.ids.clear();
    state.cells = 0;
    state.cwn_booked = false;
    state.cwn_refused = 0;
}

// A temporary file in the output's directory, removed from the directory at
// once so that nothing is left behind whatever way the process ends.
bool open_stream(Stream& s) {
    std::string tmpl = state.path + ".XXXXXX";
    int fd;
    {
        // a stop between the two would leave the file behind
        const StopSignalsHeld held;
        fd = mkstemp(tmpl.data());
        if (fd >= 0) unlink(tmpl.c_str());
    }
    if (fd < 0) return false;
    s = Stream{};
    s.fp = fdopen(fd, "w+b");
    if (!s.fp) {
        close(fd);
        return false;
    }
    std::setvbuf(s.fp, nullptr, _IOFBF, 1 << 16);
    return true;
}

void stream_write(Stream& s, const void* data, size_t bytes, long long rows) {
    if (!s.fp || s.failed) return;
    if (std::fwrite(data, 1, bytes, s.fp) != bytes) {
        s.failed = true;
        // the rows wait beside the histogram file, on its disk: the file
        // would lose every row from here on
        output_write_failed(-10, "histogram file", state.path, std::strerror(errno));
        return;
    }
    s.bytes += static_cast<long long>(bytes);
    s.rows += rows;
}

// Makes the stream ready for reading back; false when its rows cannot be trusted.
bool stream_rewind(Stream& s) {
    if (!s.fp || s.failed) return false;
    if (std::fflush(s.fp) != 0 || std::ferror(s.fp)) return false;
    if (std::fseek(s.fp, 0, SEEK_END) != 0 || std::ftell(s.fp) != s.bytes) return false;
    return std::fseek(s.fp, 0, SEEK_SET) == 0;
}

bool id_free(int id, const char* who) {
    if (state.ids.count(id) == 0) return true;
    printf("%s:error, id %d is already booked\n", who, id);
    return false;
}

bool make_axis(Axis& a, int bins, double d_min, double d_max) {
    const float lo = to_float(d_min), hi = to_float(d_max);
    if (bins < 1 || !std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
    a.bins = bins;
    a.edges.resize(static_cast<size_t>(bins) + 1);
    a.edges[0] = lo;
    for (int i = 1; i < bins; ++i)
        a.edges[i] = static_cast<float>(double(lo) + (double(hi) - double(lo)) * i / bins);
    a.edges[bins] = hi;
    return true;
}

void book_histogram(Histogram&& h, long long cells) {
    h.sumw.assign(static_cast<size_t>(cells), 0.0);
    h.sumw2.assign(static_cast<size_t>(cells), 0.0);
    state.cells += cells;
    const Booking b{h.dim == 1 ? Kind::h1 : Kind::h2, static_cast<int>(state.histograms.size())};
    state.ids[h.id] = b;
    state.order.push_back(b);
    state.histograms.push_back(std::move(h));
}

Histogram* find_histogram(int id, int dim) {
    const auto it = state.ids.find(id);
    if (it == state.ids.end()) return nullptr;
    if (it->second.kind != (dim == 1 ? Kind::h1 : Kind::h2)) return nullptr;
    return &state.histograms[it->second.index];
}

void close_at_exit() {
    if (root_used) close_root();
}

// --- writing the file --------------------------------------------------------------

// Output line assembly without printf formatting per number.
struct Line {
    char buf[4096];
    char* p = buf;

    void text(const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    }
    void sep() {
        if (p != buf) *p++ = ' ';
    }
    void num(long long v) {
        sep();
        p = std::to_chars(p, buf + sizeof buf, v).ptr;
    }
    void num(double v) {
        sep();
        if (std::isnan(v)) return text("nan");
        p = std::to_chars(p, buf + sizeof buf, v).ptr;
    }
    void num(float v) {
        sep();
        if (std::isnan(v)) return text("nan");
        p = std::to_chars(p, buf + sizeof buf, v).ptr;
    }
    void put(FILE* fp) {
        *p++ = '\n';
        std::fwrite(buf, 1, static_cast<size_t>(p - buf), fp);
        p = buf;
    }
};

std::string shortest(float v) {
    char b[64];
    if (std::isnan(v)) return "nan";
    return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
}

// What a section says about itself before its data.
struct Section {
    const char* kind = "";
    int id = 0;
    std::string title;
    std::vector<std::string> meta; // "key: value" lines after kind, id and title
    std::string names;             // column-name line
    long long rows = 0;
    long long names_line = 0; // 1-based line number of the column-name line
};

Section describe(const Booking& b) {
    Section s;
    auto add = [&s](const std::string& key, const std::string& value) {
        s.meta.push_back(key + ": " + value);
    };
    switch (b.kind) {
    case Kind::h1: {
        const Histogram& h = state.histograms[b.index];
        s.kind = "h1";
        s.id = h.id;
        s.title = h.title;
        add("bins", std::to_string(h.x.bins));
        add("xmin", shortest(h.x.edges.front()));
        add("xmax", shortest(h.x.edges.back()));
        add("entries", std::to_string(h.entries));
        add("nan_entries", std::to_string(h.nan_entries));
        s.rows = h.x.bins + 2LL;
        s.names = "bin x_low x_high content sumw2";
        break;
    }
    case Kind::h2: {
        const Histogram& h = state.histograms[b.index];
        s.kind = "h2";
        s.id = h.id;
        s.title = h.title;
        add("xbins", std::to_string(h.x.bins));
        add("xmin", shortest(h.x.edges.front()));
        add("xmax", shortest(h.x.edges.back()));
        add("ybins", std::to_string(h.y.bins));
        add("ymin", shortest(h.y.edges.front()));
        add("ymax", shortest(h.y.edges.back()));
        add("entries", std::to_string(h.entries));
        add("nan_entries", std::to_string(h.nan_entries));
        s.rows = (h.x.bins + 2LL) * (h.y.bins + 2LL);
        s.names = "ix iy x_low x_high y_low y_high content sumw2";
        break;
    }
    case Kind::ntuple: {
        Ntuple& n = state.ntuples[b.index];
        s.kind = "ntuple";
        s.id = n.id;
        s.title = n.title;
        add("columns", std::to_string(RW_COLUMNS));
        if (n.s.no_room) {
            add("error", "rows lost (no room on the disk for them)");
        } else if (!stream_rewind(n.s)) {
            add("error", "rows lost (temporary file could not be written)");
            n.s.failed = true;
        }
        s.rows = n.s.failed ? 0 : n.s.rows;
        for (const char* tag : RW_TAGS) s.names += std::string(s.names.empty() ? "" : " ") + tag;
        break;
    }
    case Kind::cwn: {
        s.kind = "cwntuple";
        s.id = 1;
        s.title = "SAVE";
        char desc[512];
        std::snprintf(desc, sizeof desc, CWN_DESCRIPTION, CWN_SAVE_POINTS);
        add("block", "TEILCHEN");
        add("description", desc);
        if (state.cwn.no_room) {
            add("error", "rows lost (no room on the disk for them)");
        } else if (!stream_rewind(state.cwn)) {
            add("error", "rows lost (temporary file could not be written)");
            state.cwn.failed = true;
        }
        add("events", std::to_string(state.cwn.failed ? 0 : state.cwn.events));
        add("refused_events", std::to_string(state.cwn_refused));
        s.rows = state.cwn.failed ? 0 : state.cwn.rows;
        s.names = "event N k X A Y B ENERGY TIME MASS Z ELNUM TOF DE BRHO WEIGHT RANGE tpos";
        break;
    }
    }
    s.meta.push_back("rows: " + std::to_string(s.rows));
    return s;
}

// Edges of a cell, infinite on the outer side of the under- and overflow cells.
// Edges are floats and are written as such, in their shortest form.
float lower_edge(const Axis& a, int cell) {
    return cell == 0 ? -INFINITY : a.edges[cell - 1];
}
float upper_edge(const Axis& a, int cell) {
    return cell == a.bins + 1 ? INFINITY : a.edges[cell];
}

void write_h1(FILE* fp, const Histogram& h) {
    Line l;
    for (int i = 0; i <= h.x.bins + 1; ++i) {
        l.num(static_cast<long long>(i));
        l.num(lower_edge(h.x, i));
        l.num(upper_edge(h.x, i));
        l.num(h.sumw[i]);
        l.num(h.sumw2[i]);
        l.put(fp);
    }
}

void write_h2(FILE* fp, const Histogram& h) {
    Line l;
    const int nx = h.x.bins + 2;
    for (int iy = 0; iy <= h.y.bins + 1; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
            const size_t c = static_cast<size_t>(iy) * nx + ix;
            l.num(static_cast<long long>(ix));
            l.num(static_cast<long long>(iy));
            l.num(lower_edge(h.x, ix));
            l.num(upper_edge(h.x, ix));
            l.num(lower_edge(h.y, iy));
            l.num(upper_edge(h.y, iy));
            l.num(h.sumw[c]);
            l.num(h.sumw2[c]);
            l.put(fp);
        }
}

// A stream that failed has its section written without rows; the close
// reports the loss.
bool write_ntuple_rows(FILE* fp, Stream& s) {
    if (s.failed) return false;
    constexpr int CHUNK = 4096;
    static float rows[CHUNK][RW_COLUMNS];
    Line l;
    long long left = s.rows;
    while (left > 0) {
        const size_t want = left < CHUNK ? static_cast<size_t>(left) : CHUNK;
        const size_t got = std::fread(rows, sizeof rows[0], want, s.fp);
        for (size_t r = 0; r < got; ++r) {
            for (float v : rows[r]) l.num(v);
            l.put(fp);
        }
        if (got != want) return false;
        left -= static_cast<long long>(got);
    }
    return true;
}

bool write_cwn_rows(FILE* fp, Stream& s) {
    if (s.failed) return false;
    float v[CWN_ARRAYS * CWN_SAVE_POINTS + 2];
    Line l;
    for (long long e = 1; e <= s.events; ++e) {
        int n = 0;
        if (std::fread(&n, sizeof n, 1, s.fp) != 1 || n < 0 || n > CWN_SAVE_POINTS) return false;
        const size_t count = static_cast<size_t>(CWN_ARRAYS * n + 2);
        if (std::fread(v, sizeof(float), count, s.fp) != count) return false;
        const float range = v[CWN_ARRAYS * n], tpos = v[CWN_ARRAYS * n + 1];
        for (int k = (n == 0 ? 0 : 1); k <= n; ++k) {
            l.num(e);
            l.num(static_cast<long long>(n));
            l.num(static_cast<long long>(k));
            for (int a = 0; a < CWN_ARRAYS; ++a) l.num(k == 0 ? NAN : v[a * n + k - 1]);
            l.num(range);
            l.num(tpos);
            l.put(fp);
        }
    }
    return true;
}

bool write_file() {
    FILE* fp = state.fp;
    std::setvbuf(fp, nullptr, _IOFBF, 1 << 20);
    std::vector<Section> sections;
    for (const Booking& b : state.order) sections.push_back(describe(b));

    // Line numbers of the column-name lines, known before anything is written
    // so that the table of contents can stand at the top.
    const long long header_lines = 4 + 1 + static_cast<long long>(sections.size());
    long long line = header_lines;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) line += 2;
        line += 4 + static_cast<long long>(sections[i].meta.size());
        sections[i].names_line = ++line;
        line += sections[i].rows;
    }

    std::fprintf(fp, "# KELTAR-HBK 1\n");
    std::fprintf(fp, "# KELTAR histograms and ntuples, plain text, format version 1\n");
    std::fprintf(fp, "# file: %s\n", clean_title(state.path.c_str()).c_str());
    std::fprintf(fp, "# sections: %zu\n", sections.size());
    std::fprintf(fp, "# toc: section kind id names_line rows title\n");
    for (size_t i = 0; i < sections.size(); ++i)
        std::fprintf(fp, "# toc: %zu %s %d %lld %lld %s\n", i, sections[i].kind, sections[i].id,
                     sections[i].names_line, sections[i].rows, sections[i].title.c_str());

    bool ok = true;
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        if (i > 0) std::fputs("\n\n", fp);
        std::fprintf(fp, "# section: %zu\n# kind: %s\n# id: %d\n# title: %s\n", i, s.kind, s.id,
                     s.title.c_str());
        for (const std::string& m : s.meta) std::fprintf(fp, "# %s\n", m.c_str());
        std::fprintf(fp, "%s\n", s.names.c_str());
        const Booking& b = state.order[i];
        switch (b.kind) {
        case Kind::h1: write_h1(fp, state.histograms[b.index]); break;
        case Kind::h2: write_h2(fp, state.histograms[b.index]); break;
        case Kind::ntuple: ok = write_ntuple_rows(fp, state.ntuples[b.index].s) && ok; break;
        case Kind::cwn: ok = write_cwn_rows(fp, state.cwn) && ok; break;
        }
    }
    return ok;
}

// The widest numbers of Line: a long long, and a float and a double in their
// shortest form (sign, digits, point, exponent), each with its separator.
constexpr long long LL_CHARS = 21, FLOAT_CHARS = 17, DOUBLE_CHARS = 26;
// A "# key: value" line of describe(): a key, and a value that is a number
// or one of its fixed texts.
constexpr long long META_CHARS = 2 + 16 + 2 + 64 + 1;
constexpr long long NAMES_CHARS = 128;

// The file without the rows of its ntuples, whatever the contents.
long long file_bound_without_rows() {
    long long total =
        printf_bound("# KELTAR-HBK 1\n") +
        printf_bound("# KELTAR histograms and ntuples, plain text, format version 1\n") +
        printf_bound("# file: %s\n", state.path.c_str()) +
        printf_bound("# sections: %zu\n", state.order.size()) +
        printf_bound("# toc: section kind id names_line rows title\n");
    for (size_t i = 0; i < state.order.size(); ++i) {
        const Booking& b = state.order[i];
        const std::string title = b.kind == Kind::h1 || b.kind == Kind::h2
                                      ? state.histograms[b.index].title
                                  : b.kind == Kind::ntuple ? state.ntuples[b.index].title
                                                           : std::string("SAVE");
        total += printf_bound("# toc: %zu %s %d %lld %lld %s\n", i, "cwntuple", 0, 0LL, 0LL,
                              title.c_str());
        total += 2 + printf_bound("# section: %zu\n# kind: %s\n# id: %d\n# title: %s\n", i,
                                  "cwntuple", 0, title.c_str());
        // at most eight lines of meta data, the column-wise description at
        // its longest, and the column names
        total += 8 * META_CHARS + 512 + NAMES_CHARS;
        if (b.kind == Kind::h1) {
            const Histogram& h = state.histograms[b.index];
            total += (h.x.bins + 2LL) * (LL_CHARS + 2 * FLOAT_CHARS + 2 * DOUBLE_CHARS);
        } else if (b.kind == Kind::h2) {
            const Histogram& h = state.histograms[b.index];
            total += (h.x.bins + 2LL) * (h.y.bins + 2LL) *
                     (2 * LL_CHARS + 4 * FLOAT_CHARS + 2 * DOUBLE_CHARS);
        }
    }
    return total;
}

// The rows of the ntuples as text, at their longest.
long long rows_bound() {
    long long total = 0;
    for (const Ntuple& n : state.ntuples)
        if (!n.s.failed) total += n.s.rows * RW_COLUMNS * FLOAT_CHARS;
    if (state.cwn_booked && !state.cwn.failed)
        total += state.cwn.rows * (3 * LL_CHARS + (CWN_ARRAYS + 2) * FLOAT_CHARS);
    return total;
}

} // namespace

long long root_file_bound() {
    return root_used ? file_bound_without_rows() : 0;
}

int root_file_descriptor() {
    return root_used && state.fp ? fileno(state.fp) : -1;
}

// --- interface -----------------------------------------------------------------------

void initialize_root() {
    run.keltar_mode = 1;
    if (root_used) close_root();
    forget_all();
}

int begin_root(const char* filename) {
    if (root_used) {
        puts("OPEN_HBOOK:error, hbook file is already opened");
        return 1;
    }
    forget_all();
    state.path = std::string(filename ? filename : "") + ".hbk";
    root_used = 1;
    if (!state.atexit_registered) state.atexit_registered = std::atexit(close_at_exit) == 0;
    return 0;
}

int create_root_file(int fd) {
    if (!root_used || state.fp) {
        if (fd >= 0) ::close(fd);
        return 0;
    }
    state.fp = fd >= 0 ? fdopen(fd, "w") : std::fopen(state.path.c_str(), "w");
    if (!state.fp) {
        if (fd >= 0) ::close(fd);
        printf("cannot open hbook file: %s\n", state.path.c_str());
        forget_all();
        root_used = 0;
        return -1;
    }
    return 0;
}

int open_root(const char* filename) {
    if (const int rc = begin_root(filename); rc != 0) return rc;
    return create_root_file();
}

int close_root() {
    bool ok = true;
    if (root_used && state.fp) {
        // The rows are written only where the disk has room for them at
        // their longest: otherwise they are lost, not the histograms after
        // them, whose room the run has set aside.
        if (std::fflush(state.fp) == 0) {
            const long long need = file_bound_without_rows() + rows_bound();
            if (const int err = reserve_room(fileno(state.fp), need); err != 0) {
                for (Ntuple& n : state.ntuples) n.s.failed = n.s.no_room = n.s.rows > 0;
                state.cwn.failed = state.cwn.no_room = state.cwn.rows > 0;
                output_write_failed(-10, "histogram file", state.path, std::strerror(err));
            }
        }
        ok = write_file();
        // the room set aside and not written is given back
        if (std::fflush(state.fp) == 0) give_back_room(fileno(state.fp));
        if (!close_written(state.fp)) ok = false;
        state.fp = nullptr;
        if (!ok) printf("cannot write hbook file: %s\n", state.path.c_str());
        if (state.cwn_refused > 0)
            printf("CLOSE_HBOOK:warning, %lld events with more than %d save points were not "
                   "written\n",
                   state.cwn_refused, CWN_SAVE_POINTS);
    }
    // bookings of a file never created are dropped with the others
    forget_all();
    root_used = 0;
    return ok ? 0 : -1;
}

void mhbook1(int id, const char* title, int bin, double d_xmin, double d_xmax) {
    if (!root_used) {
        puts("OPEN_HBOOK1:error, hbook file was not opened");
        return;
    }
    if (!id_free(id, "OPEN_HBOOK1")) return;
    // The size is judged before the axis is made: its edges alone would
    // take memory in proportion to the bins asked for.
    const long long cells = bin + 2LL;
    if (bin >= 1 && state.cells + cells > MAX_CELLS) {
        printf("OPEN_HBOOK1:error, histogram %d not booked: too many bins\n", id);
        return;
    }
    Histogram h;
    h.id = id;
    h.dim = 1;
    h.title = clean_title(title);
    if (!make_axis(h.x, bin, d_xmin, d_xmax)) {
        printf("OPEN_HBOOK1:error, histogram %d not booked: %d bins from %g to %g\n", id, bin,
               d_xmin, d_xmax);
        return;
    }
    book_histogram(std::move(h), cells);
}

void mhbook2(int id, const char* title, int xbin, double d_xmin, double d_xmax, int ybin,
             double d_ymin, double d_ymax) {
    if (!root_used) {
        puts("OPEN_HBOOK2:error, hbook file was not opened");
        return;
    }
    if (!id_free(id, "OPEN_HBOOK2")) return;
    // Judged before the axes are made, as for 1-D histograms. Each factor is
    // at most MAX_CELLS + 2 where the product is formed, so it cannot overflow.
    const long long nx = xbin + 2LL, ny = ybin + 2LL;
    if (xbin >= 1 && ybin >= 1 &&
        (nx > MAX_CELLS || ny > MAX_CELLS || state.cells + nx * ny > MAX_CELLS)) {
        printf("OPEN_HBOOK2:error, histogram %d not booked: too many bins\n", id);
        return;
    }
    Histogram h;
    h.id = id;
    h.dim = 2;
    h.title = clean_title(title);
    if (!make_axis(h.x, xbin, d_xmin, d_xmax) || !make_axis(h.y, ybin, d_ymin, d_ymax)) {
        printf("OPEN_HBOOK2:error, histogram %d not booked: %d bins from %g to %g, %d bins "
               "from %g to %g\n",
               id, xbin, d_xmin, d_xmax, ybin, d_ymin, d_ymax);
        return;
    }
    book_histogram(std::move(h), nx * ny);
}

void mhf1(int id, double d_x, double d_w) {
    Histogram* h = find_histogram(id, 1);
    if (!h) return;
    const float x = to_float(d_x);
    const double w = to_float(d_w);
    ++h->entries;
    if (std::isnan(x)) {
        ++h->nan_entries;
        return;
    }
    const int c = h->x.cell(x);
    h->sumw[c] += w;
    h->sumw2[c] += w * w;
}

void mhf2(int id, double d_x, double d_y, double d_w) {
    Histogram* h = find_histogram(id, 2);
    if (!h) return;
    const float x = to_float(d_x), y = to_float(d_y);
    const double w = to_float(d_w);
    ++h->entries;
    if (std::isnan(x) || std::isnan(y)) {
        ++h->nan_entries;
        return;
    }
    const size_t c = static_cast<size_t>(h->y.cell(y)) * (h->x.bins + 2) + h->x.cell(x);
    h->sumw[c] += w;
    h->sumw2[c] += w * w;
}

int open_root_ntuple(int id, const char* title) {
    if (!root_used) {
        puts("OPEN_NTUPLE:error, hbook file was not opened");
        return -1;
    }
    if (!id_free(id, "OPEN_NTUPLE")) return -1;
    Ntuple n;
    n.id = id;
    n.title = clean_title(title);
    if (!open_stream(n.s)) {
        printf("OPEN_NTUPLE:error, cannot create a temporary file next to %s\n",
               state.path.c_str());
        return -1;
    }
    const Booking b{Kind::ntuple, static_cast<int>(state.ntuples.size())};
    state.ids[id] = b;
    state.order.push_back(b);
    state.ntuples.push_back(std::move(n));
    return 0;
}

void write_root_ntuple(int id, const float* f_teilchen) {
    if (!f_teilchen) return;
    const auto it = state.ids.find(id);
    if (it == state.ids.end() || it->second.kind != Kind::ntuple) return;
    stream_write(state.ntuples[it->second.index].s, f_teilchen, RW_COLUMNS * sizeof(float), 1);
}

int open_root_tree() {
    if (!root_used) {
        puts("OPEN_CWNTUPLE:error, hbook file was not opened");
        return -1;
    }
    if (state.cwn_booked) return 0;
    if (!id_free(1, "OPEN_CWNTUPLE")) return -1;
    if (!open_stream(state.cwn)) {
        printf("OPEN_CWNTUPLE:error, cannot create a temporary file next to %s\n",
               state.path.c_str());
        return -1;
    }
    state.cwn_booked = true;
    const Booking b{Kind::cwn, 0};
    state.ids[1] = b;
    state.order.push_back(b);
    return 0;
}

void write_root_tree() {
    if (!state.cwn_booked) return;
    const keltar_cwn_format& r = n_teilchen;
    const int n = r.record_length;
    if (n < 0 || n > CWN_SAVE_POINTS) {
        ++state.cwn_refused;
        return;
    }
    // int N, the 13 arrays cut to N entries, range, position: one fwrite.
    struct {
        int n;
        float v[CWN_ARRAYS * CWN_SAVE_POINTS + 2];
    } event;
    event.n = n;
    const float* arrays[CWN_ARRAYS] = {r.x, r.a,     r.y,   r.b,  r.energy, r.time, r.mass,
                                       r.z, r.elnum, r.tof, r.de, r.brho,   r.ratio};
    float* p = event.v;
    for (const float* a : arrays) {
        std::memcpy(p, a, sizeof(float) * n);
        p += n;
    }
    *p++ = r.range;
    *p++ = r.fragmentation_position;
    const size_t bytes = sizeof event.n + sizeof(float) * static_cast<size_t>(p - event.v);
    static_assert(offsetof(decltype(event), v) == sizeof(int));
    const long long before = state.cwn.rows;
    stream_write(state.cwn, &event, bytes, n == 0 ? 1 : n);
    if (state.cwn.rows != before) ++state.cwn.events;
}

void close_root_tree() {}

void cwn_clear() {
    n_teilchen.record_length = 0;
    n_teilchen.range = -1000.0f;
    n_teilchen.fragmentation_position = -1000.0f;
}

int cwn_add_save_point(const double* d_teilchen, double brho, double weight) {
    keltar_cwn_format& r = n_teilchen;
    const int k = r.record_length;
    if (k < 0 || k >= CWN_SAVE_POINTS) return -1;
    r.x[k] = to_float(d_teilchen[P_X]);
    r.a[k] = to_float(d_teilchen[P_XP]);
    r.y[k] = to_float(d_teilchen[P_Y]);
    r.b[k] = to_float(d_teilchen[P_YP]);
    r.energy[k] = to_float(d_teilchen[P_E]);
    r.time[k] = to_float(d_teilchen[P_T]);
    r.mass[k] = to_float(d_teilchen[P_M]);
    r.z[k] = to_float(d_teilchen[P_Z]);
    r.elnum[k] = to_float(d_teilchen[P_ELEC]);
    r.tof[k] = to_float(d_teilchen[P_TOF]);
    r.de[k] = to_float(d_teilchen[P_DE]);
    r.brho[k] = to_float(brho);
    r.ratio[k] = to_float(weight);
    r.record_length = k + 1;
    return 0;
}

} // namespace keltar
