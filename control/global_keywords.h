// Run-wide keywords of the input file, option lines and user cross sections.
// The table itself is handed to the keyword loop by global_keywords()
// (control/input.h); the two readers below are called from elsewhere.
#pragma once

#include "control/input.h"

namespace keltar {

// An option line: a line whose keyword matches no keyword and begins with
// "opt". Its further words are handled left to right and set the switches of
// keltar::opt and run.b_check. Returns Step::done, or Step::eof / Step::fatal
// when the list-mode kind "s" meets the end of the file (or an overlong line)
// while reading its three lines.
Step read_option_line(Reader& r);

// The three list-mode lines of the kind "s" and of "end_tarux": offsets
// o0..o9 (opt.tarux_parameter[0..9]), scale factors c0..c9 ([10..19]) and the
// file name (opt.tarux_filename). Only the values given change their entry; a
// scale factor of 0 and values that are not finite numbers are refused with a
// message and the entry keeps its value. Returns Step::done after the third
// line, otherwise the reason the reading stopped (eof or fatal).
Step read_tarux_lines(Reader& r);

// Stores a user production cross section (mb) for atomic number z and
// neutron number n in opt.d_cross_section; false when (z, n) lies outside
// 1 <= z <= 149, 1 <= n <= 199 (nothing is written then).
bool store_cross_section(long long z, long long n, double sigma);

} // namespace keltar
