#include "output/statistics.h"

#include "core/output_files.h"
#include "output/table.h"
#include "output/table_lines.h"
#include "reactions/fragment_list.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace keltar {

namespace {

// Labels and units of the printed components, index 0 not used.
constexpr const char* c_text[N_PARTICLE] = {"         ", "    x    ", "    a    ", "    y    ",
                                            "    b    ", " energy  ", "  time   ", " mass    ",
                                            "   z     ", "electrons", " nf/nsf  ", "  range  ",
                                            " tof-tim ", " delta e ", "  brho   "};
constexpr const char* c_einheit[N_PARTICLE] = {"      ", " cm   ", " mrad ", " cm   ", " mrad ",
                                               " MeV/u", " mu s ", "  u   ", "      ", "      ",
                                               "      ", "mg/cm2", " mu s ", " MeV  ", "  Tm  "};

// Components with per-point statistics; 11 (range) is kept per pattern only.
constexpr int COMPONENTS[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14};

constexpr std::size_t OUTBUF_SIZE = std::size_t{1} << 20;
constexpr std::size_t OUTBUF_RESERVE = 4096; // room kept free for one formatted piece

// A quotient that is 0 when the divisor is 0: a fragment with production
// rate 0 (or a run of 0 rays) has nothing to scale, and "nan"/"inf" in the
// results would only hide that.
double ratio(double a, double b) {
    return b == 0.0 ? 0.0 : a / b;
}

double variance(const ErwaSums& c, std::int64_t n) {
    if (n < 2) return 0.0;
    const double dn = static_cast<double>(n);
    return (c.sum2 - c.sum * c.sum / dn) / (dn - 1.0);
}

double sigma_of(const ErwaSums& c, std::int64_t n) {
    double var = variance(c, n);
    if (var < 0.0) var = 0.0; // rounding of nearly equal values
    return std::sqrt(var);
}

double range_sigma_of(const ErwaSums& c, std::int64_t h) {
    return std::sqrt(std::fabs(variance(c, h)));
}

// Formats into the statistics' own large buffer and hands it to the results
// file in big pieces; falls back to writing directly when there is no buffer
// or a piece does not fit.
class Printer {
  public:
    Printer(FILE* f, std::vector<char>& buf) : f_(f), buf_(buf) {}
    // Writes nothing: adds the most each text can be to *bound.
    Printer(long long* bound, std::vector<char>& buf) : f_(nullptr), buf_(buf), bound_(bound) {}
    ~Printer() { flush(); }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    [[gnu::format(printf, 2, 3)]] void put(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        if (bound_) *bound_ += vprintf_bound(fmt, ap);
        if (!f_) {
            va_end(ap);
            return;
        }
        if (buf_.size() <= OUTBUF_RESERVE) {
            vfprintf(f_, fmt, ap);
            va_end(ap);
            return;
        }
        if (buf_.size() - used_ < OUTBUF_RESERVE) flush();
        va_list again;
        va_copy(again, ap);
        const std::size_t room = buf_.size() - used_;
        const int len = vsnprintf(buf_.data() + used_, room, fmt, ap);
        if (len >= 0 && static_cast<std::size_t>(len) < room) {
            used_ += static_cast<std::size_t>(len);
        } else {
            flush();
            vfprintf(f_, fmt, again);
        }
        va_end(again);
        va_end(ap);
    }

    void flush() {
        if (f_ && used_ > 0) std::fwrite(buf_.data(), 1, used_, f_);
        used_ = 0;
    }

