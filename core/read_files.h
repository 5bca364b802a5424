// The files a run reads, as their readers opened them: the input file,
// the mass table, matrix, cross-section and spline files, external-function
// libraries, list-mode inputs. The driver refuses a run one of whose outputs
// is one of them (compared by device and inode, so that no other name of a
// file gets past) before it empties or creates any output.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace keltar {

struct ReadFile {
    std::string path; // as the reader opened it
    const char* what; // what the file is to the run, e.g. "matrix file"
    dev_t dev;
    ino_t ino;
};

// Notes a file the run has read or will read. A path that does not name an
// existing file, or a file already noted, is passed over.
void note_read_file(const std::string& path, const char* what);

// The noted file that path names (the file a symbolic link leads to), or
// nullptr when path names none of them or no file at all.
const ReadFile* find_read_file(const std::string& path);

void clear_read_files();

} // namespace keltar
