#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include "support/system.hpp"

extern char** environ;

namespace morva::testing {

namespace fs = std::filesystem;

int run_with_files(const fs::path& program, const std::vector<std::string>& args, const fs::path& in,
                   const fs::path& out, const fs::path& err) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string directory_input_report(const std::string& name) {
    return "cannot read " + name + ": " + std::generic_category().message(EISDIR);
}

std::optional<fs::path> full_device() {
    if (fs::exists("/dev/full")) return fs::path("/dev/full");
    return std::nullopt;
}

bool make_special_file(SpecialFile kind, const fs::path& path) {
    if (kind == SpecialFile::Pipe) return ::mkfifo(path.c_str(), 0666) == 0;
    return ::symlink("/dev/zero", path.c_str()) == 0;
}

std::size_t peak_memory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return std::size_t(usage.ru_maxrss);  // bytes there, kibibytes elsewhere
#else
    return std::size_t(usage.ru_maxrss) * 1024;
#endif
}

}  // namespace morva::testing