  private:
    FILE* f_;
    std::vector<char>& buf_;
    std::size_t used_ = 0;
    long long* bound_ = nullptr;
};

// What one fragment's printout works with.
struct Printout {
    Statistics& s;
    Printer& out;
    const s_table* tab;
    int M; // user columns of the table
    std::vector<std::array<double, 3>> cells;
    int i_fragment;
    double l_beam;
    const std::string* erwa_name;
    double r1, rf; // production rates of fragment 1 and of this fragment
    // charge-state elements before each point, made non-decreasing and
    // limited to the set-up's count so that pattern indices stay in the arrays
    int ewu[MAX_EW_POINTS + 2];
};

void fill_cells_missed(Printout& pr, int v) {
    for (int i = 1; i <= pr.M + 2; ++i) {
        if (pr.tab->i_tabdata[i][1] >= v) pr.cells[i][1] = pr.cells[i][2] = 0.0;
    }
}

void fill_cells_point(Printout& pr, int v, const ErwaBlock& b, std::int64_t n) {
    const double dn = static_cast<double>(n);
    const double tr = ratio(dn, pr.l_beam);
    const double W = b.d_aver[P_W].sum;
    for (int i = 1; i <= pr.M + 2; ++i) {
        const int pt = pr.tab->i_tabdata[i][1];
        if (pt != v && pt != 0) continue;
        const int code = pr.tab->i_tabdata[i][2];
        const int q = code % 100, t = code / 100;
        auto& c = pr.cells[i];
        switch (q) {
        case 15: c[1] = tr; break;
        case 16: c[1] = ratio(ratio(W, pr.l_beam) * pr.r1, pr.rf); break;
        case 17: c[1] = pr.s.d_sleng[v]; break;
        case 18: {
            const double y = ratio(W, pr.l_beam) * pr.r1;
            c[1] = t == 0 ? y : y / std::sqrt(dn);
            break;
        }
        default: c[1] = c[2] = 0.0; break;
        }
        if (q >= 15 && q <= 18) c[2] = tr;
        if (q >= 1 && q <= 14 && q != 11) {
            if (t == 0)
                c[1] = b.d_aver[q].sum / dn;
            else if (t == 1)
                c[1] = sigma_of(b.d_aver[q], n);
            c[2] = tr;
        }
    }
}

void fill_cells_range(Printout& pr, int v, std::int64_t n, const ErwaSums& r, std::int64_t h) {
    const double tr = ratio(static_cast<double>(n), pr.l_beam);
    for (int i = 1; i <= pr.M + 2; ++i) {
        const int pt = pr.tab->i_tabdata[i][1];
        if (pt != v && pt != 0) continue;
        const int code = pr.tab->i_tabdata[i][2];
        if (code % 100 != 11) continue;
        const int t = code / 100;
        auto& c = pr.cells[i];
        if (t == 0)
            c[1] = h >= 1 ? r.sum / static_cast<double>(h) : 0.0;
        else if (t == 1)
            c[1] = h >= 1 ? range_sigma_of(r, h) : 0.0;
        c[2] = tr;
    }
}

void print_head(Printout& pr, int v, std::int64_t n, double W) {
    Printer& out = pr.out;
    const int P = pr.s.i_ewmax;
    out.put("\n  ********* expected value %3d", v);
    out.put(" *********************************************\n");
    out.put("        (%s)\n\n", pr.erwa_name ? pr.erwa_name[v].c_str() : "");
    if (pr.i_fragment != 0)
        out.put("   i_fragment  = %9d\n", pr.i_fragment);
    else
        out.put(" primary beam\n");
    if (pr.ewu[P] > 0) out.put("   charge-state pattern: %s\n", pr.s.c_chargepat.data());
    out.put("   tr: particles  =  %9lld", static_cast<long long>(n));
    if (pr.i_fragment != 0) {
        out.put(" wi: particles  =  %14.3f ", ratio(W * pr.r1, pr.rf));
        out.put("(%14.3f)\n", W);
    } else {
        out.put(" wi: teilchen  =  %14.3f\n", W);
    }
    out.put("      tr: opt    =%11.6g", ratio(static_cast<double>(n), pr.l_beam));
    if (pr.i_fragment != 0) {
        out.put("    tr: total =%11.6g\n", ratio(ratio(W * pr.r1, pr.rf), pr.l_beam));
        out.put("      yield  =  %14.6g particles/incident particles\n",
                ratio(W * pr.r1, pr.l_beam));
    } else {
        out.put("    tr: total =%11.6g\n", ratio(W, pr.l_beam));
    }
}

void print_components(Printout& pr, int v, const ErwaBlock& b, std::int64_t n) {
    Printer& out = pr.out;
    out.put("                       z   =  %14.4f", pr.s.d_sleng[v]);
    out.put("cm\n");
    const double dn = static_cast<double>(n);
    for (int j : COMPONENTS) {
        const ErwaSums& c = b.d_aver[j];
        out.put("\n     < %s >= %13.6e%s ", c_text[j], c.sum / dn, c_einheit[j]);
        out.put(" sigma %s = %13.6e%s\n", c_text[j], sigma_of(c, n), c_einheit[j]);
        out.put("   max %s  = %13.6e%s ", c_text[j], c.max, c_einheit[j]);
        out.put("   min %s = %13.6e%s\n", c_text[j], c.min, c_einheit[j]);
    }
}

void print_range(Printout& pr, const ErwaSums& r, std::int64_t h) {
    Printer& out = pr.out;
    out.put("\n\n     < range > = %13.6e mg/cm**2", r.sum / static_cast<double>(h));
    out.put(" sigma range= %13.6e mg/cm**2\n", range_sigma_of(r, h));
    out.put("     max range = %13.6e mg/cm**2", r.max);
    out.put("  min range = %13.6e mg/cm**2\n", r.min);
}

// Writes the base-N digits of m - 1 at text positions k down to k - u, two
// decimal characters each, and ends the text after position k.
void pattern_text(Statistics& s, std::int64_t m, int k, int u) {
    char* pat = s.c_chargepat.data();
    const int N = s.i_chargemax;
    std::int64_t x = m - 1;
    for (int j = k; j >= k - u && j >= 0; --j) {
        const int d = static_cast<int>(x % N);
        x /= N;
        pat[2 * j] = static_cast<char>('0' + (d / 10) % 10);
        pat[2 * j + 1] = static_cast<char>('0' + d % 10);
    }
    pat[2 * k + 2] = '\0';
}

void store_row(Printout& pr) {
    // savtab ends the run when memory runs out; what is printed so far
    // should then be in the results file
    if (pr.M > 0) pr.out.flush();
    savtab(pr.M, pr.cells.data(), pr.ewu[pr.s.i_ewmax], pr.s.c_chargepat.data());
}

// Prints points i_ew .. P for every pattern of the level that begins at
// pattern index i_charge; a charge-state element after a point opens the
// next level for each pattern.
void erwapr1(Printout& pr, int i_ew, std::int64_t i_charge) {
    if (run.b_check) printf("  erwapr1 : erwapr1  wird abgearbeitet ");
    Statistics& s = pr.s;
    const int P = s.i_ewmax;
    const int k = pr.ewu[i_ew];
    const int u = i_ew > 1 ? pr.ewu[i_ew] - pr.ewu[i_ew - 1] : pr.ewu[1];
    const std::int64_t last = i_charge + charge_path_bound(s.i_chargemax, u) - 1;
    for (std::int64_t m = i_charge; m <= last; ++m) {
        pattern_text(s, m, k, u);
        const bool in_arrays = m >= 1 && m <= s.i_chbnd;
        for (int v = i_ew; v <= P; ++v) {
            const ErwaBlock* b = in_arrays ? &s.block(static_cast<int>(m), v) : nullptr;
            const std::int64_t n = b ? b->i_number : 0;
            print_head(pr, v, n, b ? b->d_aver[P_W].sum : 0.0);
            if (n < 1) {
                if (pr.M > 0) fill_cells_missed(pr, v);
                store_row(pr);
                break;
            }
            print_components(pr, v, *b, n);
            if (pr.M > 0) fill_cells_point(pr, v, *b, n);
            if (v == P) {
                const std::int64_t h = s.i_rnumber[static_cast<std::size_t>(m)];
                const ErwaSums& r = s.block(static_cast<int>(m), 1).d_aver[P_RANGE];
                if (h >= 1) print_range(pr, r, h);
                if (pr.M > 0) fill_cells_range(pr, v, n, r, h);
                store_row(pr);
                break;
            }
            if (pr.ewu[v] < pr.ewu[v + 1]) {
                const int du = pr.ewu[v + 1] - pr.ewu[v];
                erwapr1(pr, v + 1, charge_path_bound(s.i_chargemax, du) * (m - 1) + 1);
                break;
            }
        }
    }
    if (run.b_check) printf("  erwapr1 : end of erwapr1  ");
}

} // namespace

