// Rays per second through a beam line with two matter layers of different
// materials: a beam element, a beryllium slab, a drift and an aluminium
// slab, for 132Xe at 300 MeV/u. Each layer makes its energy loss,
// straggling and survival weight (Kox and electromagnetic dissociation);
// with charge changing on, the ion also goes through its capture and loss
// collisions, and the fit tables of the two pairs alternate from layer to
// layer. Spline tables and fit files are the demo's, generated at build
// time into KELTAR_SHARE. Last, loading a material's tables, plain and
// compressed.
#include "core/options.h"
#include "core/random.h"
#include "matter/layer.h"
#include "matter/registry.h"
#include "optics/optics.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace keltar;

namespace {

constexpr int Z0 = 54;
constexpr double A0 = 131.904;
constexpr double E0 = 300.0;

struct BeamLine {
    int n = 0;
    int code[8] = {};
    Slots d_data[8] = {};

    explicit BeamLine(double chstr) {
        double* beam = add(2);
        beam[2] = E0, beam[3] = 1.0, beam[6] = 0;
        beam[7] = 9, beam[8] = 0.1, beam[9] = 1.0; // Gaussian in all six
        beam[14] = 0.1, beam[15] = 1.0, beam[20] = 0.1, beam[21] = 1.0;
        layer(4, 9.012, 1848.0, 0.5, 65190.0, chstr); // 924 mg/cm2 beryllium
        add(3)[1] = 100.0;
        layer(13, 26.98, 2699.0, 0.2, 24010.0, chstr); // 540 mg/cm2 aluminium
    }
    double* add(int c) {
        code[++n] = c;
        return d_data[n];
    }
    void layer(int z, double a, double rho, double cm, double x0, double chstr) {
        double* s = add(20);
        s[1] = a, s[2] = z, s[3] = rho, s[9] = 0;
        s[15] = 1.0, s[16] = 1.0, s[21] = chstr, s[25] = x0, s[26] = cm;
    }
    // One ray, dispatched as the run driver does; true when it gets through.
    bool ray(double* t) {
        for (int i = 0; i < N_PARTICLE; ++i) t[i] = NOT_SET;
        t[P_W] = 1, t[P_RANGE] = 0, t[P_DE] = 0, t[P_BRHO] = 0;
        int chpos = 1, err = 0;
        for (int i = 1; i <= n; ++i) {
            switch (code[i]) {
            case 2: sibeam(i, code, d_data, t, &chpos, Z0, A0); break;
            case 3: sidrift(i, d_data, t); break;
            case 20:
                matter_(i, d_data, t, &err);
                if (err) return false;
                break;
            }
        }
        return true;
    }
};

bool tables_loaded = false;

void load_tables() {
    if (tables_loaded) return;
    tables_loaded = true;
    run.splines_dir = std::string(KELTAR_SHARE) + "/splines/";
    run.data_dir = std::string(KELTAR_SHARE) + "/data/";
    opt.enlos_compress = 0;
    sirera(9, 4);
    sirera(27, 13);
}

// The layers announce every switch of fit table on standard output, as the
// program does; here it goes to /dev/null while rays run.
struct QuietStdout {
    int saved;
    QuietStdout() {
        fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

void run_line(benchmark::State& state, double chstr) {
    load_tables();
    BeamLine line(chstr);
    random_initialize(4895785);
    double t[N_PARTICLE];
    long passed = 0;
    double electrons = 0;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            passed += line.ray(t);
            electrons += t[P_ELEC];
            benchmark::DoNotOptimize(t);
        }
    }
    state.counters["passed"] = static_cast<double>(passed) / state.iterations();
    state.counters["electrons"] = electrons / state.iterations();
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TwoLayersChargeChanging(benchmark::State& state) {
    run_line(state, 1.0);
}
BENCHMARK(BM_TwoLayersChargeChanging);

void BM_TwoLayersNoChargeChanging(benchmark::State& state) {
    run_line(state, 0.0);
}
BENCHMARK(BM_TwoLayersNoChargeChanging);

// One material's 120 spline tables loaded afresh, plain and compressed (all
// through one gunzip child): what the compressed form costs at start-up.
void load_material(benchmark::State& state, int compress) {
    run.splines_dir = std::string(KELTAR_SHARE) + "/splines/";
    run.splines_gz_dir = std::string(KELTAR_SHARE) + "/splines_gz/";
    opt.enlos_compress = compress;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            materials.reset();
            benchmark::DoNotOptimize(sirera(27, 13));
        }
    }
    materials.reset();
    opt.enlos_compress = 0;
    tables_loaded = false;
}

void BM_LoadMaterialPlain(benchmark::State& state) {
    load_material(state, 0);
}
BENCHMARK(BM_LoadMaterialPlain);

void BM_LoadMaterialCompressed(benchmark::State& state) {
    load_material(state, 1);
}
BENCHMARK(BM_LoadMaterialCompressed);

} // namespace

BENCHMARK_MAIN();
