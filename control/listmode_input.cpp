// List-mode input set-up and the read element.
#include "control/listmode_input.h"

#include "core/options.h"

#include "control/input.h"
#include "core/whole_file.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace keltar {

namespace {

constexpr int PLAIN = 5;
constexpr int GZIPPED = 6;
// A record carries the save point, the fragment and entries 1 to 12 of the
// particle vector; a line with fewer fields is no record, since every field
// a record supplies is taken from the line itself.
constexpr int RECORD_FIELDS = 14;
// The pair line grows with the fragment list (about 14 characters a pair)
// and may pass the line limit; it is read whole up to this length.
constexpr size_t PAIR_LINE_MAX = 1 << 20;

// Opens the input; false with *why set when it cannot be opened or is a
// directory or an empty file (list-mode files have no size limit).
bool open_input(std::string* why) {
    ListInputState& li = listinput;
    FileRead status;
    const int fd = open_whole_file(read_settings.read_filename, &status, why,
                                   std::numeric_limits<std::size_t>::max());
    if (fd < 0) return false;
    if (read_settings.read_file_format == GZIPPED) {
        if (!gunzip_open_fd(fd, li.gz)) {
            *why = std::string("cannot be read: gunzip cannot be started: ") + std::strerror(errno);
            return false;
        }
        li.fp = li.gz.fp;
        return true;
    }
    li.fp = ::fdopen(fd, "r");
    if (!li.fp) {
        *why = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
    }
    return li.fp != nullptr;
}

// At the end of the stream: empty when all of the file was read, else what
// kept it from being read whole (a read error, gunzip refusing a damaged or
// cut compressed file), which the end of the data would otherwise hide. The
// stream is closed; *gunzip_status is gunzip's exit status (-1 when it
// ended abnormally, 0 for a plain file).
std::string close_at_end(int* gunzip_status) {
    ListInputState& li = listinput;
    std::string why;
    *gunzip_status = 0;
    if (li.gz.fp) {
        const int status = child_close(li.gz);
        li.gz = ChildPipe{};
        li.fp = nullptr;
        *gunzip_status = status;
        if (status != 0)
            why = status > 0 ? "is not a valid gzip file (gunzip -c exit status " +
                                   std::to_string(status) + ")"
                             : std::string("cannot be read: gunzip -c ended abnormally");
    } else if (li.fp) {
        if (std::ferror(li.fp)) why = std::string("cannot be read: ") + std::strerror(errno);
        std::fclose(li.fp);
        li.fp = nullptr;
    }
    return why;
}

// The file can give no more rays while they are tracked: the run ends with
// the rays before this one, every output written for them.
int run_ends(const std::string& why) {
    tracking_failed(-28, "the listmode input file " + read_settings.read_filename + " " + why);
    return LISTMODE_RUN_ENDS;
}

// What a cut compressed file shows at its end: gunzip's exit status, the
// same for a stream cut short as for a damaged one.
std::string gunzip_cut(int status) {
    return "is cut: gunzip -c reports the compressed stream cut or damaged (exit status " +
           std::to_string(status) + ")";
}

// The end of the stream met while rays are read: 0 when the file was read
// whole, else the run ends.
int end_while_tracking() {
    int status = 0;
    const std::string why = close_at_end(&status);
    if (status > 0) return run_ends(gunzip_cut(status));
    return why.empty() ? 0 : run_ends(why);
}

// The line just read ended the stream without a line end: whatever of a
// record it holds is a record cut short, not one to track.
int cut_last_line() {
    int status = 0;
    if (listinput.gz.fp) close_at_end(&status);
    if (status > 0) return run_ends(gunzip_cut(status));
    if (status < 0) return run_ends("cannot be read: gunzip -c ended abnormally");
    return run_ends("is cut: its last line has no line end");
}

void discard_rest_of_line(FILE* fp) {
    int c;
    while ((c = getc(fp)) != EOF && c != '\n') {
    }
}

// Next line that is not a comment into listinput.line (and its copy). A line
// longer than the buffer keeps its first part; the rest is passed over, so
// that it is never taken for a line of its own.
bool next_line() {
    ListInputState& li = listinput;
    if (!li.fp || !get_line(li.line, LINE_LEN, li.fp)) return false;
    if (lex.line_cut) discard_rest_of_line(li.fp);
    std::memcpy(li.copy, li.line, sizeof li.copy);
    return true;
}

// The pair line read whole: its first part through get_line, the rest of an
// overlong line appended (control characters as blanks).
bool read_pair_line(std::string& pair) {
    ListInputState& li = listinput;
    if (!li.fp || !get_line(li.line, LINE_LEN, li.fp)) return false;
    std::memcpy(li.copy, li.line, sizeof li.copy);
    pair = li.line;
    if (lex.line_cut) {
        int c;
        while ((c = getc(li.fp)) != EOF && c != '\n') {
            if (pair.size() < PAIR_LINE_MAX)
                pair.push_back((c >= 1 && c <= 31) ? ' ' : static_cast<char>(c));
        }
    }
    return true;
}

// Fields of the pair line, separated by blanks, tabs or commas; no limit on
// their number, since the pair wanted may stand far along the line.
std::vector<std::string> split_pairs(const std::string& s) {
    std::vector<std::string> f;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
        if (i >= s.size()) break;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',') ++j;
        f.emplace_back(s, i, j - i);
        i = j;
    }
    return f;
}

