#pragma once
// What the benches that measure a plugin against a command share: the process's memory
// figures, time in seconds, medians, and timed runs of another program.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when missing.
std::uint64_t statusKiB(const char* field);
// Resets the peak resident memory (VmHWM) to the current figure.
void resetPeak();

double seconds(Clock::duration duration);
double median(std::vector<double> values);

// Runs the program at `path` with the arguments, its standard input from `input` and its
// standard output to `output` when they are named; the seconds it took, or 0 when it failed.
double timeProgram(const char* path, const std::vector<std::string>& arguments, const std::string& input = "",
                   const std::string& output = "");

}  // namespace bench
