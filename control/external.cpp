#include "control/external.h"
#include "core/element_codes.h"
#include "core/read_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <sys/stat.h>

namespace keltar {

namespace {
// Copies at most size - 1 characters of text and terminates the copy.
void copy_cut(char* dst, size_t size, const char* text) {
    const size_t n = strnlen(text, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// Whether a library that failed to load is absent, rather than present but
// unusable (not a library, of another machine, missing a dependency). A
// path is looked at directly; a bare name is searched by the loader, whose
// reason then names the library itself as the file it could not find.
bool library_missing(const char* library, const std::string& reason) {
    if (std::strchr(library, '/')) {
        struct stat st;
        return ::stat(library, &st) != 0;
    }
    const std::string own = std::string(library) + ": ";
    return reason.rfind(own, 0) == 0 && reason.find(std::strerror(ENOENT)) != std::string::npos;
}
} // namespace

void external_reader_start() {
    for (s_ext_function& f : external.p_ext_function) f = s_ext_function{};
    external.ext_function_num = 0;
    // Kept from the program's history: user libraries that use the maths
    // library usually name it themselves, so a failure here is no error.
    dlopen("libm.so", RTLD_LAZY);
    dlerror();
}

int load_external(const char* library, const char* name) {
    // An empty name would make the loader return the program itself.
    if (!library || !*library || !name || !*name) {
        puts("error: the keyword call needs a library and a function name");
        keltar_abort(-71);
    }
    if (external.ext_function_num >= MAX_EXTERNAL) {
        printf("error: at most %d external functions can be called, call %s %s is ignored\n",
               MAX_EXTERNAL, library, name);
        return -1;
    }

    // Lazy binding: a reference of the library that none of the functions
    // the run calls needs is never resolved, so such a library runs.
    dlerror();
    void* handle = dlopen(library, RTLD_LAZY);
    if (!handle) {
        const char* err = dlerror();
        const std::string reason = err ? err : "";
        if (library_missing(library, reason))
            printf("error: the external library %s was not found\n", library);
        else
            printf("error: the external library %s cannot be loaded\n", library);
        printf("%s\n", reason.c_str());
        keltar_abort(-71);
    }
    dlerror();
    void* sym = dlsym(handle, name);
    const char* err = dlerror();
    if (!sym) {
        printf("error: the subroutine %s was not found in the library %s\n", name, library);
        printf("%s\n", err ? err : "the symbol has no address");
        keltar_abort(-71);
    }

    // The file the loader found (the name may have gone through its search
    // path): no output of the run may replace it under the loaded code.
    link_map* loaded = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &loaded) == 0 && loaded && loaded->l_name &&
        *loaded->l_name)
        note_read_file(loaded->l_name, "external-function library");

    const int index = external.ext_function_num++;
    s_ext_function& f = external.p_ext_function[index];
    f = s_ext_function{};
    f.handle = handle;
    f.symbol = reinterpret_cast<ext_symbol>(sym);
    copy_cut(f.library, sizeof f.library, library);
    copy_cut(f.name, sizeof f.name, name);
    for (double& p : f.opt_par) p = EXT_NOT_GIVEN;
    f.opt_lst[0] = '\0';
    return index;
}

void set_external_numbers(int index, char** fields, int n_fields) {
    if (index < 0 || index >= external.ext_function_num || !fields) return;
    s_ext_function& f = external.p_ext_function[index];
    const int n = n_fields < EXT_OPTIONS ? n_fields : EXT_OPTIONS;
    for (int i = 0; i < n; ++i) f.opt_par[i] = fields[i] ? std::atof(fields[i]) : 0.0;
}

void set_external_text(int index, const char* line) {
    if (index < 0 || index >= external.ext_function_num) return;
    s_ext_function& f = external.p_ext_function[index];
    copy_cut(f.opt_lst, sizeof f.opt_lst, line ? line : "");
}

CallRead read_call(char** arg, int n_fields, int i_element, Slots* d_data, int* i_data, FILE* in,
                   LineReader read_line, LineSplitter split) {
    const char* library = n_fields >= 2 ? arg[1] : nullptr;
    const char* name = n_fields >= 3 ? arg[2] : nullptr;
    const int index = load_external(library, name);

    char line[LINE_LEN];
    char* fields[MAX_FIELDS];
    if (index < 0 || i_element < 1 || i_element >= ELEMENT_ROWS) {
        // Refused: its option lines are passed over so that they are not
        // taken for keywords, and the element list goes on after it.
        for (int k = 0; k < 2; ++k)
            if (!read_line(line, LINE_LEN, in)) return CallRead::eof;
        return CallRead::refused;
    }

    i_data[i_element] = EL_CALL;
    d_data[i_element][1] = index;
    if (!read_line(line, LINE_LEN, in)) return CallRead::eof;
    set_external_numbers(index, fields, split(line, fields));
    if (!read_line(line, LINE_LEN, in)) return CallRead::eof;
    set_external_text(index, line);
    return CallRead::element;
}

bool external_loaded(int i_element, const Slots* d_data) {
    const double slot = d_data[i_element][1];
    // Compared as a double first: a non-number or huge slot is never
    // converted to an integer.
    if (slot >= 0.0 && slot < external.ext_function_num &&
        external.p_ext_function[static_cast<int>(slot)].symbol)
        return true;
    printf("error: the external function of element %d is not loaded\n", i_element);
    return false;
}

int run_external(int i_element, const Slots* d_data, double* d_teilchen) {
    if (!external_loaded(i_element, d_data)) return 2;
    const double slot = d_data[i_element][1];
    s_ext_function& f = external.p_ext_function[static_cast<int>(slot)];
    double* in = external.d_teilchen_in;
    double* out = external.d_teilchen_out;
    for (int k = 0; k < 14; ++k) in[k] = d_teilchen[k + 1];
    if (f.symbol(in, out, f.opt_par, f.opt_lst) < 0) return 1;
    for (int k = 0; k < 14; ++k) d_teilchen[k + 1] = out[k];
    return 0;
}

} // namespace keltar
