// Projectile and material names of the spline files. Kept apart from the
// registry so that tools writing spline files can use them alone.
#include "matter/registry.h"

namespace keltar {

namespace {

const char* const projectile_names[N_PROJECTILES] = {
    "H1",      "He4",     "Li7",     "Be9",   "B10",     "C12",   "N14",     "O16",   "F19",
    "Ne20",    "Na23",    "Mg24",    "Al27",  "Si28",    "P31",   "S32",     "Cl36",  "Ar40",
    "K39",     "Ca40",    "Sc45",    "Ti48",  "V51",     "Cr52",  "Mn55",    "Fe56",  "Co60",
    "Ni58",    "Cu63",    "Zn65",    "Ga70",  "Ge74",    "As75",  "Se80",    "Br80",  "Kr84",
    "Rb85",    "Sr88",    "Y90",     "Zr91",  "Nb93",    "Mo96",  "Tc99",    "Ru101", "Rh103",
    "Pd106",   "Ag107",   "Cd114",   "In115", "Sn119",   "Sb121", "Te130",   "I127",  "Xe132",
    "Cs133",   "Ba138",   "La139",   "Ce140", "Pr141",   "Nd144", "Pm147",   "Sm152", "Eu153",
    "Gd158",   "Tb159",   "Dy162",   "Ho165", "Er167",   "Tm169", "Yb173",   "Lu175", "Hf178",
    "Ta181",   "W184",    "Re186",   "Os190", "Ir192",   "Pt195", "Au197",   "Hg200", "Tl204",
    "Pb207",   "Bi209",   "Po210",   "At210", "Rn222",   "Fr223", "Ra226",   "Ac227", "Th232",
    "Pa231",   "U238",    "Np237",   "Pu241", "Am243",   "Cm246", "Bk247",   "Cf250", "Es253",
    "Fm251",   "Md252",   "No255",   "Lr255", "Rf259",   "Db259", "Sg263",   "Bh265", "Hs268",
    "Mt274",   "Ds279",   "Rg280",   "Cn283", "113X284", "Fl287", "115X289", "Lv292", "117X293",
    "118X294", "119X295", "120X297",
};

const char* const element_names[99] = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es",
};

const char* const compound_names[20] = {
    "plastic", "air",     "PE",         "liq.Hydrogen", "liq.Deuterium", "water",    "diamond",
    "glass",   "AlMg3",   "Ar_CO2_30",  "CF4",          "Isobutan",      "Kapton_H", "Mylar",
    "NaF",     "P10_gas", "Polyolefin", "CmO2",         "Suprasil2",     "HAVAR",
};

} // namespace

const char* enlos_projectile_name(int z_p) {
    return z_p >= 1 && z_p <= N_PROJECTILES ? projectile_names[z_p - 1] : nullptr;
}

const char* enlos_material_name(int z_t) {
    if (z_t >= 1 && z_t <= 99) return element_names[z_t - 1];
    if (z_t >= 201 && z_t <= 220) return compound_names[z_t - 201];
    return nullptr;
}

} // namespace keltar
