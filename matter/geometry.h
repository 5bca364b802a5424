// Layer geometry: the path of one ray through a layer that may be a slab, a
// wedge, a grid of round wires, a grid of ribbons or a plate with a hole,
// shifted sideways and turned about the beam axis.
//
// Lengths are in cm, the ray's slopes in mrad, the turn angle in rad. The ray
// is taken at the layer's reference plane, half the thickness g1 behind the
// entrance face.
#pragma once

namespace keltar {

// Geometry keys.
enum GeometryKey : int {
    GEO_SLAB = 0,    // g1 thickness
    GEO_WEDGE = 1,   // g1 thickness on the axis, g2 thickness change per cm of x
    GEO_WIRES = 2,   // g1 wire diameter, g2 pitch
    GEO_RIBBONS = 3, // g1 thickness along z, g2 pitch, g3 width along x
    GEO_HOLE = 4,    // g1 thickness, g2 hole radius
};

// Path length *d (cm) of the ray (x, a, y, b) through the layer and its
// extent *d_pro_z along z (cm). A ray that misses the matter gets *d = -1
// (or 0, see geohol). A key outside 0..4 ends the program with -56.
void geomet(double x, double a, double y, double b, int geometry, double g1, double g2, double g3,
            double dx, double dy, double angle, double* d, double* d_pro_z);

// The refusal of a geometry key outside 0..4: prints it and returns -56,
// or returns 0. geomet ends the program with it; a matter element's key is
// also refused before the first ray (matter_refusal, matter/layer.h).
int refuse_geometry_key(int geometry);

// Turns (x0, y0) by phi: x1 = x0 cos phi + y0 sin phi, y1 = -x0 sin phi + y0 cos phi.
void rotate(double phi, double x0, double y0, double* x1, double* y1);

// The shapes, in the layer's frame, slopes a and b in rad.
void geohom(double x, double a, double y, double b, double g1, double g2, double g3, double* d,
            double* d_pro_z);
void geowed(double x, double a, double y, double b, double g1, double g2, double g3, double* d,
            double* d_pro_z);
void geowir(double x, double a, double y, double b, double g1, double g2, double g3, double* d,
            double* d_pro_z);
void georwi(double x, double a, double y, double b, double g1, double g2, double g3, double* d,
            double* d_pro_z);
void geohol(double x, double a, double y, double b, double g1, double g2, double g3, double* d,
            double* d_pro_z);

// Set-up check of a layer's geometry lengths, to be called once per layer
// before any ray: wire and ribbon grids need a positive pitch (g2) and
// ribbons a width (g3) that is not negative. Prints a message and returns
// non-zero when the layer cannot be used; returns 0 otherwise.
int geomet_check(int geometry, double g1, double g2, double g3);

} // namespace keltar
