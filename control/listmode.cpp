// List-mode output writers and the save/END hooks.
#include "control/listmode.h"

#include "core/options.h"
#include "output/hbook.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace keltar {

namespace {

constexpr int LISTMODE_TARUX = 1;
constexpr int LISTMODE_CWN = 2;
constexpr int LISTMODE_RWN = 4;
constexpr int LISTMODE_ASCII = 5;
constexpr int LISTMODE_GZIP = 6;

// Words per save point in an event of the analysis-system file.
constexpr int TARUX_WORDS_PER_POINT = 14;

void title_box(const char* title) {
    puts("\n\n***********************************");
    puts(title);
    puts("***********************************");
}

// --- analysis-system records ------------------------------------------------------------

void put_bytes(unsigned char* rec, int at, std::initializer_list<int> bytes) {
    for (int b : bytes) rec[at++] = static_cast<unsigned char>(b);
}

void fill(unsigned char* rec, int from, int to, unsigned char v) {
    std::memset(rec + from, v, static_cast<size_t>(to - from + 1));
}

void put_ebcdic(unsigned char* rec, int at, const char* text, int n) {
    asc2ibm_string(text, reinterpret_cast<char*>(rec + at), n);
}

void put_word(int w, unsigned value) {
    listmode.tarux_buffer[2 * w] = static_cast<unsigned char>((value >> 8) & 0xff);
    listmode.tarux_buffer[2 * w + 1] = static_cast<unsigned char>(value & 0xff);
}

void put_record_number(int num) {
    const unsigned u = static_cast<unsigned>(num);
    put_bytes(listmode.tarux_buffer, 40,
              {int(u >> 24) & 0xff, int(u >> 16) & 0xff, int(u >> 8) & 0xff, int(u) & 0xff});
}

// A word value: truncated toward zero, limited to the 16-bit range (below
// -32768 becomes -32767), negatives in two's complement. A non-number,
// which the driver never lets reach a save point, packs as 0.
unsigned word_value(double x) {
    if (std::isnan(x)) return 0;
    const double t = std::trunc(x);
    int j;
    if (t > 32767.0)
        j = 32767;
    else if (t < -32768.0)
        j = -32767;
    else
        j = static_cast<int>(t);
    return static_cast<unsigned>(j < 0 ? j + 65536 : j);
}

// (v - o) * 10000 / c. A scale factor of 0 would divide by zero; the input
// reader refuses it, and should one get here it packs as the default 1.
unsigned packed(double v, int k) {
    const double o = opt.tarux_parameter[k];
    const double c = opt.tarux_parameter[10 + k] != 0.0 ? opt.tarux_parameter[10 + k] : 1.0;
    return word_value((v - o) * 10000.0 / c);
}

void dump_record(const unsigned char* rec) {
    for (int i = 0; i < 200; ++i) printf("%02x ", rec[i]);
}

constexpr const char* GZIP_OPEN_FAILED =
    "\n******* cannot open gzipped ascii listmode output file *******";

// How gzip ended, for a message: only a gzip that exited with a failure has
// said why itself; one that a signal ended has said nothing.
void describe_gzip_end(int status, int sig, char* how, size_t size) {
    if (status > 0)
        snprintf(how, size, "exit status %d; its own message above", status);
    else if (status == 0)
        snprintf(how, size, "exit status 0");
    else if (status == -1)
        snprintf(how, size, "killed by signal %d: %s", sig, strsignal(sig));
    else
        snprintf(how, size, "no longer reading");
}

// A write of the list-mode file that failed (a full disk; for the
// compressed file, a gzip that has ended, usually for the same reason) ends
// the tracking soon: the rays after it would be lost from the file.
void note_write_failure() {
    const int err = errno;
    if (opt.b_listmode == LISTMODE_GZIP && err == EPIPE) {
        int status, sig;
        child_await_end(listmode.gz, &status, &sig);
        char how[96];
        describe_gzip_end(status, sig, how, sizeof how);
        char why[160];
        snprintf(why, sizeof why, "gzip, which compresses it, has ended (%s)", how);
        output_write_failed(-11, "listmode file", listmode.filename, why);
        return;
    }
    output_write_failed(-11, "listmode file", listmode.filename, std::strerror(err));
}

void write_record() {
    dump_record(listmode.tarux_buffer);
    if (listmode.orva && std::fwrite(listmode.tarux_buffer, 1, TARUX_RECORD_BYTES, listmode.orva) !=
                             TARUX_RECORD_BYTES)
        note_write_failure();
}

void build_file_header(unsigned char* rec, const std::string& c_header) {
    put_ebcdic(rec, 0, "FILEHEADFILEHEADFILEHEADFILEHEAD", 32);
    put_bytes(rec, 32, {0x00, 0x78});
    fill(rec, 34, 37, 0x00);
    put_bytes(rec, 38, {0x01, 0x01});
    fill(rec, 40, 46, 0x00);
    rec[47] = 0x01;
    fill(rec, 48, 53, 0x40);
    fill(rec, 54, 55, 0x00);
    put_ebcdic(rec, 56, "29MAR95 ", 8);
    fill(rec, 64, 65, 0x00);
    put_bytes(rec, 66, {0xfc, 0x33});
    put_ebcdic(rec, 68, "        KELTAR  ", 16);
    rec[84] = 0x00;
    rec[85] = 0x4e;
    put_ebcdic(rec, 86, c_header.c_str(), 80);
    fill(rec, 166, TARUX_RECORD_BYTES - 1, 0x40);
    // The parameters as text with its NUL, cut to the record: twenty very
    // large values would not fit into the 3896 bytes that are left.
    char* text = reinterpret_cast<char*>(rec + 200);
    const size_t room = TARUX_RECORD_BYTES - 200;
    size_t used = 0;
    for (int i = 0; i < 20 && used + 1 < room; ++i) {
        const int n =
            snprintf(text + used, room - used, i == 0 ? "%lf" : " %lf", opt.tarux_parameter[i]);
        if (n < 0) break;
        used += static_cast<size_t>(n); // past room: cut, NUL at the last byte
    }
}

void start_data_record() {
    unsigned char* rec = listmode.tarux_buffer;
    put_ebcdic(rec, 0, "WRITTEN BY TRUMVEL V.01/65", 32);
    put_bytes(rec, 32, {0x0f, 0xa2, 0x00, 0x03, 0x00, 0x00, 0x01, 0x01});
    listmode.tarux_buffer_num = 1;
    put_record_number(1);
    listmode.tarux_buffer_pos = TARUX_FIRST_WORD;
}

// The stream of the list-mode file: on fd when the driver has opened it
// already (taken over), else opened here by name.
FILE* open_stream(int fd, const char* mode) {
    if (fd < 0) return std::fopen(listmode.filename.c_str(), mode);
    FILE* fp = fdopen(fd, mode);
    if (!fp) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return fp;
}

int open_tarux(const std::string& filename_orva, const std::string& c_header, int fd) {
    title_box("***    tarux listmode output   ****");
    // the name the driver's refusal of outputs that are inputs has checked
    listmode.filename = listmode_file_name("", filename_orva);
    listmode.orva = open_stream(fd, "wb");
    if (!listmode.orva) {
        listmode_open_failed(listmode.filename, std::strerror(errno));
        return -11;
    }
    printf("\n**** listmode file:%s ****\n\n", listmode.filename.c_str());
    // More save elements than the float copies hold: the event keeps the
    // first 15 save points.
    if (opt.ntuple_num > LISTMODE_SAVE_POINTS)
        printf("\n**** save keywords can be used %d times ******\n", LISTMODE_SAVE_POINTS);
    build_file_header(listmode.tarux_buffer, c_header);
    write_record();
    start_data_record();
    return 0;
}

// --- ASCII files ---------------------------------------------------------------------------

int open_ascii(const std::string& filename_asc, bool gzipped, int i_fraglist, double d_ab, int i_zb,
               double d_af0, int i_zf0, const double* d_a_all, const int* i_z_all, int fd) {
    // the name the driver's refusal of outputs that are inputs has checked
    listmode.filename = listmode_file_name(filename_asc, "");
    if (gzipped) {
        title_box("** Gzipped ASCII listmode output***");
        // gzip runs already when the driver started it with the outputs
        if (fd >= 0) ::close(fd);
        if (!listmode.gz.fp && !gzip_open(listmode.filename, listmode.gz)) {
            listmode_gzip_failed(listmode.filename, std::strerror(errno));
            return -11;
        }
        listmode.asc = listmode.gz.fp;
    } else {
        title_box("***  ASCII listmode output     ****");
        listmode.asc = open_stream(fd, "w");
        if (!listmode.asc) {
            listmode_open_failed(listmode.filename, std::strerror(errno));
            return -11;
        }
    }
    FILE* fp = listmode.asc;
    if (gzipped)
        fprintf(fp, "********** KELTAR ascii listmode output file *********\n");
    else
        fprintf(fp, "********** KELTAR ascii listmode output file ********* %d\n", i_fraglist);
    fprintf(fp, "*(mass,charge): primary, fragment1, 2....\n");
    fprintf(fp, "%lf %d", d_ab, i_zb);
    fprintf(fp, " %lf %d", d_af0, i_zf0);
    const int last = i_fraglist < MAX_FRAGMENTS ? i_fraglist : MAX_FRAGMENTS;
    for (int i = 2; i <= last; ++i) {
        if (gzipped)
            fprintf(fp, " %d %d", static_cast<int>(d_a_all[i] + 0.2), i_z_all[i]);
        else
            fprintf(fp, " %lf %d", d_a_all[i], i_z_all[i]);
    }
    if (gzipped)
        fprintf(fp, "\n*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], "
                    "energy[AMeV], time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], "
                    "tof[us], deltaE[MeV],weight, Brho[Tm]\n");
    else
        fprintf(fp, "\n*save point, fragment, teilchen(1-14): x[cm], x'[mrad], y[cm], y'[mrad], "
                    "energy[AMeV], time[us], mass[amu], z, electrons, nf/nsf, range[mg/cm2], "
                    "tof[us], deltaE[MeV], weight, Brho[Tm]\n");
    return 0;
}

bool exit_hook_registered = false;

} // namespace

