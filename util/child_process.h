// Child processes joined to the program by a pipe, started from an argument
// vector (never through a shell, so no file name is ever parsed as a command).
//
// Two directions:
//  - reader: the child's standard input is a descriptor the parent opened
//    (a file), its standard output is a pipe the parent reads from;
//  - writer: the parent writes into a pipe that is the child's standard
//    input, the child's standard output is a descriptor the parent opened.
// gunzip_open and gzip_open wrap the two for compressed files.
//
// Children start with SIGINT, SIGTERM and SIGHUP blocked: a signal to the
// program's process group, job or session leaves them running until the
// program, which stops in good order, closes their pipe. They get the
// program's environment without GZIP: gzip and gunzip take options from
// that variable as from their command line (an old set-up's GZIP=-k makes
// gzip 1.12 refuse to start), and they must do only what the program asks.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace keltar {

struct Relay;

struct ChildPipe {
    FILE* fp = nullptr;     // the parent's end of the pipe
    pid_t pid = -1;         // the child, -1 when none runs
    Relay* relay = nullptr; // a relayed writer's copying (owned by fp)
};

// Starts argv[0] (searched along PATH; argv ends with nullptr) with its
// standard input taken from in_fd and its standard output into a pipe read
// through child.fp. in_fd stays open in the parent. Returns false with errno
// set when the pipe or the child cannot be made.
bool child_spawn_reader(const char* const argv[], int in_fd, ChildPipe& child);

// Starts argv[0] with its standard output going to out_fd and its standard
// input from a pipe written through child.fp. out_fd stays open in the
// parent. A writer whose child has died gets EPIPE from its writes rather
// than a SIGPIPE ending the program.
bool child_spawn_writer(const char* const argv[], int out_fd, ChildPipe& child);

// As child_spawn_writer, but the child's standard output is a pipe to the
// program, which copies it into out_fd (a duplicate; out_fd stays open)
// once child_relay_open has been called: during the writes through
// child.fp and at its close. Before then nothing of the child's reaches
// out_fd, not even what it writes when the program is ended outright and
// its input ends (it meets a pipe without a reader and is ended by SIGPIPE).
// A write into out_fd that fails makes the writes through child.fp fail
// with its errno.
bool child_spawn_relayed_writer(const char* const argv[], int out_fd, ChildPipe& child);
// From now on the child's output reaches out_fd. Nothing for a child that
// is not relayed.
void child_relay_open(ChildPipe& child);

// Whether the child has ended already, seen without waiting for it
// (child_close still gives its status), or closed its end of the pipe.
// *status is its exit status, -1 when it was ended by a signal (*sig) and
// -2 when it only closed the pipe.
bool child_has_ended(const ChildPipe& child, int* status, int* sig);

// Waits until a child that no longer reads its input (a write into it met
// EPIPE) has ended, without collecting it (child_close still gives its
// status): *status and *sig as child_has_ended gives them. False when there
// is no child to wait for.
bool child_await_end(const ChildPipe& child, int* status, int* sig);

// Closes the parent's end and waits for the child. Returns the child's exit
// status (0 success), or -1 when it ended by a signal or could not be waited
// for. Safe to call on a ChildPipe that holds no child.
int child_close(ChildPipe& child);

// Runs argv with the bytes of in_fds, one descriptor after another, as its
// standard input, and appends its standard output to out. Returns the
// child's exit status (0 success); -1 when it could not be run, ended by a
// signal, or an input could not be read; -2 when the output passed max_out
// bytes (the child is then ended). The descriptors stay open.
int child_filter(const char* const argv[], const std::vector<int>& in_fds, std::string& out,
                 size_t max_out);

// Ends every child started here and not yet waited for, at once (SIGKILL:
// their stop signals are blocked). Async-signal-safe: for a program that
// ends from its signal handler, before any of them has written an output.
void end_children_now();

// Runs argv with the parent's standard streams and waits for it. Returns
// its exit status, or -1 when it could not be started (errno set) or ended
// by a signal.
int child_run(const char* const argv[]);

// "gunzip -c" reading the file at path (opened here). False with errno set
// when the file cannot be opened or the child cannot be started.
bool gunzip_open(const std::string& path, ChildPipe& child);

// "gunzip -c" reading the open descriptor fd, which is taken over (closed
// here in every case). False with errno set when the child cannot be started.
bool gunzip_open_fd(int fd, ChildPipe& child);

// "gzip -c" writing the file at path (created or truncated here, mode 0666
// less the umask). False with errno set on failure.
bool gzip_open(const std::string& path, ChildPipe& child);

} // namespace keltar
