#include "core/read_files.h"

#include <sys/stat.h>

namespace keltar {

namespace {
std::vector<ReadFile> files;
} // namespace

void note_read_file(const std::string& path, const char* what) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    for (const ReadFile& f : files)
        if (f.dev == st.st_dev && f.ino == st.st_ino) return;
    files.push_back({path, what, st.st_dev, st.st_ino});
}

const ReadFile* find_read_file(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    for (const ReadFile& f : files)
        if (f.dev == st.st_dev && f.ino == st.st_ino) return &f;
    return nullptr;
}

void clear_read_files() {
    files.clear();
}

} // namespace keltar