// --- EBCDIC ------------------------------------------------------------------------------

char asc2ibm(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 'a' + 'A');
    int code = 0x40;
    if (u >= '0' && u <= '9')
        code = 0xf0 + (u - '0');
    else if (u >= 'A' && u <= 'I')
        code = 0xc1 + (u - 'A');
    else if (u >= 'J' && u <= 'R')
        code = 0xd1 + (u - 'J');
    else if (u >= 'S' && u <= 'Z')
        code = 0xe2 + (u - 'S');
    else if (u == '+')
        code = 0x4e;
    else if (u == '.')
        code = 0x4b;
    else if (u == '/')
        code = 0x61;
    return static_cast<char>(code);
}

void asc2ibm_string(const char* in, char* out, int n) {
    int i = 0;
    for (; i < n && in && in[i] != '\0'; ++i) out[i] = asc2ibm(in[i]);
    for (; i < n; ++i) out[i] = static_cast<char>(0x40);
}

// --- ASCII lines ----------------------------------------------------------------------------

namespace {

// value through std::to_chars (with the optional format and precision),
// right-aligned in width as printf pads a field
template <class T, class... Format>
char* put_field(char* out, int width, T value, Format... format) {
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, value, format...).ptr;
    for (long pad = width - (end - text); pad > 0; --pad) *out++ = ' ';
    std::memcpy(out, text, static_cast<size_t>(end - text));
    return out + (end - text);
}

} // namespace

