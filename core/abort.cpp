#include "core/keltar.h"
#include "core/output_files.h"

#include <cstdio>
#include <cstdlib>

namespace keltar {

[[noreturn]] void keltar_abort(int ret) {
    // Every failed run ends here, deep in a routine or from the entry point,
    // and says so in the same words.
    if (ret < 0) std::printf("error  %d\n", -ret);
    // a run that fails before its first ray leaves no file it made
    abandon_setup();
#ifdef KELTAR_FUZZ
    std::fflush(stdout);
    throw AbortUnwind{ret};
#else
    // std::exit runs the stdio flush, so buffered per-ray messages survive.
    std::exit(ret);
#endif
}

} // namespace keltar
