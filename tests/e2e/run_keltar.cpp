#include "e2e/run_keltar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string example(const std::string& name) {
    return slurp(fs::path(KELTAR_TEST_DATA) / ".." / ".." / "examples" / name);
}

std::string without_times(const std::string& text) {
    std::stringstream in(text), kept;
    for (std::string line; std::getline(in, line);)
        if (line.find(" time :") == std::string::npos && line.rfind("    KELTAR ", 0) != 0)
            kept << line << '\n';
    return kept.str();
}

namespace {

void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

fs::path fresh_dir() {
    std::string tmpl = (fs::temp_directory_path() / "keltar-e2e-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

} // namespace

std::string mass_table_fixture() {
    return slurp(fs::path(KELTAR_TEST_DATA) / "MASS_EXP.MAS03");
}

Result run_keltar(const Run& r) {
    Result res;
    res.dir = fresh_dir();
    std::map<std::string, std::string> files = r.files;
    std::map<std::string, std::string> env = r.env;
    if (r.default_data) {
        const std::string table = "data/MASS_EXP.MAS03";
        const bool own = files.count(table) || r.sparse.count(table) ||
                         std::find(r.dirs.begin(), r.dirs.end(), table) != r.dirs.end();
        if (!own) files[table] = mass_table_fixture();
        env.emplace("KELTAR_DATA", (res.dir / "data").string());
        env.emplace("KELTAR_SPLINES", (res.dir / "splines").string());
        env.emplace("KELTAR_SPLINES_GZ", (res.dir / "splines_gz").string());
    }
    for (const auto& [name, text] : files) spit(res.dir / name, text);
    for (const auto& [name, target] : r.symlinks) {
        fs::create_directories((res.dir / name).parent_path());
        fs::create_symlink(target, res.dir / name);
    }
    for (const std::string& name : r.dirs) fs::create_directories(res.dir / name);
    for (const auto& [name, size] : r.sparse) {
        spit(res.dir / name, "");
        fs::resize_file(res.dir / name, static_cast<std::uintmax_t>(size));
    }

    const fs::path out_path = res.dir / ".stdout";
    const fs::path in_path = res.dir / ".stdin";
    spit(in_path, r.stdin_text);

    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (key.rfind("KELTAR_", 0) == 0 || env.count(key)) continue;
        envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);

    std::vector<std::string> argv_s{KELTAR_BIN};
    argv_s.insert(argv_s.end(), r.args.begin(), r.args.end());

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(res.dir.c_str()) != 0) _exit(127);
        if (r.address_space_mb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(r.address_space_mb) << 20;
            const rlimit lim{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(127);
        }
        const int in_fd = open(in_path.c_str(), O_RDONLY);
        const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(out_fd, 2);
        std::vector<char*> argv, envp;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    res.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    res.out = slurp(out_path);
    for (const auto& entry : fs::recursive_directory_iterator(res.dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), res.dir).string();
        if (rel == ".stdout" || rel == ".stdin" || r.sparse.count(rel)) continue;
        res.files[rel] = slurp(entry.path());
    }
    if (!std::getenv("KELTAR_KEEP_E2E")) fs::remove_all(res.dir);
    return res;
}

} // namespace e2e