size_t format_ascii_line(char* out, int i_save_flag, int i_fragment,
                         const double (&values)[ASCII_LINE_VALUES]) {
    // std::to_chars with a precision rounds as printf does, and writes
    // "inf", "nan" and the signs as glibc's printf, at a fraction of the cost
    char* p = put_field(out, 3, i_save_flag);
    *p++ = ' ';
    p = put_field(p, 3, i_fragment);
    for (double v : values) {
        *p++ = ' ';
        p = put_field(p, 13, v, std::chars_format::scientific, 6);
    }
    *p++ = '\n';
    return static_cast<size_t>(p - out);
}

// --- set-up and per-ray hooks ----------------------------------------------------------------

std::string listmode_file_name(const std::string& filename_asc, const std::string& filename_orva) {
    switch (opt.b_listmode) {
    case LISTMODE_TARUX:
        return opt.tarux_filename.empty() ? filename_orva : "ORVA." + opt.tarux_filename;
    case LISTMODE_ASCII: return filename_asc;
    case LISTMODE_GZIP: return filename_asc + ".gz";
    default: return "";
    }
}

void listmode_open_failed(const std::string& name, const std::string& why) {
    switch (opt.b_listmode) {
    case LISTMODE_TARUX: puts("\n******* cannot open ORVA file *******"); break;
    case LISTMODE_ASCII: puts("\n******* cannot open ascii listmode output file *******"); break;
    case LISTMODE_GZIP: puts(GZIP_OPEN_FAILED); break;
    default: break;
    }
    printf("cannot create the listmode file %s: %s\n", name.c_str(), why.c_str());
}

void listmode_gzip_failed(const std::string& name, const std::string& why) {
    puts(GZIP_OPEN_FAILED);
    printf("cannot start gzip to write the listmode file %s: %s\n", name.c_str(), why.c_str());
}

