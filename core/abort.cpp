#include "core/keltar.h"

#include <cstdio>
#include <cstdlib>

namespace keltar {

[[noreturn]] void keltar_abort(int ret) {
    // Every failed run ends here, deep in a routine or from the entry point,
    // and says so in the same words.
    if (ret < 0) std::printf("error  %d\n", -ret);
#ifdef KELTAR_FUZZ
    std::fflush(stdout);
    throw AbortUnwind{ret};
#else
    // std::exit runs the stdio flush, so buffered per-ray messages survive.
    std::exit(ret);
#endif
}

} // namespace keltar