long long charge_path_bound(int i_chargemax, int i_umladmax) {
    const long long base = i_chargemax < 1 ? 1 : i_chargemax;
    long long r = 1;
    for (int k = 0; k < i_umladmax; ++k) {
        if (r > LLONG_MAX / base) return LLONG_MAX;
        r *= base;
    }
    return r;
}

long long statistics_bytes(long long i_chbnd, int i_ewmax) {
    if (i_chbnd < 0) i_chbnd = 0;
    if (i_ewmax < 0) i_ewmax = 0;
    // per pattern row: one block per point 0..i_ewmax and one range count
    const long long per_row =
        (static_cast<long long>(i_ewmax) + 1) * static_cast<long long>(sizeof(ErwaBlock)) +
        static_cast<long long>(sizeof(std::int64_t));
    if (i_chbnd >= LLONG_MAX / per_row) return LLONG_MAX;
    return (i_chbnd + 1) * per_row;
}

bool statistics_fit(int i_chargemax, int i_umladmax, int i_ewmax) {
    const long long bound = charge_path_bound(i_chargemax, i_umladmax);
    return bound < INT_MAX && statistics_bytes(bound, i_ewmax) <= STATISTICS_MEMORY_LIMIT;
}

int erwa_alloc(Statistics& s, int i_chargemax, int i_umladmax, int i_ewmax) {
    if (i_ewmax > MAX_EW_POINTS) {
        printf("error*main #8*allocation error i_ewumlad");
        return -18;
    }
    if (i_chargemax < 1) i_chargemax = 1;
    if (i_umladmax < 0) i_umladmax = 0;
    const std::int64_t chbnd = charge_path_bound(i_chargemax, i_umladmax);
    const double bytes = static_cast<double>(statistics_bytes(chbnd, i_ewmax));
    if (!statistics_fit(i_chargemax, i_umladmax, i_ewmax)) {
        printf("error*main #4* allocation error d_aver: %lld charge-state patterns at %d points "
               "would need %.0f bytes, more than 2 GiB\n",
               static_cast<long long>(chbnd), i_ewmax, bytes);
        return -18;
    }
    s.i_chargemax = i_chargemax;
    s.i_umladmax = i_umladmax;
    s.i_ewmax = i_ewmax;
    s.i_chbnd = static_cast<int>(chbnd);
    const auto n_rows = static_cast<std::size_t>(chbnd) + 1;
    try {
        s.d_aver.assign(n_rows * static_cast<std::size_t>(i_ewmax + 1), ErwaBlock{});
    } catch (const std::bad_alloc&) {
        printf("error*main #4* allocation error d_aver[%d]\n", 0);
        return -18;
    }
    try {
        s.i_rnumber.assign(n_rows, 0);
    } catch (const std::bad_alloc&) {
        printf("error*main #6*allocation error i_rnumber");
        return -18;
    }
    try {
        s.c_chargepat.assign(static_cast<std::size_t>(2 * i_umladmax + 6), ' ');
        s.c_chargepat[static_cast<std::size_t>(2 * i_umladmax + 4)] = '\0';
        s.c_chargepat[static_cast<std::size_t>(2 * i_umladmax + 5)] = '\0';
    } catch (const std::bad_alloc&) {
        printf("error*main #7*allocation error c_chargepat");
        return -18;
    }
    for (int& k : s.i_ewumlad) k = 0;
    for (double& z : s.d_sleng) z = 0.0;
    s.l_outside = 0;
    try {
        s.c_outbuf.assign(OUTBUF_SIZE, '\0');
    } catch (const std::bad_alloc&) {
        s.c_outbuf.clear(); // the printout then writes directly
    }
    return 0;
}

