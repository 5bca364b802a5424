// Runs the real keltar binary in a fresh temporary directory and collects
// what a user would see: standard output, exit status and the files written.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Result {
    int status = -1;     // exit status as the shell sees it (0..255), -1 if killed
    int term_signal = 0; // the signal that ended the program, 0 when it exited
    std::string out;     // standard output (and error)
    std::filesystem::path dir;
    std::map<std::string, std::string> files; // every file in dir after the run
    std::string terminal;                     // what standard error showed, when it was a terminal
    std::map<std::string, std::string> piped; // what the program wrote into each pipe met
    // pipes the program read that still had a reader (a child of the
    // program's left behind) after the program had ended
    std::vector<std::string> readers_left;
    bool immutable_set = false; // every file of Run::immutable was made immutable
    // Run::small_fs_kb: the system let the test mount the small file
    // system; else why not
    bool small_fs = false;
    std::string small_fs_why;
    // what the program's descriptors led to at Step::note_open_files
    std::vector<std::string> open_files;

    std::string file(const std::string& name) const {
        auto it = files.find(name);
        return it == files.end() ? std::string() : it->second;
    }
    bool has(const std::string& name) const { return files.count(name) != 0; }
};

struct Run {
    std::map<std::string, std::string> files;    // written into the directory first
    std::map<std::string, std::string> scripts;  // the same, executable (a fake tool on PATH)
    std::map<std::string, std::string> symlinks; // name -> target, made after the files
    std::vector<std::string> dirs;               // empty directories, made after the files
    // name -> size: files of holes only (nothing written), left out of
    // Result::files
    std::map<std::string, long long> sparse;
    std::vector<std::string> args; // command-line arguments
    std::string stdin_text;
    std::map<std::string, std::string> env; // extra/overriding environment
    bool default_data = true;       // KELTAR_DATA etc. point at a data dir with a mass table
    long long address_space_mb = 0; // limit of the program's address space; 0 none
    long long file_size_kb = 0;     // limit of the size of a file it writes (ulimit -f); 0 none
    bool stderr_terminal = false;   // standard error a pseudo-terminal (Result::terminal)
    // The program as a terminal session starts it: the leader of a session
    // of its own whose controlling terminal is a pseudo-terminal, which is
    // its standard output and error (Result::terminal); Step::hang_up closes
    // it as a terminal window closes or an ssh connection drops.
    bool terminal_session = false;
    // Standard streams (0, 1, 2) the program starts with closed, as some
    // schedulers start a job.
    std::vector<int> closed_streams;
    // Standard output a pipe whose reader has gone (`keltar run | head`
    // after head has ended): every write to it fails.
    bool stdout_unread = false;
    // Files made immutable (chattr +i) before the run, where the system
    // lets the test (Result::immutable_set); made mutable again afterwards.
    std::vector<std::string> immutable;
    // A directory "small" on a file system of this size of its own (a
    // tmpfs; Result::small_fs tells whether the system let the test mount
    // it), holding the files of Run::files under "small/"; 0 none. With
    // small_fs_free_kb >= 0 a file fills it up to that much free room after
    // those files are written.
    long long small_fs_kb = 0;
    long long small_fs_free_kb = -1;

    // Named pipes made in the directory. One the program opens waits there
    // until the test opens the other end (Step::meet_at): a meeting point that
    // holds the program still without a clock.
    struct Fifo {
        std::string name;
        bool program_writes = false; // else the program reads it
    };
    std::vector<Fifo> fifos;
    // The readers of the pipes the program writes begin to read only once
    // the program has ended and the runner has done all else it does: what
    // a loaded machine may do to a reader thread, done on purpose. Only for
    // what fits a pipe's buffer (64 KiB), or the program waits for it.
    bool late_drains = false;

    // What the test does while the program runs, in order. Every wait is
    // bounded (STEP_BOUND_S): past its bound the program's process group is
    // killed and the test fails naming what it waited for.
    struct Step {
        enum Kind {
            meet,
            signal,
            release,
            pause,
            shows,
            put,
            hang_up,
            made,
            remake,
            open_files
        } kind = pause;
        std::string fifo{}; // meet, release
        int sig = 0;        // signal
        bool group = true;  // signal: to the program's process group (as Ctrl-C), else to it alone
        std::string text{}; // release: what the program reads first; shows: the text awaited
        int ms = 0;         // pause

        // Waits until the program opens the pipe: the test opens the other
        // end. A pipe the program writes is read from then on into
        // Result::piped; one it reads stays open, holding the program in
        // its read, until released (or the program has ended).
        static Step meet_at(std::string fifo) { return {meet, std::move(fifo)}; }
        // Sends sig, and waits until it has reached the program, so that two
        // of one kind are two deliveries.
        static Step send(int sig, bool group = true) { return {signal, {}, sig, group}; }
        // Writes text into a pipe the program reads and closes it.
        static Step release_of(std::string fifo, std::string text = "") {
            return {release, std::move(fifo), 0, true, std::move(text)};
        }
        // Lets at least ms milliseconds pass: a gap, never a judge.
        static Step pause_for(int ms) { return {pause, {}, 0, true, {}, ms}; }
        // Waits until the terminal (stderr_terminal) has shown text.
        static Step shown(std::string text) { return {shows, {}, 0, true, std::move(text)}; }
        // Puts a file of that text under the name, by a rename onto it, as
        // another program replaces a file.
        static Step put_file(std::string name, std::string text) {
            return {put, std::move(name), 0, true, std::move(text)};
        }
        // Closes the terminal of a terminal_session (the kernel sends SIGHUP
        // to the session) and waits until the signal has reached the program.
        static Step hang_up_terminal() { return {hang_up}; }
        // Waits until the file of that name is there.
        static Step made_file(std::string name) { return {made, std::move(name)}; }
        // Removes the file and makes a new one of that text under its name,
        // as `rm name; echo text > name` does.
        static Step remake_file(std::string name, std::string text) {
            return {remake, std::move(name), 0, true, std::move(text)};
        }
        // Notes in Result::open_files what the program's descriptors lead to.
        static Step note_open_files() { return {open_files}; }
    };
    std::vector<Step> steps;
};

// Shell status of a negative program code: -71 shows as 185.
constexpr int status_of(int code) {
    return (256 + code) & 0xff;
}

// How long any one wait of the runner lasts at most: far beyond what the
// slowest machine needs, so that only a program that hangs meets it.
constexpr int STEP_BOUND_S = 120;

Result run_keltar(const Run& r);

// Preloads the shared library at path into the program (LD_PRELOAD), in a
// sanitizer build too, whose runtime then comes second.
void preload(Run& r, const std::string& path);

// The whole file (empty when it cannot be read).
std::string slurp(const std::filesystem::path& p);
// A file of examples/.
std::string example(const std::string& name);
// A results file without the banner's date and the timing lines.
std::string without_times(const std::string& text);

// Decompresses gzip bytes through gunzip, handing the text on a chunk at a
// time (a file may be large). Returns gunzip's exit status: 0 for a whole
// stream, -1 when it could not run.
int gunzip_chunks(const std::string& bytes, const std::function<void(const char*, size_t)>& each);

// A small AME-format mass table that every run needs in KELTAR_DATA.
std::string mass_table_fixture();

} // namespace e2e
