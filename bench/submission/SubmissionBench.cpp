// The feedback body for a 10 MiB archive: read the file, Base64 into the JSON, UTF-8, XOR,
// Base64 again. Measured against the coreutils `base64` command on the same file in the same
// run; the goal is at most twice its time and a peak memory of at most 5 times the archive.
//
//   bench_submission --benchmark_counters_tabular=true

#include "feedback/submission/FeedbackSubmission.h"

#include "platform/rtl/SysUtils.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t archiveSize = size_t(10) << 20;

const std::string& archivePath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/tsl-bench-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        std::string p = std::string(pattern) + "/archive.zip";
        std::string bytes(archiveSize, '\0');
        std::mt19937 rng(1);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const uint32_t r = rng();
            std::memcpy(&bytes[i], &r, 4);
        }
        std::ofstream(p, std::ios::binary) << bytes;
        static std::string folder = pattern;
        std::atexit([] { std::filesystem::remove_all(folder); });
        return p;
    }();
    return path;
}

// Resident memory high-water mark in bytes, and its reset (Linux 4.0 and later).
long long peakRss()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}
long long currentRss()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_FeedbackBody(benchmark::State& state)
{
    const rtl::String archive = rtl::S(archivePath());
    rtl::TStringList fields;
    for (const char16_t* f : {u"os=Debian GNU/Linux 12", u"bit=x64", u"email=a@b.cd", u"version=4.0.0.0",
                              u"type=Bug report", u"content=The box does not open.", u"filename=TSL.ab12CD34.zip"})
        fields.Add(f);
    // The resident memory before the first body was ever built: memory the allocator keeps
    // between iterations counts as the body's.
    static const long long baseline = currentRss();
    long long peak = 0;
    static long long firstPeak = -1; // the very first build, as one send of the program sees it
    size_t bodySize = 0;
    for (auto _ : state) {
        resetPeakRss();
        const long long before = baseline;
        std::string json;
        feedback::BuildFeedbackJson(fields, archive, json);
        rtl::Bytes body = feedback::ScrambledFeedbackBody(std::move(json));
        bodySize = body.size();
        benchmark::DoNotOptimize(body.data());
        body = rtl::Bytes();
        peak = std::max(peak, peakRss() - before);
        if (firstPeak < 0) firstPeak = peakRss() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(archiveSize));
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_x_archive"] = double(peak) / double(archiveSize);
    state.counters["first_peak_x"] = double(firstPeak) / double(archiveSize);
    state.counters["body_MiB"] = double(bodySize) / (1 << 20);
}
BENCHMARK(BM_FeedbackBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: coreutils base64 on the same file, output thrown away.
void BM_CoreutilsBase64(benchmark::State& state)
{
    const std::string path = archivePath();
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("base64"), const_cast<char*>(path.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot run base64");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(archiveSize));
}
BENCHMARK(BM_CoreutilsBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
