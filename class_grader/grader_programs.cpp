// Looking for the graders.
#include "grader_programs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Both tests are needed, because access with X_OK also succeeds for a folder that may be entered.
bool runnable(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> find_grader(const std::string& name, const std::string& build_folder)
{
    std::error_code error;
    // On Linux this link names the running program. If it cannot be read, only PATH is searched.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path folder = self.parent_path();
        // For a program at /b/class/grade-class and the build folder "dns", this tries
        // /b/class/NAME and then /b/dns/NAME. Both come before PATH, so graders built alongside
        // win over installed ones.
        for (const fs::path& candidate : {folder / name, folder.parent_path() / build_folder / name})
            if (runnable(candidate))
                return fs::absolute(candidate).lexically_normal().string();
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start < folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry, as in "/bin::/usr/bin", is skipped and not taken as the current
        // directory.
        if (end > start) {
            const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
            if (runnable(candidate))
                return fs::absolute(candidate, error).lexically_normal().string();
        }
        start = end + 1;
    }
    return std::nullopt;
}
