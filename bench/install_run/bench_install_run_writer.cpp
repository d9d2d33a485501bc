// Stands in for the installer tool in the benchmark: writes progress lines at TARGET/bench/rate lines a
// second for TARGET/bench/seconds seconds, a status line now and then, and a line to the install log
// every hundred lines. With TARGET/bench/mode "distinct" each progress line carries a whole number one
// above the last; with "spread" the values climb from 10 to 100 over the run, as a real installation's
// do. When done it stores each progress line's value (truncated) and the time it was written
// (CLOCK_MONOTONIC, nanoseconds) in TARGET/bench/times.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string target;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "-target")
            target = argv[i + 1];
    long rate = 10'000;
    double seconds = 10;
    std::ifstream(target + "/bench/rate") >> rate;
    std::ifstream(target + "/bench/seconds") >> seconds;
    std::string mode = "distinct";
    std::ifstream(target + "/bench/mode") >> mode;
    const bool spread = mode == "spread";
    std::ofstream installLog(target + "/var/log/install.log", std::ios::app);

    const long total = long(double(rate) * seconds);
    struct Written {
        int64_t value;
        int64_t at;
    };
    std::vector<Written> times;
    times.reserve(size_t(total));
    const int64_t start = now();
    const double interval = 1e9 / double(rate);
    char line[128];
    for (long i = 0; i < total;) {
        // Every line that is due by now, then a sleep until the next one.
        const int64_t due = start + int64_t(double(i) * interval);
        if (now() < due) {
            const timespec until{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }
        // Direct mode: the first value is above 0.08.
        const double value = spread ? 10.0 + 90.0 * double(i + 1) / double(total) : double(11 + i);
        int length;
        if (i % 50 == 49)
            length = std::snprintf(line, sizeof line, "installer:STATUS:Writing files… (%ld)\n", i);
        else
            length = std::snprintf(line, sizeof line, "installer:%%%.6f\n", value);
        const int64_t at = now();
        if (!writeAll(STDOUT_FILENO, line, size_t(length)))
            return 1;
        if (i % 50 != 49)
            times.push_back({int64_t(value), at});
        if (i % 100 == 0)
            installLog << "installer[1]: progress line " << i << '\n' << std::flush;
        ++i;
    }
    writeAll(STDOUT_FILENO, "installer:PHASE:The software was successfully installed\n", 56);
    std::ofstream out(target + "/bench/times", std::ios::binary);
    out.write(reinterpret_cast<const char*>(times.data()), std::streamsize(times.size() * sizeof(Written)));
    return 0;
}
