#include "matter/geometry.h"

#include "core/keltar.h"

#include <cmath>
#include <cstdio>

namespace keltar {

namespace {

inline void trace(const char* line) {
    if (run.b_check) std::puts(line);
}

// Offset of x from the centre of the nearest grid element (centres at the
// integer multiples of the pitch). The index stays a double: floor of a huge
// quotient has no int value.
inline double grid_offset(double x, double pitch) {
    const double n = std::floor(x / pitch + 0.5);
    return x - n * pitch;
}

} // namespace

void rotate(double phi, double x0, double y0, double* x1, double* y1) {
    trace("rotate------------");
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    *x1 = x0 * c + y0 * s;
    *y1 = -x0 * s + y0 * c;
}

void geohom(double, double a, double, double b, double g1, double, double, double* d,
            double* d_pro_z) {
    trace("geohom------------");
    const double cx = std::cos(std::atan(a));
    const double cy = std::cos(std::atan(b));
    *d_pro_z = g1;
    *d = g1 / cx / cy;
}

void geowed(double x, double a, double, double b, double g1, double g2, double, double* d,
            double* d_pro_z) {
    trace("geowed------------");
    const double tau = std::tan(a);
    const double e = 1.0 - g2 * tau;
    if (e <= 0.0) {
        // the ray runs parallel to or away from the inclined exit face
        *d_pro_z = 0.0;
        *d = -1.0;
        return;
    }
    const double cx = std::cos(std::atan(a));
    const double cy = std::cos(std::atan(b));
    const double extent = g1 + g2 * (x + tau * g1 / 2.0) / e;
    const double path = extent / cx / cy;
    if (path <= 0.0) {
        *d_pro_z = 0.0;
        *d = -1.0;
        return;
    }
    *d_pro_z = extent;
    *d = path;
}

void geowir(double x, double a, double, double b, double g1, double g2, double, double* d,
            double* d_pro_z) {
    trace("geowir------------");
    const double l = grid_offset(x, g2);
    const double tau = std::tan(a);
    const double G = 1.0 + tau * tau;
    const double m = (g1 / 2.0) * (g1 / 2.0) * G - l * l;
    if (m <= 0.0) {
        // passes beside the wire
        *d_pro_z = 0.0;
        *d = -1.0;
        return;
    }
    const double cx = std::cos(std::atan(a));
    const double cy = std::cos(std::atan(b));
    const double r = std::sqrt(m) / G;
    *d_pro_z = 2.0 * r;
    *d = 2.0 * r / cx / cy;
}

void georwi(double x, double a, double, double b, double g1, double g2, double g3, double* d,
            double* d_pro_z) {
    trace("georwi------------");
    double l = grid_offset(x, g2);
    double h = a;
    if (h > 0.0) {
        // mirror so that the ray's x decreases along z
        h = -h;
        l = -l;
    }
    const double hw = g3 / 2.0;
    const double hz = g1 / 2.0;
    const double xe = l - h * hz; // x at the entrance face
    const double xx = l + h * hz; // x at the exit face
    if (xe < -hw || xx > hw) {
        *d_pro_z = 0.0;
        *d = -1.0;
        return;
    }
    double z1, c;
    if (xe > hw) { // enters through the side face x = hw (h < 0 here)
        z1 = (hw - l) / h;
        c = hw;
    } else {
        z1 = -hz;
        c = xe;
    }
    double z2, xout;
    if (xx < -hw) { // leaves through the side face x = -hw
        z2 = (-hw - l) / h;
        xout = -hw;
    } else {
        z2 = hz;
        xout = xx;
    }
    const double cy = std::cos(std::atan(b));
    const double extent = z2 - z1;
    *d_pro_z = extent;
    *d = std::sqrt(extent * extent + (xout - c) * (xout - c)) / cy;
}

void geohol(double x, double a, double y, double b, double g1, double g2, double, double* d,
            double* d_pro_z) {
    trace("geohol------------");
    double z1 = -g1;
    double z2 = g1;
    const double G = a * a + b * b;
    if (G != 0.0) {
        const double o = x * a + y * b;
        const double D = o * o - G * (x * x + y * y - g2 * g2);
        if (D > 0.0) { // the two crossings of the ray with the hole's wall
            z1 = (-o - std::sqrt(D)) / G;
            z2 = (std::sqrt(D) - o) / G;
        }
    }
    const double h = g1 / 2.0;
    const double xh = x - h * a;
    const double yh = y - h * b;
    const double rho = std::sqrt(xh * xh + yh * yh);

    double extent;
    if (std::fabs(z1) >= h && std::fabs(z2) >= h) {
        if (rho <= g2) { // stays in the hole
            *d_pro_z = 0.0;
            *d = -1.0;
            return;
        }
        extent = g1;
    } else if (std::fabs(z1) < h && std::fabs(z2) < h) {
        extent = g1 + z1 - z2;
    } else if (z1 <= -h && std::fabs(z2) < h) {
        extent = h - z2;
    } else if (z2 >= h && std::fabs(z1) < h) {
        extent = h + z1;
    } else {
        // only reachable with a non-number coordinate: no path at all
        std::puts("  geohol : invalid geometry condition");
        extent = 0.0;
    }
    const double cx = std::cos(std::atan(a));
    const double cy = std::cos(std::atan(b));
    *d_pro_z = extent;
    *d = extent / cx / cy;
}

namespace {
constexpr int GEOMETRY_KEY_EXIT = -56;
} // namespace

void geomet(double x, double a, double y, double b, int geometry, double g1, double g2, double g3,
            double dx, double dy, double angle, double* d, double* d_pro_z) {
    trace("geomet------------");
    double xr, yr, ar, br;
    rotate(angle, x - dx, y - dy, &xr, &yr);
    rotate(angle, a / 1000.0, b / 1000.0, &ar, &br);
    switch (geometry) {
    case GEO_SLAB: geohom(xr, ar, yr, br, g1, g2, g3, d, d_pro_z); break;
    case GEO_WEDGE: geowed(xr, ar, yr, br, g1, g2, g3, d, d_pro_z); break;
    case GEO_WIRES: geowir(xr, ar, yr, br, g1, g2, g3, d, d_pro_z); break;
    case GEO_RIBBONS: georwi(xr, ar, yr, br, g1, g2, g3, d, d_pro_z); break;
    case GEO_HOLE: geohol(xr, ar, yr, br, g1, g2, g3, d, d_pro_z); break;
    default: refuse_geometry_key(geometry); keltar_abort(GEOMETRY_KEY_EXIT);
    }
}

int refuse_geometry_key(int geometry) {
    if (geometry >= GEO_SLAB && geometry <= GEO_HOLE) return 0;
    std::printf("  geomet : invalid geometry key : %3d\n", geometry);
    return GEOMETRY_KEY_EXIT;
}

int geomet_check(int geometry, double, double g2, double g3) {
    if (geometry != GEO_WIRES && geometry != GEO_RIBBONS) return 0;
    int bad = 0;
    // written so that a non-number is refused too
    if (!(g2 > 0.0)) {
        std::printf("  geomet : pitch of geometry %3d must be positive : %e\n", geometry, g2);
        bad = 1;
    }
    if (geometry == GEO_RIBBONS && !(g3 >= 0.0)) {
        std::printf("  geomet : ribbon width must not be negative : %e\n", g3);
        bad = 1;
    }
    return bad;
}

} // namespace keltar
