/*
 * Process memory figures from /proc, durations in seconds, medians, and timed runs of another
 * program that a bench compares a plugin against.
 */
#include "bench/common/Figures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace bench {

// The rfind at position 0 is a prefix test; stoull skips the spaces after the field name and stops
// at " kB", so "VmRSS:   1234 kB" gives 1234.
std::uint64_t statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper of the two middle values: {1,2,3,4} gives 3.
    return values[values.size() / 2];
}

double timeProgram(const char* path, const std::vector<std::string>& arguments, const std::string& input,
                   const std::string& output)
{
    std::vector<char*> argv {const_cast<char*>(path)};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the argument array ended by a null pointer; argv[0] is the path itself.
    argv.push_back(nullptr);
    // The clock starts before fork, so the figure includes the fork and exec as well as the
    // program's run.
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!input.empty()) {
            const int in = ::open(input.c_str(), O_RDONLY);
            // A redirection that cannot be made exits 126 and a failed exec 127, both non-zero, so
            // the parent returns 0.
            if (in < 0 || ::dup2(in, 0) < 0)
                ::_exit(126);
        }
        if (!output.empty()) {
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0)
                ::_exit(126);
        }
        ::execv(path, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A non-zero exit or a death by signal also returns 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(Clock::now() - start) : 0;
}

}  // namespace bench