void erwa_clear(Statistics& s) {
    if (!s.d_aver.empty()) std::memset(s.d_aver.data(), 0, s.d_aver.size() * sizeof(ErwaBlock));
    if (!s.i_rnumber.empty())
        std::memset(s.i_rnumber.data(), 0, s.i_rnumber.size() * sizeof(std::int64_t));
    s.l_outside = 0;
}

void erwasum(const double* d_teilchen, int i, Statistics& s, int i_chpos) {
    const double* t = d_teilchen;
    if (run.b_check) {
        printf("  erwasum : erwasum wird abgearbeitet");
        printf("  i= %d, i_chpos= %d\n", i, i_chpos);
        for (int j = 0; j < N_PARTICLE; ++j) printf("%g ", t[j]);
        printf("\n");
        printf("  erwasum : %d\n", i_chpos);
    }
    const double brho =
        t[P_M] * std::sqrt(t[P_E] * (t[P_E] + AMU2)) / (t[P_Z] - t[P_ELEC]) * BRHO_FACTOR / AMU;
    bool counted = true;
    for (int j = 1; j <= 13; ++j) {
        if (std::isnan(t[j])) {
            counted = false;
            if (run.b_check) printf("erwasum: teilchen[%d] is nan\n", j);
        }
    }
    // A charge-state element inside a loop can push the pattern index past
    // the arrays; such rays are counted aside and reported, never stored.
    if (counted && (i < 1 || i > s.i_ewmax || i_chpos < 1 || i_chpos > s.i_chbnd)) {
        ++s.l_outside;
        counted = false;
    }
    if (counted) {
        ErwaBlock& b = s.block(i_chpos, i);
        double v[N_PARTICLE];
        for (int j = 1; j <= 13; ++j) v[j] = t[j];
        v[P_BRHO] = brho;
        if (++b.i_number == 1) {
            for (int j : COMPONENTS) b.d_aver[j] = ErwaSums{v[j], v[j] * v[j], v[j], v[j]};
        } else {
            for (int j : COMPONENTS) {
                ErwaSums& c = b.d_aver[j];
                c.sum += v[j];
                c.sum2 += v[j] * v[j];
                if (v[j] > c.max) c.max = v[j];
                if (v[j] < c.min) c.min = v[j];
            }
        }
        const double range = t[P_RANGE];
        if (range != 0.0) {
            ErwaSums& r = s.block(i_chpos, 1).d_aver[P_RANGE];
            if (++s.i_rnumber[static_cast<std::size_t>(i_chpos)] == 1) {
                r = ErwaSums{range, range * range, range, range};
            } else {
                r.sum += range;
                r.sum2 += range * range;
                if (range > r.max) r.max = range;
                if (range < r.min) r.min = range;
            }
        }
    }
    if (run.b_check) printf(" exit erwasum : i = %5d\n", i);
}

