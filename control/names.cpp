#include "control/names.h"

namespace keltar {

namespace {
std::string::size_type last_component(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
} // namespace

std::string complete_name(const std::string& name) {
    const auto start = last_component(name);
    // A leading dot does not count, but a leading bracket does.
    for (auto i = start; i < name.size(); ++i) {
        if (name[i] == '[') {
            const auto close = name.find(']', i);
            if (close == std::string::npos) break;
            i = close;
        } else if (name[i] == '.' && i > start) {
            return name;
        }
    }
    return name + ".in";
}

std::string stem_of(const std::string& name) {
    const auto start = last_component(name);
    std::string::size_type cut = std::string::npos;
    for (auto i = start; i < name.size(); ++i) {
        if (name[i] == '[') {
            const auto close = name.find(']', i);
            if (close == std::string::npos) break;
            i = close;
        } else if (name[i] == '.') {
            cut = i;
        }
    }
    return cut == std::string::npos ? name : name.substr(0, cut);
}

} // namespace keltar