bool listmode_compressed() {
    return opt.b_listmode == LISTMODE_GZIP;
}

int listmode_start_compressor(const std::string& name, int fd, bool relayed) {
    if (opt.b_listmode != LISTMODE_GZIP) return 0;
    static const char* const gzip[] = {"gzip", "-c", nullptr};
    if (relayed ? child_spawn_relayed_writer(gzip, fd, listmode.gz)
                : child_spawn_writer(gzip, fd, listmode.gz))
        return 0;
    listmode_gzip_failed(name, std::strerror(errno));
    return -11;
}

int listmode_check_compressor(const std::string& name) {
    int status, sig;
    if (!listmode.gz.fp || !child_has_ended(listmode.gz, &status, &sig)) return 0;
    char how[96];
    describe_gzip_end(status, sig, how, sizeof how);
    puts(GZIP_OPEN_FAILED);
    printf("gzip, started to write the listmode file %s, has ended before the first ray (%s)\n",
           name.c_str(), how);
    return -11;
}

void listmode_open_compressor() {
    child_relay_open(listmode.gz);
}

int listmode_setup(const std::string& filename_asc, const std::string& filename_orva,
                   const std::string& c_header, int i_fraglist, double d_ab, int i_zb, double d_af0,
                   int i_zf0, const double* d_a_all, const int* i_z_all, int fd) {
    if (!exit_hook_registered) {
        std::atexit([] { listmode_close(); });
        exit_hook_registered = true;
    }
    switch (opt.b_listmode) {
    case LISTMODE_TARUX: return open_tarux(filename_orva, c_header, fd);
    case LISTMODE_CWN:
        title_box("***   NTUPLE listmode output   ****");
        if (opt.ntuple_num > 14) {
            printf("\n**** save keywords can be used %d times ******\n", LISTMODE_SAVE_POINTS);
            opt.ntuple_num = LISTMODE_SAVE_POINTS;
        }
        // without an open histogram file this only reports that nothing is booked
        open_root_tree();
        return 0;
    case LISTMODE_RWN: title_box("*** NTUPLE(old) listmode output****"); return 0;
    case LISTMODE_ASCII:
    case LISTMODE_GZIP:
        return open_ascii(filename_asc, opt.b_listmode == LISTMODE_GZIP, i_fraglist, d_ab, i_zb,
                          d_af0, i_zf0, d_a_all, i_z_all, fd);
    default:
        if (fd >= 0) ::close(fd);
        return 0;
    }
}

void listmode_ray_start() {
    for (float& v : listmode.f_teilchen) v = static_cast<float>(NOT_SET);
    cwn_clear();
}

void listmode_save(int s, int i_save_flag, int i_fragment, const double* d_teilchen, double d_v_gs1,
                   long l_beam) {
    const double* t = d_teilchen;
    const double w = t[P_W] * d_v_gs1 / static_cast<double>(l_beam);
    const double brho = rigidity(t[P_M], t[P_E], t[P_Z] - t[P_ELEC]);
    float* f = listmode.f_teilchen;
    switch (opt.b_listmode) {
    case LISTMODE_TARUX:
        // save points past the room of the copies are not kept
        if (s >= 1 && s <= LISTMODE_SAVE_POINTS) {
            float* v = f + LISTMODE_VALUES * (s - 1);
            for (int i = 0; i <= 13; ++i) v[i] = static_cast<float>(t[i + 1]);
            v[10] = 0.0f;
            v[11] = 0.0f;
            v[13] = static_cast<float>(brho);
            v[14] = static_cast<float>(w);
        }
        break;
    case LISTMODE_CWN: cwn_add_save_point(t, brho, w); break;
    case LISTMODE_RWN:
        for (int i = 0; i <= 13; ++i) f[i] = static_cast<float>(t[i + 1]);
        f[13] = static_cast<float>(brho);
        f[14] = static_cast<float>(w);
        write_root_ntuple(s, f);
        break;
    case LISTMODE_ASCII:
    case LISTMODE_GZIP:
        if (listmode.asc) {
            const double values[ASCII_LINE_VALUES] = {t[1],  t[2],  t[3],  t[4], t[5],
                                                      t[6],  t[7],  t[8],  t[9], t[10],
                                                      t[11], t[12], t[13], w,    brho};
            char line[ASCII_LINE_BYTES];
            const size_t n = format_ascii_line(line, i_save_flag, i_fragment, values);
            if (std::fwrite(line, 1, n, listmode.asc) != n) note_write_failure();
        }
        break;
    default: break;
    }
    sisave(d_teilchen);
}

