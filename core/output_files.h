// Checks on the files a run will write, made before any of them is emptied:
// whether each can be written, and whether two of them are one file; and
// the files a run makes before it writes them, which it removes again when
// it ends before its first ray.
#pragma once

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace keltar {

// Why path cannot be written as an output, found without changing a byte of
// anything: empty when it can. An existing regular file is opened for
// writing without being emptied; any other existing file (a device, a named
// pipe) is checked for write permission only; a new file (also one that a
// symbolic link leads to) needs a directory that takes it. The reason is
// the system's ("Is a directory", "No such file or directory").
std::string why_not_writable(const std::string& path);

// What names one file, under every name: device and inode of an existing
// file (a symbolic link leads to it); for a file not yet there, the device
// and inode of the directory it would be made in and its name there.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name; // empty for an existing file
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity file_identity(const std::string& path);

// An output made sure of before anything is emptied.
struct PreparedOutput {
    int fd = -1;          // open for writing, nothing emptied; -1 when not held
    bool regular = false; // a plain file: emptied as the last step before the first ray
    bool made = false;    // made now (empty), not a file of an earlier run
};

// Makes sure path can be written as an output, by doing it, without
// emptying a byte: an existing plain file is opened for writing, a file
// that does not exist yet is made (empty; through a symbolic link that
// leads nowhere, the file at its end) and noted with note_made_output, so
// that a full disk or a refused creation shows now. A named pipe or a
// device is opened only when hold (a pipe's open waits for its reader);
// otherwise it is checked for write permission. The descriptor
// (close-on-exec) is kept in *out when hold, and for every plain file: the
// run writes it through that descriptor, so that room set aside in it is
// the file's, and a file it made stays open, its inode not to be given to
// another file while the run may remove it. Returns "" or the system's
// reason.
std::string prepare_output(const std::string& path, bool hold, PreparedOutput* out);

// A new empty file in the directory of path's file (at the end of its
// links), under a short hidden name, with the mode of the file it is to
// replace and noted as made: for a child that may write an output from the
// moment it starts (gzip), while an earlier file of that name must stay
// whole until the outputs are emptied, when the new file is renamed over
// it. Returns its descriptor (close-on-exec) with *staged its name and
// *target the file it replaces, or -1 with errno set.
int stage_beside(const std::string& path, std::string* staged, std::string* target);

// Room set aside in a plain file beyond its end (its size unchanged), so
// that what the run writes there later cannot meet a disk that another
// output has filled meanwhile. Sets aside what [from, from + bytes) lacks.
// Returns 0;
// or, when the disk has no room for it, the system's error number (ENOSPC,
// EDQUOT, EFBIG). A file system, or a file, that cannot set room aside is
// no failure: nothing is set aside there.
int reserve_room(int fd, long long bytes, long long from = 0);
// The room of reserve_room not written gives back: the file cut to its size.
void give_back_room(int fd);
// The most text a printf format can produce for any values of its
// numbers: each conversion at its widest (a %f of the largest double has
// 309 digits before the point), a string at its length. The arguments are
// those of the printf the bound is for.
long long printf_bound(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
long long vprintf_bound(const char* fmt, va_list ap);

// The files this run made and has not written yet: a run that ends before
// its first ray removes them, so that it leaves the directory as it found
// it. At most MADE_OUTPUTS_MAX files. fd is the file made, open: it names
// the file that is to be removed, whatever comes under its name later.
constexpr int MADE_OUTPUTS_MAX = 8;
void note_made_output(const std::string& path, int fd);
// Removes every file noted that is still the one made. Async-signal-safe:
// the stop-signal handler of the set-up calls it, also while it runs.
void remove_made_outputs();
// The run has begun writing its outputs: what it made is its own.
void keep_made_outputs();

// What a run that ends before its first ray undoes besides its files (the
// children started for the outputs, so that none writes into an earlier
// output): undo runs first.
void on_abandoned_setup(void (*undo)());
// The end of a run before its first ray: undo, then its files removed.
// Nothing once the outputs are kept.
void abandon_setup();

// Files of earlier runs that a run removes, taken out of the way
// together: each is renamed to a hidden name beside it first (which fails
// where its removal would: a directory not writable, the sticky bit, an
// immutable file, a read-only file system), and removed only when every
// step of the emptying has succeeded; otherwise each gets its name back,
// and a refused run leaves every file as it was.
struct SetAside {
    std::vector<std::pair<std::string, std::string>> moved; // name, hidden name
};
// "" when path is set aside, or the system's reason why it cannot be.
std::string set_aside(const std::string& path, SetAside& aside);
void restore_set_aside(SetAside& aside);
void drop_set_aside(SetAside& aside);

// The stop signals (SIGINT, SIGTERM, SIGHUP) held back for the lifetime of the
// object, for a step that must not be cut in two (a file made and unlinked,
// the outputs emptied together). No call that may wait stands inside.
class StopSignalsHeld {
  public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  private:
    sigset_t old_;
};

} // namespace keltar
