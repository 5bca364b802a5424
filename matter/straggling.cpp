// Single-step straggling widths of the thick elements.
#include "matter/straggling.h"

#include <cmath>

#include "matter/energy_loss.h"

namespace keltar {

double layer_sigma_theta(double d_a, int i_z, double d_e0, double d_e, int i_at, int i_zt,
                         double d_d, double d_lr) {
    double s;
    if (straggling_by_formula(i_zt, d_e)) {
        if (d_e0 > 10.0) {
            const Kinematics k0 = kinematics(d_a, d_e0);
            const Kinematics k = kinematics(d_a, d_e);
            const double x = d_d / d_lr;
            s = 14.1 / std::sqrt(k0.p * k0.beta * k.p * k.beta) * i_z * std::sqrt(x) *
                (1.0 + std::log10(x) / 9.0);
        } else {
            const double em = (d_e0 + d_e) / 2.0;
            const double zbar =
                std::sqrt(std::pow(double(i_z), 0.66666) + std::pow(double(i_zt), 0.66666));
            const double tau = 41.5239 * 1000.0 * d_d / (i_at * zbar * zbar);
            const double n = std::pow(std::log(tau + 1.03), -0.115) - 0.115;
            s = 0.007411734 * std::pow(tau, n) * 0.0011 * i_z * i_zt * zbar / (em * d_a);
        }
    } else {
        s = sisigan(d_a, i_z, d_e0, d_e, i_at, i_zt);
    }
    return std::isnan(s) ? 0.0 : s;
}

double layer_sigma_e(double d_a, int i_z, double d_e0, double d_e, int i_at, int i_zt, double d_d,
                     double d_bohr) {
    double s;
    if (straggling_by_formula(i_zt, d_e)) {
        const double em = (d_e0 + d_e) / 2.0;
        const double bm = kinematics(d_a, em).beta;
        const double b2 = bm * bm;
        // Z^2 * Z_t is an integer product; 64 bits keep it exact for any Z.
        const long long zz = static_cast<long long>(i_z) * i_z * i_zt;
        s = d_bohr * std::sqrt(double(zz) * (1.0 - b2 / 2.0) * d_d / (i_at * (1.0 - b2))) *
            std::pow(d_e0 / d_e, 0.3333333333333333) * 0.992471;
    } else {
        s = sisigen(d_a, i_z, d_e0, d_e, i_at, i_zt);
    }
    return std::isnan(s) ? 0.0 : s;
}

} // namespace keltar