bool save_points_exceeded(int i_store) {
    if (i_store <= MAX_SAVE_POINTS) return false;
    printf("     sisave: innerne daten felder ueberschritten i_store = %5d\n", i_store);
    return true;
}

void sisave(const double* d_teilchen) {
    if (run.b_check) printf("     sisave: sisave wird abgearbeitet");
    ++listmode.i_store;
    if (save_points_exceeded(listmode.i_store)) {
        run.b_error = true;
        return;
    }
    listmode.d_stra = d_teilchen[P_RANGE];
}

void siend() {
    if (run.b_check) puts("  siend: siend wird abgearbeitet ");
    listmode.i_store = 0;
}

void listmode_end_ray(int i_save_flag) {
    siend();
    if (i_save_flag < 1) return;
    if (opt.b_listmode == LISTMODE_TARUX)
        tarux_add_event(i_save_flag);
    else if (opt.b_listmode == LISTMODE_CWN)
        write_root_tree();
}

void tarux_add_event(int n) {
    if (n > LISTMODE_SAVE_POINTS) n = LISTMODE_SAVE_POINTS;
    if (n < 0) n = 0;
    ListModeState& lm = listmode;
    const bool range = lm.d_stra != 0.0;
    const int L = TARUX_WORDS_PER_POINT * n + (range ? 1 : 0);
    if (lm.tarux_buffer_pos + L + 1 > TARUX_LAST_WORD) {
        put_word(lm.tarux_buffer_pos, 0);
        write_record();
        ++lm.tarux_buffer_num;
        put_record_number(lm.tarux_buffer_num);
        lm.tarux_buffer_pos = TARUX_FIRST_WORD;
    }
    const int pos = lm.tarux_buffer_pos;
    put_word(pos, word_value(L));
    for (int i = 0; i < n; ++i) {
        const float* v = lm.f_teilchen + LISTMODE_VALUES * i;
        const int base = pos + 1 + TARUX_WORDS_PER_POINT * i;
        for (int k = 0; k <= 5; ++k) put_word(base + k, packed(v[k], k));
        for (int k = 6; k <= 8; ++k)
            put_word(base + k, word_value(static_cast<double>(v[k]) + 0.4999999));
        put_word(base + 9, 0);
        put_word(base + 10, 0);
        // range, time of flight (both 0 in the copies) and energy deposit
        for (int k = 11; k <= 13; ++k) put_word(base + k, packed(v[k - 1], k - 4));
    }
    if (range) put_word(pos + 1 + TARUX_WORDS_PER_POINT * n, packed(lm.d_stra, 6));
    lm.tarux_data_size = L;
    lm.tarux_buffer_pos += L + 1;
}

void listmode_end_fragment() {
    listmode.i_store = 0;
    listmode.d_stra = 0.0;
}

void listmode_end_run() {
    if (opt.b_listmode == LISTMODE_TARUX) {
        if (listmode.orva && listmode.tarux_buffer_pos != TARUX_FIRST_WORD) {
            put_word(listmode.tarux_buffer_pos, 0);
            write_record();
        }
    } else if (opt.b_listmode == LISTMODE_CWN) {
        close_root_tree();
    }
    // Every record reaches the file (or gzip) before the other outputs are
    // written: whatever ends the program later, the file ends on a whole
    // record. A failure stays in the stream's error flag for the close.
    if (listmode.orva) std::fflush(listmode.orva);
    if (listmode.asc) std::fflush(listmode.asc);
}

void siexit(int /*b_tarux*/) {
    if (run.b_check) puts("siexit------------");
}

int listmode_close() {
    ListModeState& lm = listmode;
    // Every byte of the file must have reached it: the writes (the stream's
    // error flag), the flush, the close and, for the compressed file, gzip
    // itself, which reports a full disk through its exit status.
    bool ok = true;
    if (lm.orva) {
        ok = close_written(lm.orva);
        lm.orva = nullptr;
    }
    if (lm.gz.fp) {
        if (!flushed(lm.gz.fp)) ok = false;
        if (child_close(lm.gz) != 0) ok = false;
        lm.gz = ChildPipe{};
    } else if (lm.asc) {
        if (!close_written(lm.asc)) ok = false;
    }
    lm.asc = nullptr;
    if (ok && run.failed_output != -11) return 0;
    // a failure seen while tracking has been reported then
    if (run.failed_output != -11)
        printf("cannot write the listmode file %s\n", lm.filename.c_str());
    return -11;
}

} // namespace keltar