bool matches(int n) {
    const ListInputState& li = listinput;
    if (n < 2) return false;
    if (field_int(li.arg[0]) != read_settings.read_file_isave) return false;
    return read_settings.read_file_fragment < 0 ||
           field_int(li.arg[1]) == read_settings.read_file_fragment;
}

void illegal_line(long l_run) {
    printf("Read: illegal data format at line %d in %s\n", static_cast<int>(l_run),
           read_settings.read_filename.c_str());
    printf("line: %s\n", listinput.copy);
}

void no_data() {
    printf("no data are in the listmode input file for isave=%d, fragment=%d\n",
           read_settings.read_file_isave, read_settings.read_file_fragment);
}

} // namespace

int listmode_input_setup(double* d_ab, int* i_zb, double* d_ebeam) {
    ListInputState& li = listinput;
    const bool gz = read_settings.read_file_format == GZIPPED;
    if (read_settings.read_file_format != PLAIN && !gz) return 0;
    li.copy[0] = '\0';
    std::string why;
    if (!open_input(&why)) {
        puts(gz ? "\n******* cannot open gzipped ascii listmode output file *******"
                : "\n******* cannot open ascii listmode output file *******");
        printf("filename=");
        printf("%s\n", read_settings.read_filename.c_str());
        printf("listmode input file %s %s\n", read_settings.read_filename.c_str(), why.c_str());
        return -11;
    }

    std::string pair;
    if (read_pair_line(pair)) {
        const std::vector<std::string> f = split_pairs(pair);
        const long long k =
            read_settings.read_file_fragment < 0 ? 0 : read_settings.read_file_fragment;
        if (static_cast<long long>(f.size()) >= 2 * k + 2) {
            *d_ab = field_double(f[static_cast<size_t>(2 * k)].c_str());
            *i_zb = field_int(f[static_cast<size_t>(2 * k + 1)].c_str());
        }
    }

    *d_ebeam = -1000.0;
    while (next_line()) {
        const int n = getparam(li.line, li.arg);
        if (n < RECORD_FIELDS) {
            illegal_line(1);
            return -11;
        }
        if (matches(n)) {
            *d_ebeam = field_double(li.arg[6]);
            break;
        }
    }
    // a non-number energy is no usable record either
    if (!(*d_ebeam >= 0)) {
        // no data because the file could not be read is said as such
        int status = 0;
        if (const std::string why = close_at_end(&status); !why.empty()) {
            printf("listmode input file %s %s\n", read_settings.read_filename.c_str(), why.c_str());
            return -11;
        }
        if (gz) {
            printf("line: %s\n", li.copy);
            printf("%lf\n", *d_ebeam);
        }
        no_data();
        return -11;
    }
    return 0;
}

int listmode_read(double* d_teilchen, long l_run) {
    ListInputState& li = listinput;
    bool reopened = false;
    for (;;) {
        if (!next_line()) {
            if (const int rc = end_while_tracking(); rc != 0) return rc;
            // A whole pass since the reopening without a matching record
            // would go round forever.
            if (reopened) {
                no_data();
                return -28;
            }
            puts("ASCII listmode input file is closed and reopened.");
            std::string why;
            if (!open_input(&why)) {
                printf("listmode input file %s %s\n", read_settings.read_filename.c_str(),
                       why.c_str());
                return -28;
            }
            reopened = true;
            if (!next_line() || !next_line()) {
                printf("cannot read listmode input file %s\n", read_settings.read_filename.c_str());
                return -28;
            }
        }
        // the writer ends every line, so a line the file ends inside was cut
        if (std::feof(li.fp)) return cut_last_line();
        const int n = getparam(li.line, li.arg);
        if (n < RECORD_FIELDS) {
            illegal_line(l_run);
            li.fragment_ends_why = "illegal data format at line " +
                                   std::to_string(static_cast<int>(l_run)) + " in " +
                                   read_settings.read_filename;
            return LISTMODE_FRAGMENT_ENDS;
        }
        if (!matches(n)) continue;
        for (int i = 1; i <= 12; ++i) d_teilchen[i] = field_double(li.arg[i + 1]);
        return 0;
    }
}

void listmode_input_close() {
    ListInputState& li = listinput;
    if (li.gz.fp) {
        child_close(li.gz);
        li.gz = ChildPipe{};
    } else if (li.fp) {
        std::fclose(li.fp);
    }
    li.fp = nullptr;
}

} // namespace keltar
