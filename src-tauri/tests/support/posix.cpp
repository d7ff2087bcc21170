/*
 * The POSIX side of the test support declared in system.hpp: it starts a built program with its
 * standard streams on files, pipes or /dev/null, waits for it and reports how it ended. Runs that
 * need no setup in the child use posix_spawn with file actions. Runs that must change a limit or a
 * signal disposition first fork and exec instead, and wait_status runs its prepare callback in the
 * child. Argv is always built before the fork, so the child only moves descriptors and calls exec.
 * Output comes back through StreamFiles temporary files, removed when each run returns.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "support/system.hpp"

// posix_spawn gets this environment so the child inherits the test program's variables.
extern char** environ;

namespace morva::testing {

namespace fs = std::filesystem;

namespace {

// The program and its arguments as posix_spawn and exec take them: pointers into the words held here, so
// neither copied nor moved.
class Argv {
public:
    // The program path becomes argv[0], followed by the arguments.
    Argv(const fs::path& program, const std::vector<std::string>& args) : words_{program.string()} {
        words_.insert(words_.end(), args.begin(), args.end());
        // Pointers are taken only after every word is in place, so no later insertion can
        // reallocate words_ under them. The array ends in the null pointer that exec requires.
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    // A copy would point into the other object's strings.
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    char* const* get() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

std::size_t max_resident_bytes(const rusage& usage) {
#ifdef __APPLE__
    // For example, a Linux ru_maxrss of 2048 becomes 2,097,152 bytes.
    return std::size_t(usage.ru_maxrss);  // bytes there, kibibytes elsewhere
#else
    return std::size_t(usage.ru_maxrss) * 1024;
#endif
}

// O_CLOEXEC keeps the descriptor out of other programs started meanwhile. The copies dup2 makes
// onto 0, 1 and 2 do not carry the flag, so the child still sees them.
int open_file(const fs::path& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC, 0644); }

// Runs the program with its standard streams on the descriptors, `prepare` called in the child before the
// program starts (after fork, so only calls that are safe there); the wait status, or nothing.
template <class Prepare>
std::optional<int> wait_status(const fs::path& program, const std::vector<std::string>& args, int in, int out,
                               int err, Prepare prepare) {
    const Argv argv(program, args);
    // Argv was built before this point, because memory allocation is not safe in the child of a
    // fork.
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit status 127 marks a child that failed to redirect or exec, so the parent still sees
        // an exit rather than a program run with the wrong streams.
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        prepare();
        execv(argv.get()[0], argv.get());
        _exit(127);
    }
    int status = 0;
    // A fork or wait failure gives nothing; any other ending, signals included, returns the raw
    // status for the caller to decode.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return std::nullopt;
    return status;
}

}  // namespace

int run_with_files(const fs::path& program, const std::vector<std::string>& args, const fs::path& in,
                   const fs::path& out, const fs::path& err) {
    const Argv argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the three files itself, so the parent holds no descriptors to close.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.get()[0], &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Any failure to start or wait, or an ending by signal, gives -1 as ProgramRun documents.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::optional<ProgramRun> run_with_file_size_limit(const fs::path& program, const std::vector<std::string>& args,
                                                   std::uintmax_t bytes, std::string_view standard_input) {
    const StreamFiles files(standard_input);
    const int in = open_file(files.in, O_RDONLY), out = open_file(files.out, O_WRONLY | O_CREAT | O_TRUNC),
              err = open_file(files.err, O_WRONLY | O_CREAT | O_TRUNC);
    const auto status = wait_status(program, args, in, out, err, [bytes] {
        // Soft and hard limits both at `bytes`, so the program cannot raise its own.
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // A disposition of ignore survives exec, so it is reset to the default. A write past the
        // limit then ends the program by SIGXFSZ rather than failing with an error.
        signal(SIGXFSZ, SIG_DFL);
    });
    for (const int fd : {in, out, err}) ::close(fd);
    ProgramRun run;
    // A program ended by a signal keeps status -1, while both outputs are read either way.
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    run.out = StreamFiles::contents(files.out);
    run.err = StreamFiles::contents(files.err);
    return run;
}

std::optional<PeakRun> run_measuring_peak_memory(const fs::path& program, const std::vector<std::string>& args,
                                                 const fs::path& in) {
    const Argv argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.get()[0], &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    PeakRun run;
    int status = 0;
    rusage usage{};
    // A failed start or wait still returns a PeakRun, with status -1 and peak 0.
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.peak_memory = max_resident_bytes(usage);
    return run;
}

std::optional<PipeEnding> run_into_closed_pipe(const fs::path& program, const std::vector<std::string>& args,
                                               std::string_view standard_input) {
    const StreamFiles files(standard_input);
    int pipe_ends[2];
    // With the read end closed before the start, the program's first write to standard output
    // meets a broken pipe.
    if (::pipe(pipe_ends) != 0) return PipeEnding{};
    ::close(pipe_ends[0]);  // nobody reads
    const int in = open_file(files.in, O_RDONLY), err = open_file(files.err, O_WRONLY | O_CREAT | O_TRUNC);
    // SIGPIPE is reset to the default in the child because an ignored disposition would carry
    // through exec and turn the signal into a write error.
    const auto status = wait_status(program, args, in, pipe_ends[1], err, [] { signal(SIGPIPE, SIG_DFL); });
    for (const int fd : {in, pipe_ends[1], err}) ::close(fd);
    PipeEnding ending;
    ending.by_broken_pipe_signal = status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE;
    if (status && WIFEXITED(*status)) ending.status = WEXITSTATUS(*status);
    ending.err = StreamFiles::contents(files.err);
    return ending;
}

std::optional<ProgramRun> run_until_signalled(const fs::path& program, const std::vector<std::string>& args,
                                              std::string_view input, std::string_view awaited, StopSignal stop) {
    int in[2], out[2];
    // Each failure returns a ProgramRun with status -1 and no output, closing the descriptors
    // already opened.
    if (::pipe(in) != 0) return ProgramRun{};
    if (::pipe(out) != 0) {
        for (const int fd : in) ::close(fd);
        return ProgramRun{};
    }
    // The parent's ends must not reach the child. If the child held out[0] and in[1] itself, the
    // pipe would never look closed to either side.
    for (const int fd : {in[1], out[0]}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const StreamFiles files("");
    const int err = open_file(files.err, O_WRONLY | O_CREAT | O_TRUNC);
    const Argv argv(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
        signal(SIGINT, SIG_DFL);  // a shell leaves it ignored in a program started in the background
        signal(SIGTERM, SIG_DFL);
        execv(argv.get()[0], argv.get());
        _exit(127);
    }
    // Once the parent's copy of out[1] is closed, the reads below see end of file when the child
    // exits.
    for (const int fd : {in[0], out[1], err}) ::close(fd);
    ProgramRun run;
    // The input goes in one write, and the pipe stays open so the program keeps waiting for more.
    if (pid > 0 && ::write(in[1], input.data(), input.size()) == ssize_t(input.size())) {
        char block[4096];
        ssize_t count = 0;
        // Reads until `awaited` shows up in what was collected, or until end of file if the
        // program ends first.
        while (run.out.find(awaited) == run.out.npos && (count = ::read(out[0], block, sizeof block)) > 0) {
            run.out.append(block, std::size_t(count));
        }
        ::kill(pid, stop == StopSignal::Interrupt ? SIGINT : SIGTERM);
        while ((count = ::read(out[0], block, sizeof block)) > 0) run.out.append(block, std::size_t(count));
    }
    for (const int fd : {in[1], out[0]}) ::close(fd);  // the input ends here, after the signal
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        // As a shell reports it: ended by SIGINT (2) gives 130, by SIGTERM (15) gives 143. An exit
        // gives its own status, and anything else gives -1.
        run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.err = StreamFiles::contents(files.err);
    return run;
}

// The report uses the system's message for EISDIR, which is what the failed read of a directory
// produces here.
std::string directory_input_report(const std::string&, const std::string& shown) {
    return "cannot read " + shown + ": " + std::generic_category().message(EISDIR);
}

std::optional<fs::path> full_device() {
    if (fs::exists("/dev/full")) return fs::path("/dev/full");
    return std::nullopt;
}

bool make_special_file(SpecialFile kind, const fs::path& path) {
    // The mode is reduced by the process umask. Both calls fail, giving false, when the name
    // already exists.
    if (kind == SpecialFile::Pipe) return ::mkfifo(path.c_str(), 0666) == 0;
    // The link leads to /dev/zero, whose reads never reach an end.
    return ::symlink("/dev/zero", path.c_str()) == 0;
}

std::size_t peak_memory() {
    rusage usage{};
    // This measures this test process itself, not its children.
    getrusage(RUSAGE_SELF, &usage);
    return max_resident_bytes(usage);
}

}  // namespace morva::testing