namespace {

// The charge-state elements before each point, as the printout takes them.
void points_levels(const Statistics& s, int* ewu) {
    const int P = s.i_ewmax;
    ewu[0] = 0;
    for (int v = 1; v <= P; ++v) {
        int k = s.i_ewumlad[v];
        if (k < ewu[v - 1]) k = ewu[v - 1];
        if (k > s.i_umladmax) k = s.i_umladmax;
        ewu[v] = k;
    }
    ewu[P + 1] = ewu[P];
}

long long saturated_product(long long a, long long b) {
    if (a == 0 || b == 0) return 0;
    return a > LLONG_MAX / b ? LLONG_MAX : a * b;
}

long long saturated_sum(long long a, long long b) {
    return a > LLONG_MAX - b ? LLONG_MAX : a + b;
}

// The most blocks the printout of a fragment of `rays` rays can print at
// each point (printed[v]), and of them the most that hold rays (full[v]):
// a level opens every pattern of its charge-state elements for each block
// with rays before it, a pattern goes on to the next point only while it
// holds rays, and a point holds at most one pattern for each ray.
void block_counts(const Statistics& s, long long rays, std::vector<long long>& printed,
                  std::vector<long long>& full) {
    const int P = s.i_ewmax;
    int ewu[MAX_EW_POINTS + 2];
    points_levels(s, ewu);
    printed.assign(static_cast<std::size_t>(P) + 1, 0);
    full.assign(static_cast<std::size_t>(P) + 1, 0);
    long long before = 1; // the printout's start: one way in
    for (int v = 1; v <= P; ++v) {
        const bool opens = v == 1 || ewu[v] > ewu[v - 1];
        const int u = v == 1 ? ewu[1] : ewu[v] - ewu[v - 1];
        const long long n =
            opens ? saturated_product(before, charge_path_bound(s.i_chargemax, u)) : before;
        printed[static_cast<std::size_t>(v)] = n;
        before = full[static_cast<std::size_t>(v)] = std::min(n, std::max(rays, 0LL));
    }
}

} // namespace

