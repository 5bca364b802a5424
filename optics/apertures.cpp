// Slits, collimators and the magnetic-rigidity slit. A stopped ray clears the
// driver's existence flag and has entries 0 to 14 set to 0.
#include "optics/optics.h"

#include <cmath>
#include <cstdio>

namespace keltar {

namespace {

void stop_ray(double* d_teilchen, int* b_exist) {
    *b_exist = 0;
    for (int i = 0; i < N_PARTICLE; ++i) d_teilchen[i] = 0.0;
}

} // namespace

void sicoll(int i_element, Slots* d_data, double* d_teilchen, int* b_exist) {
    if (run.b_check) std::printf(" sicoll: sicoll wird abgearbeitet.");
    const double* s = d_data[i_element];
    const int shape = checked_int(s[1]);
    const double x0 = s[2], y0 = s[3], xmax = s[4], ymax = s[5], r = s[6];
    double dx = d_teilchen[P_X] - x0;
    double dy = d_teilchen[P_Y] - y0;
    if (shape == 2) {
        dx = d_teilchen[P_XP] - x0;
        dy = d_teilchen[P_YP] - y0;
    }
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    bool pass = true;
    const char* stop_line = "";
    switch (shape) {
    case 0:
    case 1:
        pass = ax < xmax && ay < ymax;
        stop_line = "      sicoll: teilchen gestoppt an rechteck \n";
        break;
    case 2:
        pass = ax < xmax && ay < ymax;
        stop_line = "      sicoll: teilchen gestoppt an winkel-slit \n";
        break;
    case 3:
        pass = (dx / xmax) * (dx / xmax) + (dy / ymax) * (dy / ymax) < 1;
        stop_line = "      sicoll: teilchen gestoppt an ellipse  \n";
        break;
    case 4:
        pass = ax < xmax && ay < ymax && ax * ay <= r * r / 2;
        stop_line = "      sicoll: teilchen gestoppt an vyt-tube \n";
        break;
    case 5:
    case 6:
        pass = ax / xmax + ay / ymax <= 1;
        stop_line = "      sicoll: teilchen gestoppt an rechteck \n";
        break;
    default:
        std::printf("      sicoll: collimatortyp nicht bekannt. i_coll = %5d\n", shape);
        return;
    }
    if (pass) return;
    if (run.b_check) std::printf("%s", stop_line);
    stop_ray(d_teilchen, b_exist);
}

void sibrsl(int i_element, Slots* d_data, double* d_teilchen, int* b_exist) {
    if (run.b_check) std::printf("   sibrsl: sibrsl wird abgearbeitet.");
    const double* s = d_data[i_element];
    const double* t = d_teilchen;
    const double e = t[P_E];
    const double q = t[P_Z] - t[P_ELEC];
    const double rq = std::sqrt(e * (e + AMU2)) * t[P_M] / q; // momentum per charge
    const bool pass = s[15] <= rq && rq <= s[14] && std::fabs(t[P_X] - s[5]) <= s[7] &&
                      std::fabs(t[P_Y] - s[6]) <= s[8] && std::fabs(t[P_XP] - s[9]) <= s[11] &&
                      std::fabs(t[P_YP] - s[10]) <= s[12];
    if (pass) return;
    if (run.b_check) std::printf("      sibrsl: teilchen gestoppt             \n");
    stop_ray(d_teilchen, b_exist);
}

} // namespace keltar
