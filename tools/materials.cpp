// The materials keltar_splinegen knows; see materials.h.
#include "tools/materials.h"

#include <cmath>

namespace keltar::stopping {

namespace {

// Standard atomic weights (u) of elements 1..99 (mass number of a long-lived
// isotope for elements without a stable one).
const double atomic_weight[100] = {
    0,      1.008,  4.0026, 6.94,   9.0122, 10.81,  12.011, 14.007, 15.999, 18.998, 20.180, 22.990,
    24.305, 26.982, 28.085, 30.974, 32.06,  35.45,  39.948, 39.098, 40.078, 44.956, 47.867, 50.942,
    51.996, 54.938, 55.845, 58.933, 58.693, 63.546, 65.38,  69.723, 72.630, 74.922, 78.971, 79.904,
    83.798, 85.468, 87.62,  88.906, 91.224, 92.906, 95.95,  98.0,   101.07, 102.91, 106.42, 107.87,
    112.41, 114.82, 118.71, 121.76, 127.60, 126.90, 131.29, 132.91, 137.33, 138.91, 140.12, 140.91,
    144.24, 145.0,  150.36, 151.96, 157.25, 158.93, 162.50, 164.93, 167.26, 168.93, 173.05, 174.97,
    178.49, 180.95, 183.84, 186.21, 190.23, 192.22, 195.08, 196.97, 200.59, 204.38, 207.2,  208.98,
    209.0,  210.0,  222.0,  223.0,  226.0,  227.0,  232.04, 231.04, 238.03, 237.0,  244.0,  243.0,
    247.0,  247.0,  251.0,  252.0,
};

// Mean excitation energies (eV) of the elements (ICRU Report 37; the last,
// einsteinium, extrapolated).
const double excitation_energy_ev[100] = {
    0,     19.2,  41.8,  40.0,  63.7,  76.0,  78.0,  82.0,  95.0,  115.0, 137.0, 149.0, 156.0,
    166.0, 173.0, 173.0, 180.0, 174.0, 188.0, 190.0, 191.0, 216.0, 233.0, 245.0, 257.0, 272.0,
    286.0, 297.0, 311.0, 322.0, 330.0, 334.0, 350.0, 347.0, 348.0, 357.0, 352.0, 363.0, 366.0,
    379.0, 393.0, 417.0, 424.0, 428.0, 441.0, 449.0, 470.0, 470.0, 469.0, 488.0, 488.0, 487.0,
    485.0, 491.0, 482.0, 488.0, 491.0, 501.0, 523.0, 535.0, 546.0, 560.0, 574.0, 580.0, 591.0,
    614.0, 628.0, 650.0, 658.0, 674.0, 684.0, 694.0, 705.0, 718.0, 727.0, 736.0, 746.0, 757.0,
    790.0, 790.0, 800.0, 810.0, 823.0, 823.0, 830.0, 825.0, 794.0, 827.0, 826.0, 841.0, 847.0,
    878.0, 890.0, 902.0, 921.0, 934.0, 939.0, 952.0, 966.0, 980.0,
};

// Densities (g/cm3) of the elements as the density effect sees them: the
// solid or liquid, gases at 20 C and 1 atm.
const double element_density[100] = {
    0,          8.3748e-5, 1.6632e-4, 0.534, 1.848, 2.37,       2.0,   1.16528e-3, 1.33151e-3,
    1.5803e-3,  8.3851e-4, 0.971,     1.74,  2.699, 2.33,       2.2,   2.0,        2.99473e-3,
    1.6620e-3,  0.862,     1.55,      2.989, 4.54,  6.11,       7.18,  7.44,       7.874,
    8.9,        8.902,     8.96,      7.133, 5.904, 5.323,      5.73,  4.5,        3.12,
    3.47832e-3, 1.532,     2.54,      4.469, 6.506, 8.57,       10.22, 11.50,      12.41,
    12.41,      12.02,     10.5,      8.65,  7.31,  7.31,       6.691, 6.24,       4.93,
    5.48536e-3, 1.873,     3.5,       6.154, 6.657, 6.71,       6.9,   7.22,       7.46,
    5.243,      7.9004,    8.229,     8.55,  8.795, 9.066,      9.321, 6.73,       9.84,
    13.31,      16.654,    19.3,      21.02, 22.57, 22.42,      21.45, 19.32,      13.546,
    11.72,      11.35,     9.747,     9.32,  9.32,  9.06618e-3, 1.0,   5.0,        10.07,
    11.72,      15.37,     18.95,     20.25, 19.84, 13.67,      13.51, 14.0,       15.1,
    8.84,
};

// Sternheimer, Berger and Seltzer's density-effect parameters (-C, x0, x1,
// a, m, delta0; Atomic Data and Nuclear Data Tables 30 (1984) 261) of the
// elements 1..97 at the densities above, each continuous where its pieces
// meet (at x0 delta(x0) = delta0); where their
// set belongs to another electron density the ratio of the electron
// densities carries it over: bromine's, tabulated as the gas; plutonium's,
// whose plasma energy of 80.49 eV (-C = 2 ln(I / plasma energy) + 1) is
// that of 19.84 g/cm3 of plutonium 239, 2 % more electrons than at the
// standard weight 244 used here. Astatine and francium, not tabulated,
// take their neighbour's set (polonium, radium) carried to their density;
// californium and einsteinium take the general rule.
struct ElementDensityEffect {
    int z;
    DensityEffect d;
    double set_density = 0; // g/cm3 the set belongs to; 0: the element's own
    int set_z = 0;          // element the set belongs to; 0: z itself
    double set_mass = 0;    // u, of the atom the set belongs to; 0: the table's
};
const ElementDensityEffect element_density_effect[] = {
    {1, {9.5835, 1.8639, 3.2718, 0.14092, 5.7273, 0.0}},
    {2, {11.1393, 2.2017, 3.6122, 0.13443, 5.8347, 0.0}},
    {3, {3.1221, 0.1304, 1.6397, 0.95136, 2.4993, 0.14}},
    {4, {2.7847, 0.0592, 1.6922, 0.80392, 2.4339, 0.14}},
    {5, {2.8477, 0.0305, 1.9688, 0.56224, 2.4512, 0.14}},
    {6, {2.9925, -0.0351, 2.4860, 0.20240, 3.0036, 0.10}},
    {7, {10.5400, 1.7378, 4.1323, 0.15349, 3.2125, 0.0}},
    {8, {10.7004, 1.7541, 4.3213, 0.11778, 3.2913, 0.0}},
    {9, {10.9653, 1.8433, 4.4096, 0.11083, 3.2962, 0.0}},
    {10, {11.9041, 2.0735, 4.6421, 0.08064, 3.5771, 0.0}},
    {11, {5.0526, 0.2880, 3.1962, 0.07772, 3.6452, 0.08}},
    {12, {4.5297, 0.1499, 3.0668, 0.08163, 3.6166, 0.08}},
    {13, {4.2395, 0.1708, 3.0127, 0.08024, 3.6345, 0.12}},
    {14, {4.4351, 0.2014, 2.8715, 0.14921, 3.2546, 0.14}},
    {15, {4.5214, 0.1696, 2.7815, 0.23610, 2.9158, 0.14}},
    {16, {4.6659, 0.1580, 2.7159, 0.33992, 2.6456, 0.14}},
    {17, {11.1421, 1.5555, 4.2994, 0.19849, 2.9702, 0.0}},
    {18, {11.9480, 1.7635, 4.4855, 0.19714, 2.9618, 0.0}},
    {19, {5.6423, 0.3851, 3.1724, 0.19827, 2.9233, 0.10}},
    {20, {5.0396, 0.3228, 3.1191, 0.15643, 3.0745, 0.14}},
    {21, {4.6949, 0.1640, 3.0593, 0.15754, 3.0517, 0.10}},
    {22, {4.4450, 0.0957, 3.0386, 0.15662, 3.0302, 0.12}},
    {23, {4.2659, 0.0691, 3.0322, 0.15436, 3.0163, 0.14}},
    {24, {4.1781, 0.0340, 3.0451, 0.15419, 2.9896, 0.14}},
    {25, {4.2702, 0.0447, 3.1074, 0.14973, 2.9796, 0.14}},
    {26, {4.2911, -0.0012, 3.1531, 0.14680, 2.9632, 0.12}},
    {27, {4.2601, -0.0187, 3.1790, 0.14474, 2.9502, 0.12}},
    {28, {4.3115, -0.0566, 3.1851, 0.16496, 2.8430, 0.10}},
    {29, {4.4190, -0.0254, 3.2792, 0.14339, 2.9044, 0.08}},
    {30, {4.6906, 0.0049, 3.3668, 0.14714, 2.8652, 0.08}},
    {31, {4.9353, 0.2267, 3.5434, 0.09440, 3.1314, 0.14}},
    {32, {5.1411, 0.3376, 3.6096, 0.07188, 3.3306, 0.14}},
    {33, {5.0510, 0.1767, 3.5702, 0.06633, 3.4176, 0.08}},
    {34, {5.3210, 0.2258, 3.6264, 0.06568, 3.4317, 0.10}},
    {35, {11.7307, 1.5262, 4.9899, 0.06335, 3.4670, 0.0}, 7.0722e-3},
    {36, {12.5115, 1.7158, 5.0748, 0.07446, 3.4051, 0.0}},
    {37, {6.4776, 0.5737, 3.7995, 0.07261, 3.4177, 0.14}},
    {38, {5.9867, 0.4585, 3.6778, 0.07165, 3.4435, 0.14}},
    {39, {5.4801, 0.3608, 3.5542, 0.07138, 3.4585, 0.14}},
    {40, {5.1774, 0.2957, 3.4890, 0.07177, 3.4533, 0.14}},
    {41, {5.0141, 0.1785, 3.2201, 0.13883, 3.0930, 0.14}},
    {42, {4.8793, 0.2267, 3.2784, 0.10525, 3.2549, 0.14}},
    {43, {4.7769, 0.0949, 3.1253, 0.16572, 2.9738, 0.14}},
    {44, {4.7694, 0.0599, 3.0834, 0.19342, 2.8707, 0.14}},
    {45, {4.8008, 0.0576, 3.1069, 0.19205, 2.8633, 0.14}},
    {46, {4.9358, 0.0563, 3.0555, 0.24178, 2.7239, 0.14}},
    {47, {5.0630, 0.0657, 3.1074, 0.24585, 2.6899, 0.14}},
    {48, {5.2727, 0.1281, 3.1667, 0.24609, 2.6772, 0.14}},
    {49, {5.5211, 0.2406, 3.2032, 0.23879, 2.7144, 0.14}},
    {50, {5.5340, 0.2879, 3.2959, 0.18689, 2.8576, 0.14}},
    {51, {5.6241, 0.3189, 3.3489, 0.16652, 2.9319, 0.14}},
    {52, {5.7131, 0.3296, 3.4418, 0.13815, 3.0354, 0.14}},
    {53, {5.9488, 0.0549, 3.2596, 0.23766, 2.7276, 0.0}},
    {54, {12.7281, 1.5630, 4.7371, 0.23314, 2.7414, 0.0}},
    {55, {6.9135, 0.5473, 3.5914, 0.18233, 2.8866, 0.14}},
    {56, {6.3153, 0.4190, 3.4547, 0.18268, 2.8906, 0.14}},
    {57, {5.7850, 0.3161, 3.3293, 0.18591, 2.8828, 0.14}},
    {58, {5.7837, 0.2713, 3.3432, 0.18885, 2.8592, 0.14}},
    {59, {5.8096, 0.2333, 3.2773, 0.23265, 2.7331, 0.14}},
    {60, {5.8290, 0.1984, 3.3063, 0.23530, 2.7050, 0.14}},
    {61, {5.8224, 0.1627, 3.3199, 0.24280, 2.6674, 0.14}},
    {62, {5.8597, 0.1520, 3.3460, 0.24698, 2.6403, 0.14}},
    {63, {6.2278, 0.1888, 3.4633, 0.24448, 2.6245, 0.14}},
    {64, {5.8738, 0.1058, 3.3932, 0.25109, 2.5977, 0.14}},
    {65, {5.9045, 0.0947, 3.4224, 0.24453, 2.6056, 0.14}},
    {66, {5.9183, 0.0822, 3.4474, 0.24665, 2.5849, 0.14}},
    {67, {5.9587, 0.0761, 3.4782, 0.24638, 2.5726, 0.14}},
    {68, {5.9521, 0.0648, 3.4922, 0.24823, 2.5573, 0.14}},
    {69, {5.9677, 0.0812, 3.5085, 0.24889, 2.5469, 0.14}},
    {70, {6.3325, 0.1199, 3.6246, 0.25295, 2.5141, 0.14}},
    {71, {5.9785, 0.1560, 3.5218, 0.24033, 2.5643, 0.14}},
    {72, {5.7139, 0.1965, 3.4337, 0.22918, 2.6155, 0.14}},
    {73, {5.5262, 0.2117, 3.4805, 0.17798, 2.7623, 0.14}},
    {74, {5.4059, 0.2167, 3.4960, 0.15509, 2.8447, 0.14}},
    {75, {5.3445, 0.0559, 3.4845, 0.15184, 2.8627, 0.08}},
    {76, {5.3083, 0.0891, 3.5414, 0.12751, 2.9608, 0.10}},
    {77, {5.3418, 0.0819, 3.5480, 0.12690, 2.9658, 0.10}},
    {78, {5.4732, 0.1484, 3.6212, 0.11128, 3.0417, 0.12}},
    {79, {5.5747, 0.2021, 3.6979, 0.09756, 3.1101, 0.14}},
    {80, {5.9605, 0.2756, 3.7275, 0.11014, 3.0519, 0.14}},
    {81, {6.1365, 0.3491, 3.8044, 0.09455, 3.1450, 0.14}},
    {82, {6.2018, 0.3776, 3.8073, 0.09359, 3.1608, 0.14}},
    {83, {6.3505, 0.4152, 3.8248, 0.09410, 3.1671, 0.14}},
    {84, {6.4003, 0.4267, 3.8293, 0.09282, 3.1830, 0.14}},
    {85, {6.4003, 0.4267, 3.8293, 0.09282, 3.1830, 0.14}, 9.32, 84},
    {86, {13.2839, 1.5368, 4.9889, 0.20798, 2.7409, 0.0}},
    {87, {7.0452, 0.5991, 3.9428, 0.08804, 3.2454, 0.14}, 5.0, 88},
    {88, {7.0452, 0.5991, 3.9428, 0.08804, 3.2454, 0.14}},
    {89, {6.3742, 0.4559, 3.7966, 0.08567, 3.2683, 0.14}},
    {90, {6.2473, 0.4202, 3.7681, 0.08655, 3.2610, 0.14}},
    {91, {6.0327, 0.3144, 3.5079, 0.14770, 2.9845, 0.14}},
    {92, {5.8694, 0.2260, 3.3721, 0.19677, 2.8171, 0.14}},
    {93, {5.8149, 0.1869, 3.3690, 0.19741, 2.8082, 0.14}},
    {94, {5.8748, 0.1557, 3.3981, 0.20419, 2.7679, 0.14}, 19.84, 0, 239.05},
    {95, {6.2813, 0.2274, 3.5021, 0.20308, 2.7615, 0.14}},
    {96, {6.3097, 0.2484, 3.5160, 0.20257, 2.7579, 0.14}},
    {97, {6.2912, 0.2378, 3.5186, 0.20192, 2.7560, 0.14}},
};

// Elements that are gases at room temperature (written as igas).
bool is_gas_element(int z) {
    return z == 1 || z == 2 || z == 7 || z == 8 || z == 9 || z == 10 || z == 17 || z == 18 ||
           z == 36 || z == 54 || z == 86;
}

// Components from mass fractions: atoms in proportion to w / A.
std::vector<MaterialPart> by_mass(std::initializer_list<std::pair<int, double>> fractions) {
    std::vector<MaterialPart> parts;
    for (auto [z, w] : fractions)
        parts.push_back({z, 100.0 * w / atomic_weight[z], atomic_weight[z]});
    return parts;
}

std::vector<MaterialPart> by_atoms(std::initializer_list<std::pair<int, double>> atoms) {
    std::vector<MaterialPart> parts;
    for (auto [z, n] : atoms) parts.push_back({z, n, atomic_weight[z]});
    return parts;
}

// Sternheimer, Berger and Seltzer's sets of compounds that more than one
// material takes, each with the density it was computed for.
// Liquid hydrogen: its plasma energy of 7.031 eV (-C = 2 ln(I / plasma
// energy) + 1) is that of 0.060 g/cm3, not of the 0.0708 of the liquid at
// its boiling point.
const DensityEffect liquid_hydrogen_set{3.2632, 0.4759, 1.9215, 0.13483, 5.6249, 0.0};
constexpr double LIQUID_HYDROGEN_SET_DENSITY = 0.060;
const DensityEffect polyethylene_set{3.0016, 0.1370, 2.5177, 0.12108, 3.4292, 0.0};
constexpr double POLYETHYLENE_SET_DENSITY = 0.94;

double electrons_per_u(const Material& m) {
    double z = 0, mass = 0;
    for (const MaterialPart& c : m.parts) z += c.count * c.z, mass += c.count * c.mass;
    return z / mass;
}

// A set computed for another density (and, with set_electrons_per_u > 0,
// another composition), carried to the electron density of m: the same
// rule as for the elements.
DensityEffect carried(const Material& m, const DensityEffect& set, double set_density,
                      double set_electrons_per_u = 0) {
    const double zu = electrons_per_u(m);
    const double set_zu = set_electrons_per_u > 0 ? set_electrons_per_u : zu;
    return set.at_density(m.density * zu / (set_density * set_zu));
}

} // namespace

// The density-effect set of element z in its own state: Sternheimer,
// Berger and Seltzer's (carried to the element's density where theirs
// belongs to another), or the general rule where they give none.
DensityEffect element_set(int z) {
    for (const ElementDensityEffect& e : element_density_effect)
        if (e.z == z) {
            if (e.set_density <= 0) return e.d;
            // electrons per volume relative to those of the set
            const int zs = e.set_z ? e.set_z : z;
            const double set_mass = e.set_mass > 0 ? e.set_mass : atomic_weight[zs];
            const double ratio =
                (element_density[z] * z / atomic_weight[z]) / (e.set_density * zs / set_mass);
            return e.d.at_density(ratio);
        }
    return DensityEffect::general(excitation_energy_ev[z], element_density[z], z / atomic_weight[z],
                                  is_gas_element(z));
}

bool make_material(int code, Material& m) {
    m.code = code;
    if (code >= 1 && code <= 99) {
        m.parts = {{code, 1.0, atomic_weight[code]}};
        m.gas = is_gas_element(code);
        m.density = element_density[code];
        m.tabulated = element_set(code);
        return true;
    }
    // Compounds with a density-effect set of their own in Sternheimer,
    // Berger and Seltzer's tables (Atomic Data and Nuclear Data Tables 30
    // (1984) 261) take it (plastic scintillator, air,
    // polyethylene, liquid hydrogen, water, Pyrex glass, butane, Kapton,
    // Mylar, silicon dioxide), carried to the material's electron density
    // where it was computed for another; so do diamond (graphite's set),
    // polyolefin (polyethylene's, of the same composition CH2) and CmO2
    // (plutonium dioxide's: the actinide dioxide next to it, of the same
    // crystal and nearly the same electrons per u, whose published set
    // describes such an oxide better than its elements' sets carried). The
    // others take their elements' sets, each carried to the compound's
    // electron density (make_medium).
    switch (code) {
    case 201: // polyvinyltoluene
        m.parts = by_atoms({{6, 9}, {1, 10}}), m.i_mean = 64.7, m.density = 1.032;
        m.tabulated = {3.1997, 0.1464, 2.4855, 0.16101, 3.2393, 0.0};
        break;
    case 202:
        m.parts = by_atoms({{7, 1.5617}, {8, 0.4192}, {18, 0.0093}}), m.i_mean = 85.7;
        m.gas = true, m.density = 1.20479e-3;
        m.tabulated = {10.5961, 1.7418, 4.2759, 0.10914, 3.3994, 0.0};
        break;
    case 203:
        m.parts = by_atoms({{6, 1}, {1, 2}}), m.i_mean = 57.4, m.density = 0.94;
        m.tabulated = polyethylene_set;
        break;
    case 204:
        m.parts = by_atoms({{1, 1}}), m.i_mean = 21.8, m.density = 0.0708;
        m.tabulated = carried(m, liquid_hydrogen_set, LIQUID_HYDROGEN_SET_DENSITY);
        break;
    case 205:
        m.parts = {{1, 1.0, 2.0141}}, m.i_mean = 21.8, m.density = 0.169;
        m.tabulated =
            carried(m, liquid_hydrogen_set, LIQUID_HYDROGEN_SET_DENSITY, 1.0 / atomic_weight[1]);
        break;
    case 206:
        m.parts = by_atoms({{1, 2}, {8, 1}}), m.i_mean = 75.0, m.density = 1.0;
        m.tabulated = {3.5017, 0.2400, 2.8004, 0.09116, 3.4773, 0.0};
        break;
    case 207: // graphite's set computed for 2.0 g/cm3
        m.parts = by_atoms({{6, 1}}), m.i_mean = 81.0, m.density = 3.52;
        m.tabulated = carried(m, element_set(6), element_density[6]);
        break;
    case 208: // borosilicate glass
        m.parts =
            by_mass({{5, 0.040}, {8, 0.540}, {11, 0.028}, {13, 0.012}, {14, 0.377}, {19, 0.003}});
        m.i_mean = 134.0, m.density = 2.23;
        m.tabulated = {3.9708, 0.1479, 2.9933, 0.08270, 3.5224, 0.0};
        break;
    case 209: m.parts = by_mass({{13, 0.97}, {12, 0.03}}), m.density = 2.66; break;
    case 210:
        m.parts = by_atoms({{18, 0.7}, {6, 0.3}, {8, 0.6}});
        m.gas = true, m.density = 1.80e-3;
        break;
    case 211:
        m.parts = by_atoms({{6, 1}, {9, 4}});
        m.gas = true, m.density = 3.66e-3;
        break;
    case 212: // butane's set, computed for 2.4934e-3 g/cm3
        m.parts = by_atoms({{6, 4}, {1, 10}}), m.i_mean = 48.3;
        m.gas = true, m.density = 2.49e-3;
        m.tabulated = carried(m, {8.5633, 1.3788, 3.7524, 0.10852, 3.4884, 0.0}, 2.4934e-3);
        break;
    case 213:
        m.parts = by_atoms({{6, 22}, {1, 10}, {7, 2}, {8, 5}}), m.i_mean = 79.6, m.density = 1.42;
        m.tabulated = {3.3497, 0.1509, 2.5631, 0.15972, 3.1921, 0.0};
        break;
    case 214:
        m.parts = by_atoms({{6, 10}, {1, 8}, {8, 4}}), m.i_mean = 78.7, m.density = 1.40;
        m.tabulated = {3.3262, 0.1562, 2.6507, 0.12679, 3.3076, 0.0};
        break;
    case 215: m.parts = by_atoms({{11, 1}, {9, 1}}), m.density = 2.56; break;
    case 216:
        m.parts = by_atoms({{18, 0.9}, {6, 0.1}, {1, 0.4}});
        m.gas = true, m.density = 1.56e-3;
        break;
    case 217:
        m.parts = by_atoms({{6, 1}, {1, 2}}), m.i_mean = 56.0, m.density = 0.90;
        m.tabulated = carried(m, polyethylene_set, POLYETHYLENE_SET_DENSITY);
        break;
    case 218:
        // plutonium dioxide's set of Sternheimer, Berger and Seltzer (Atomic
        // Data and Nuclear Data Tables 30 (1984) 261; I = 746.5 eV), whose
        // plasma energy of 62.143 eV (-C = 2 ln(I / plasma energy) + 1) is
        // that of 11.46 g/cm3 of 239PuO2: 110 electrons in 271.05 u (239Pu
        // from the atomic mass evaluation, O its standard atomic weight)
        m.parts = by_atoms({{96, 1}, {8, 2}}), m.density = 11.9;
        m.tabulated = carried(m, {5.9719, -0.2311, 3.5554, 0.20594, 2.6522, 0.0}, 11.46,
                              110 / (239.05 + 2 * 15.999));
        break;
    case 219: // fused silica: the set of silicon dioxide, computed for 2.32 g/cm3
        m.parts = by_atoms({{14, 1}, {8, 2}}), m.i_mean = 139.2, m.density = 2.20;
        m.tabulated = carried(m, {4.0029, 0.1385, 3.0025, 0.08408, 3.5064, 0.0}, 2.32);
        break;
    case 220: // HAVAR
        m.parts = by_mass({{27, 0.425},
                           {24, 0.20},
                           {26, 0.175},
                           {28, 0.13},
                           {74, 0.028},
                           {42, 0.024},
                           {25, 0.016},
                           {6, 0.002}});
        m.density = 8.3;
        break;
    default: return false;
    }
    return true;
}

// Mean excitation energy written for (and used with) a component.
double component_i(const Material& mat, const MaterialPart& c) {
    return mat.i_mean > 0 ? mat.i_mean : excitation_energy_ev[c.z];
}

// The medium the stopping theory sees. Without a set of its own, each
// element's electrons take the element's set at the medium's electron
// density: it is the plasma energy of all the electrons that screens the
// field of a fast ion, whatever the element's own state (a solid's set
// would overstate the screening in a gas, a gas's understate it in a
// solid).
Medium make_medium(const Material& mat) {
    Medium m;
    double sum_z = 0, log_i = 0;
    const double electrons = mat.density * electrons_per_u(mat);
    for (const MaterialPart& c : mat.parts) {
        const double own = element_density[c.z] * c.z / atomic_weight[c.z];
        m.parts.push_back({c.z, c.count, c.mass, excitation_energy_ev[c.z],
                           element_set(c.z).at_density(electrons / own)});
        sum_z += c.count * c.z;
        log_i += c.count * c.z * std::log(component_i(mat, c));
    }
    m.i_ev = std::exp(log_i / sum_z); // Bragg's rule
    m.density = mat.tabulated;
    return m;
}

} // namespace keltar::stopping
