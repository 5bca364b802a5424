// Data files read whole into memory, with the reason when that fails. A
// file that exists but cannot be read whole (a directory, an empty or
// oversized file, a read error) must never pass for a short or a missing
// one: the readers report it with the file's name and what failed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace keltar {

// Upper bound on the text of one data file; real tables are a few MB.
constexpr std::size_t WHOLE_FILE_LIMIT = std::size_t(64) << 20;

enum class FileRead {
    read,        // the whole text is in hand
    cannot_open, // the file cannot be opened (why: the system's reason)
    unreadable,  // it opened but cannot be read whole (why: what failed)
};

// Opens path for reading and checks what fstat can tell before a byte is
// read: a directory, an empty regular file and a regular file larger than
// limit are refused. Returns the descriptor (close-on-exec) with *status
// read, or -1 with *status and *why set. *why is a phrase to follow the
// file's name: "is a directory", "is empty", "is larger than 64 MB",
// "cannot be opened: No such file or directory".
int open_whole_file(const std::string& path, FileRead* status, std::string* why,
                    std::size_t limit = WHOLE_FILE_LIMIT);

// Appends everything fp yields to text, at most limit bytes. False with
// *why ("is larger than 64 MB", "cannot be read: Is a directory") when the
// stream holds more or reports a read error.
bool read_whole_stream(FILE* fp, std::string& text, std::string* why,
                       std::size_t limit = WHOLE_FILE_LIMIT);

// The whole file at path into text (replaced). Unreadable also when it
// yields no byte at all ("is empty"), whatever kind of file it is.
FileRead read_whole_file(const std::string& path, std::string& text, std::string* why,
                         std::size_t limit = WHOLE_FILE_LIMIT);

// "64 MB" for a limit of whole megabytes, otherwise the bytes ("1000 bytes").
std::string size_phrase(std::size_t bytes);

} // namespace keltar
