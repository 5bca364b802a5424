// A user library for the tests of external functions: each function has the
// calling form the "call" element expects.
extern "C" {

// Hands the ray on unchanged.
int identity(double* in, double* out, double*, char*) {
    for (int k = 0; k < 14; ++k) out[k] = in[k];
    return 0;
}

// Loses every ray.
int reject(double*, double*, double*, char*) {
    return -1;
}

// Moves x by the first option number.
int shift_x(double* in, double* out, double* opt_par, char*) {
    for (int k = 0; k < 14; ++k) out[k] = in[k];
    out[0] += opt_par[0];
    return 0;
}

// Accepts the ray without writing its output: the caller's output buffer
// keeps whatever the previous call left there.
int no_output(double*, double*, double*, char*) {
    return 0;
}

// Counts its calls in the second option number, which the caller keeps.
int count_calls(double* in, double* out, double* opt_par, char*) {
    for (int k = 0; k < 14; ++k) out[k] = in[k];
    opt_par[1] += 1.0;
    return 0;
}

} // extern "C"
