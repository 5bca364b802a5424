// Input-file name completion and the stem that names every output file.
#pragma once

#include <string>

namespace keltar {

// Appends ".in" when the last path component has no dot after its first
// character; a part in square brackets is skipped while looking.
std::string complete_name(const std::string& name);

// The name up to its last dot outside brackets, looked for in the last
// path component only (a dot in a directory name never cuts the stem).
std::string stem_of(const std::string& name);

} // namespace keltar