long long erwaprn_bound(Statistics& s, const std::string* erwa_name, long long rays) {
    const int P = s.i_ewmax;
    if (P < 1 || s.d_aver.empty()) return 0;
    std::vector<long long> printed, full;
    block_counts(s, rays, printed, full);
    int ewu[MAX_EW_POINTS + 2];
    points_levels(s, ewu);
    // the charge-state pattern at its longest
    const std::vector<char> pattern = s.c_chargepat;
    if (!s.c_chargepat.empty()) {
        std::fill(s.c_chargepat.begin(), s.c_chargepat.end() - 1, '0');
        s.c_chargepat.back() = '\0';
    }
    // the text of one call, counted at its longest
    auto bound_of = [&](auto print) {
        long long n = 0;
        Printer out(&n, s.c_outbuf);
        Printout counted{s, out, nullptr, 0, {}, 1, 1.0, erwa_name, 1.0, 1.0, {}};
        std::copy(std::begin(ewu), std::end(ewu), std::begin(counted.ewu));
        print(counted);
        return n;
    };
    const ErwaBlock any{};
    long long total = 0;
    for (int v = 1; v <= P; ++v) {
        // a fragment's head or the primary beam's, whichever is printed
        const long long head = std::max(bound_of([v](Printout& c) {
                                            c.i_fragment = 1;
                                            print_head(c, v, 0, 0.0);
                                        }),
                                        bound_of([v](Printout& c) {
                                            c.i_fragment = 0;
                                            print_head(c, v, 0, 0.0);
                                        }));
        const long long components =
            bound_of([v, &any](Printout& c) { print_components(c, v, any, 1); });
        const std::size_t i = static_cast<std::size_t>(v);
        total = saturated_sum(total, saturated_product(printed[i], head));
        total = saturated_sum(total, saturated_product(full[i], components));
    }
    const long long range = bound_of([](Printout& c) { print_range(c, ErwaSums{}, 1); });
    total = saturated_sum(total, saturated_product(full[static_cast<std::size_t>(P)], range));
    s.c_chargepat = pattern;
    return total;
}

long long erwaprn_rows_bound(const Statistics& s, long long rays) {
    const int P = s.i_ewmax;
    if (P < 1 || s.d_aver.empty()) return 0;
    std::vector<long long> printed, full;
    block_counts(s, rays, printed, full);
    // a row for each pattern that ends without rays, and for each that
    // reaches the last point with them
    long long rows = full[static_cast<std::size_t>(P)];
    for (int v = 1; v <= P; ++v) {
        const std::size_t i = static_cast<std::size_t>(v);
        rows = saturated_sum(rows, printed[i] - full[i]);
    }
    return rows;
}

void erwaprn(Statistics& s, int i_fragment, const s_table* p_table, long l_beam,
             const std::string* erwa_name) {
    if (run.b_check) printf("  erwaprn : erwaprn  wird abgearbeitet");
    const int P = s.i_ewmax;
    if (P < 1 || s.d_aver.empty()) return;
    if (s.l_outside > 0)
        printf("erwaprn: %lld rays outside the points 1..%d or the charge-state patterns 1..%d "
               "were not counted\n",
               static_cast<long long>(s.l_outside), P, s.i_chbnd);

    s.c_chargepat[1] = '0';

    int M = 0;
    if (p_table) {
        M = p_table->i_tabsize - 2;
        // never read table rows that the layout does not hold
        const int held = static_cast<int>(p_table->i_tabdata.size()) - 3;
        if (M > held) M = held;
        if (M < 0) M = 0;
    }

    Printer out(run.out, s.c_outbuf);
    Printout pr{s,         out, p_table, M, {}, i_fragment, static_cast<double>(l_beam),
                erwa_name, 1.0, 1.0,     {}};
    try {
        pr.cells.assign(static_cast<std::size_t>(M + 3), std::array<double, 3>{0.0, 0.0, 0.0});
    } catch (const std::bad_alloc&) {
        printf("erwaprn #1: allocation error");
        keltar_abort(-55);
    }
    pr.r1 = frag.d_v_gs[1];
    pr.rf = (i_fragment >= 0 && i_fragment < FRAGMENT_ROWS) ? frag.d_v_gs[i_fragment] : 0.0;

    points_levels(s, pr.ewu);
    erwapr1(pr, 1, 1);
    out.flush();
}

} // namespace keltar
