// Matrix-file reader: ZEPH, TRANSPORT, BENDAX and QAMTO layouts into the
// internal rows, variables, monomial index scheme and units (cm, mrad, %).
#include "core/lex.h"
#include "core/read_files.h"
#include "core/whole_file.h"
#include "optics/matrix.h"
#include "optics/optics.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace keltar {

namespace {

enum class Layout { zeph, transport, bendax, qamto };
enum class Result { ok, read_error, refused };

// Reads one whole line, however long, and removes its line end. A line
// kept to its first characters would cut a number that crosses the cut and
// read what is left of it as the value, and the rest of the line would pass
// for the next; read whole, the next read starts on the next line and the
// fixed-column and line-counted reads stay in step.
bool read_line(FILE* fp, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Reads the rest of the current line.
void skip_rest_of_line(FILE* fp) {
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') {
    }
}

void lower_case(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The number starting at character col (1-based) of the line. A line too
// short to reach that character has no number there.
bool number_at(const std::string& line, int col, double* v) {
    if (line.size() < static_cast<size_t>(col)) return false;
    const char* start = line.c_str() + col - 1;
    char* end = nullptr;
    double d = std::strtod(start, &end);
    if (end == start) return false;
    *v = d;
    return true;
}

// Where the number at character col (1-based) of the line begins when that
// is before col, as the 0-based position of its first character, and how
// long it is; npos when it begins at col or there is none. Read from col it
// would be its tail ("2345.0" from character 39 read at 41 as 45.0, "-2.5"
// as 2.5). A word that ends just before col ("=", "LENGTH") is no part of it.
size_t begins_before(const std::string& line, int col, size_t* length) {
    const auto at = static_cast<size_t>(col) - 1;
    size_t start = std::string::npos;
    if (at >= line.size() || std::isspace(static_cast<unsigned char>(line[at]))) return start;
    for (size_t from = at; from > 0 && !std::isspace(static_cast<unsigned char>(line[from - 1]));) {
        --from;
        char* end = nullptr;
        (void)std::strtod(line.c_str() + from, &end);
        if (end > line.c_str() + at) {
            start = from;
            *length = static_cast<size_t>(end - (line.c_str() + from));
        }
    }
    return start;
}

// The section length starting at character col of the line (as number_at),
// or, when a number begins before that character, false with why: read from
// col it would be another length.
bool length_at(const std::string& line, int col, double* v, std::string* why) {
    size_t length = 0;
    const size_t start = begins_before(line, col, &length);
    if (start == std::string::npos) return number_at(line, col, v);
    char text[200];
    std::snprintf(text, sizeof text,
                  "\"%.*s\" in characters %zu to %zu begins before character %d, where the "
                  "section length is read from",
                  static_cast<int>(std::min<size_t>(length, 40)), line.c_str() + start, start + 1,
                  start + length, col);
    *why = text;
    return false;
}

bool read_double(FILE* fp, double* v) {
    return std::fscanf(fp, "%lf", v) == 1;
}

// A decimal integer, scanned as "%d" scans one (blanks first, a sign, then
// the digits up to the first other character, which stays unread) but
// converted with a range check: a number outside the int range is a read
// error with a message, where "%d" would leave the result undefined.
bool read_int(FILE* fp, int* v) {
    int c;
    do {
        c = std::fgetc(fp);
    } while (c != EOF && std::isspace(c));
    std::string text;
    if (c == '+' || c == '-') {
        text.push_back(static_cast<char>(c));
        c = std::fgetc(fp);
    }
    // leading zeros are kept out of the text, which holds at most 20 digits
    size_t digits = 0, significant = 0;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(fp)) {
        ++digits;
        if (significant == 0 && c == '0') continue;
        if (++significant <= 20) text.push_back(static_cast<char>(c));
    }
    if (c != EOF) std::ungetc(c, fp);
    if (digits == 0) return false;
    errno = 0;
    const long long x = std::strtoll(text.c_str(), nullptr, 10);
    if (significant > 20 || errno == ERANGE || x < INT_MIN || x > INT_MAX) {
        std::printf("  the integer %s%s is out of range\n", text.c_str(),
                    significant > 20 ? "..." : "");
        return false;
    }
    *v = static_cast<int>(x);
    return true;
}

// One TRANSPORT triple: an unused integer, a code and a value.
bool read_triple(FILE* fp, int* code, double* v) {
    int unused = 0;
    return read_int(fp, &unused) && read_int(fp, code) && read_double(fp, v);
}

Result read_zeph(FILE* fp, s_matrix* m, double** d_gmatrix, int size) {
    if (run.b_check) std::printf("   sirema: zeph_format        \n");
    // the rows are read from the first line on
    std::rewind(fp);
    char block_name[255];
    if (std::fscanf(fp, "%254s", block_name) != 1) return Result::read_error;
    // a longer block name is cut: the rest of the word is passed over
    if (std::fscanf(fp, "%*[^ \t\n\r\v\f]")) {
    }
    double length = 0, unused = 0;
    int unused_int = 0;
    if (!read_double(fp, &length) || !read_double(fp, &unused) || !read_int(fp, &unused_int))
        return Result::read_error;
    for (int r = 1; r <= 3; ++r)
        for (int j = 1; j <= size; ++j)
            if (!read_double(fp, &d_gmatrix[r][j])) return Result::read_error;
    sigisi(d_gmatrix, m->d_simatrix, length);
    m->d_length = length * 100;
    m->icode = 1;
    siconv(m->d_simatrix, size);
    return Result::ok;
}

Result read_transport(FILE* fp, s_matrix* m, std::string& line, std::string* why) {
    if (run.b_check) std::printf("   sirema: transport_format\n");
    double** s = m->d_simatrix;
    for (int i = 1; i <= 6; ++i) {
        const int row = ar(i);
        for (int j = 1; j <= 6; ++j) {
            double v = 0;
            if (!read_double(fp, &v)) return Result::read_error;
            s[row][ar(j)] = v;
        }
        skip_rest_of_line(fp);
    }
    if (!read_line(fp, line)) return Result::read_error;
    if (line.find("LENGTH") == std::string::npos) {
        // second order: TRANSPORT rows 1 to 5, line i of a row holding i triples
        for (int mt = 1; mt <= 5; ++mt) {
            const int row = ar(mt);
            for (int i = 1; i <= 6; ++i) {
                for (int t = 1; t <= i; ++t) {
                    int code = 0;
                    double v = 0;
                    if (!read_triple(fp, &code, &v)) return Result::read_error;
                    s[row][ar(code)] = v;
                }
                skip_rest_of_line(fp);
            }
        }
        if (!read_line(fp, line)) return Result::read_error;
        if (line.find("length") == std::string::npos) {
            // third order: rows 1 to 4, 56 triples each
            for (int o = 1; o <= 4; ++o) {
                for (int k = 1; k <= 6; ++k)
                    for (int mm = 1; mm <= k; ++mm)
                        for (int t = 1; t <= mm; ++t) {
                            int code = 0;
                            double v = 0;
                            if (!read_triple(fp, &code, &v)) return Result::read_error;
                            s[o][ar(code)] = v;
                        }
                if (o < 4) skip_rest_of_line(fp);
            }
            // the length stands on the line after the one holding the last triple
            skip_rest_of_line(fp);
            if (!read_line(fp, line)) return Result::read_error;
        }
    }
    double length = 0;
    if (!length_at(line, 21, &length, why) && !why->empty()) return Result::refused;
    m->d_length = length * 100;
    m->icode = 2;
    return Result::ok;
}

// Reads lines, lower-cased, until one contains the text; the current line is
// tested first as it stands.
bool find_line(FILE* fp, std::string& line, const char* text) {
    while (line.find(text) == std::string::npos) {
        if (!read_line(fp, line)) return false;
        lower_case(line);
    }
    return true;
}

Result read_bendax(FILE* fp, s_matrix* m, std::string& line, int size, std::string* why) {
    if (run.b_check) std::printf("   sirema: bdax_format\n");
    if (!find_line(fp, line, "element length =")) return Result::read_error;
    double length = 0;
    if (!length_at(line, 18, &length, why))
        return why->empty() ? Result::read_error : Result::refused;
    m->d_length = length * 100;
    if (!find_line(fp, line, "x             a             y             b             l"))
        return Result::read_error;
    for (int i = 0; i < 3; ++i)
        if (!read_line(fp, line)) return Result::read_error;
    static constexpr int rows[5] = {1, 2, 3, 4, 6};
    double** s = m->d_simatrix;
    for (int i = 1; i <= size; ++i) {
        if (!read_line(fp, line)) return Result::read_error;
        const int k = bdaxar(i);
        char* arg[MAX_FIELDS];
        // the coefficients start at the 11th character; a shorter line has none
        const int n = line.size() > 10 ? getparam(&line[10], arg) : 0;
        for (int j = 0; j < 5; ++j) s[rows[j]][k] = j < n ? field_double(arg[j]) : 0.0;
    }
    m->icode = 3;
    siconv(m->d_simatrix, size);
    return Result::ok;
}

Result read_qamto(FILE* fp, s_matrix* m, std::string& line, int size, std::string* why) {
    if (run.b_check) std::printf("   sirema: QAMTO_format\n");
    double length = 0;
    if (!length_at(line, 41, &length, why))
        return why->empty() ? Result::read_error : Result::refused;
    m->d_length = length / 10; // mm
    m->icode = 4;
    if (!read_line(fp, line)) return Result::read_error;
    double** s = m->d_simatrix;
    // rows x, x', y, y', l, delta; columns the same
    for (int r = 1; r <= 6; ++r) {
        if (!read_line(fp, line)) return Result::read_error;
        char* arg[MAX_FIELDS];
        const int n = getparam(line.data(), arg);
        const int row = bdaxar(r);
        for (int j = 1; j <= 6; ++j) {
            double v = j <= n ? field_double(arg[j - 1]) : 0.0;
            if (r % 2 == 1 && j % 2 == 0) v /= 1000;
            if (r % 2 == 0 && j % 2 == 1) v *= 1000;
            s[row][bdaxar(j)] = v;
        }
    }
    siconv(m->d_simatrix, size);
    return Result::ok;
}

// The cause behind "error while allocating": the system's reason, and for a
// relative name the directory it was looked for from.
void say_cannot_open(const std::string& path, int open_errno) {
    std::printf("  cannot open the matrix file %s: %s", path.c_str(), std::strerror(open_errno));
    char cwd[4096];
    if (path.empty() || path[0] != '/') {
        if (::getcwd(cwd, sizeof cwd))
            std::printf(" (looked for from the working directory %s)", cwd);
        else
            std::printf(" (looked for from the working directory)");
    }
    std::printf("\n");
}

// The whole text of the open matrix file fd (closed here), at most
// WHOLE_FILE_LIMIT bytes: no file, however large or endless (a device, a
// stream that never ends), holds the set-up. False with *why ("is a
// directory", "is empty", "is larger than 64 MB", "cannot be read: ...").
bool read_matrix_text(int fd, std::string& text, std::string* why) {
    FILE* fp = whole_file_fits(fd, why) ? ::fdopen(fd, "r") : nullptr;
    if (!fp) {
        if (why->empty()) *why = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    const bool ok = read_whole_stream(fp, text, why);
    std::fclose(fp);
    if (ok && text.empty()) *why = "is empty";
    return ok && !text.empty();
}

struct Scratch {
    double* row[4] = {};
    ~Scratch() {
        for (double* r : row) std::free(r);
    }
};

} // namespace

int sirema(s_matrix** p_matrix, const std::string& c_mem, double* d_l, const std::string& c_mafile,
           int i_order) {
    if (run.b_check) {
        std::printf("sirema--------\n");
        std::printf("   sirema: sirema wirt abgearbeitet\n");
        std::printf("   sirema: matrix wird gelesen und gespeichert  c_mem    = %s\n",
                    c_mem.c_str());
    }
    *d_l = 0.0;
    const int size = matrix_size(i_order);
    if (size == 0) {
        std::printf("illeagal matrix order %d for %s\n", i_order, c_mem.c_str());
        return -6;
    }

    Scratch scratch;
    for (int i = 0; i < 4; ++i) {
        scratch.row[i] = static_cast<double*>(std::calloc(size + 1, sizeof(double)));
        if (!scratch.row[i]) {
            std::printf("error*kvnfre #1*allocation error d_gmatrix[%d]\n", i);
            return -1;
        }
    }
    // every row at full length, so elements of a higher order than this one
    // that share the slot read zeros rather than past the row
    int failed = 0;
    s_matrix* m = simatrix_alloc(i_order, &failed);
    if (!m) {
        std::printf("error*kvnfre #2*allocation error p_matrix");
        return failed == 1 ? -2 : -3;
    }
    *p_matrix = m;

    std::string path = c_mafile + c_mem;
    std::printf("  File:%s\n", path.c_str());
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int open_errno = errno;
        const std::string tried = path;
        path += ".";
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::printf(" error while allocating %s\n", path.c_str());
            say_cannot_open(tried, open_errno);
            return -4;
        }
    }
    note_read_file(path, "matrix file");
    std::string text, why;
    if (!read_matrix_text(fd, text, &why)) {
        std::printf(" error on reading gma file: %s\n", path.c_str());
        std::printf("  the matrix file %s %s\n", path.c_str(), why.c_str());
        return -5;
    }
    // The layouts are read from the text in hand as from the file.
    FILE* fp = ::fmemopen(text.data(), text.size(), "r");
    if (!fp) {
        std::printf(" error on reading gma file: %s\n", path.c_str());
        std::printf("  the matrix file %s cannot be read: %s\n", path.c_str(),
                    std::strerror(errno));
        return -5;
    }
    // Closed on every way out, also when an invalid TRANSPORT code ends the
    // program from inside the reader (in fuzz builds that unwinds through here).
    struct Closer {
        FILE*& fp;
        ~Closer() {
            if (fp) std::fclose(fp);
        }
    } closer{fp};

    std::string line;
    if (!read_line(fp, line)) {
        std::printf(" error on reading gma file: %s\n", path.c_str());
        return -5;
    }
    std::string first = line.substr(0, 100);
    lower_case(first);

    Layout layout = Layout::zeph;
    if (first.find("transform") != std::string::npos) layout = Layout::transport;
    if (first.find("bdax") != std::string::npos) layout = Layout::bendax;
    if (line.find("ABBILDUNGSMATRIX") != std::string::npos) layout = Layout::qamto;

    Result result = Result::ok;
    std::string refusal;
    switch (layout) {
    case Layout::zeph: result = read_zeph(fp, m, scratch.row, size); break;
    case Layout::transport: result = read_transport(fp, m, line, &refusal); break;
    case Layout::bendax: result = read_bendax(fp, m, line, size, &refusal); break;
    case Layout::qamto: result = read_qamto(fp, m, line, size, &refusal); break;
    }
    if (result == Result::refused) {
        // the line just read is the one refused: the lines the reader has
        // gone past, the last one too when it ended the text without a line
        // end
        const long read = std::ftell(fp);
        const size_t upto = read < 0 ? 0 : std::min(text.size(), static_cast<size_t>(read));
        const long ends = std::count(text.begin(), text.begin() + upto, '\n');
        const long number = upto > 0 && text[upto - 1] == '\n' ? ends : ends + 1;
        std::printf(" error on reading gma file: %s\n", path.c_str());
        std::printf("  the matrix file %s line %ld: %s\n", path.c_str(), number, refusal.c_str());
        return -5;
    }
    std::fclose(fp);
    fp = nullptr;
    simatrix_compile(m);
    *d_l = m->d_length;

    if (result == Result::read_error) {
        std::printf("  If there was an error reading the files,\n");
        std::printf("  it must be close to the following line. \n");
        std::printf("%s\n", first.c_str());
        // A ZEPH matrix is converted only once all three rows are in: a
        // partial one would be all zeros and silently zero every ray.
        if (layout == Layout::zeph) run.b_error = true;
        return 1;
    }
    if (layout != Layout::transport && run.b_error) return 2;
    return 0;
}

} // namespace keltar
