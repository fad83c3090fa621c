// The feedback body for a 10 MiB archive: read the file, Base64 into the JSON, XOR, Base64 again.
// Measured side by side in one run with an in-process reference that makes the same passes with
// OpenSSL's EVP_EncodeBlock (Base64 of the archive, XOR, Base64 of the whole), and with the
// coreutils `base64` command on the file. Goals: at most the reference's time, and a peak memory of
// at most 3 times the archive on repeated builds.
//
//   bench_submission --benchmark_counters_tabular=true

#include "feedback/submission/FeedbackSubmission.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/scrambler/Scrambler.h"
#include "platform/rtl/SysUtils.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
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

rtl::TStringList& benchFields()
{
    static rtl::TStringList fields;
    if (fields.Count() == 0)
        for (const char16_t* f : {u"os=Debian GNU/Linux 12", u"bit=x64", u"email=a@b.cd", u"version=4.0.0.0",
                                  u"type=Bug report", u"content=The box does not open.", u"filename=TSL.ab12CD34.zip"})
            fields.Add(f);
    return fields;
}

// The resident memory before the first body was ever built: memory the allocator keeps between
// iterations counts as the body's.
long long baseline()
{
    static const long long before = currentRss();
    return before;
}

// Runs `build` once per iteration and reports the peak memory above the baseline.
template<class Build> void measureBody(benchmark::State& state, Build&& build)
{
    const long long before = baseline();
    long long peak = 0, firstPeak = -1; // the very first build, as one send of the program sees it
    size_t bodySize = 0;
    for (auto _ : state) {
        resetPeakRss();
        bodySize = build();
        peak = std::max(peak, peakRss() - before);
        if (firstPeak < 0) firstPeak = peakRss() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(archiveSize));
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_x_archive"] = double(peak) / double(archiveSize);
    state.counters["first_peak_x"] = double(firstPeak) / double(archiveSize);
    state.counters["body_MiB"] = double(bodySize) / (1 << 20);
}

// The program's body build: the archive read in blocks, scrambled and encoded as it goes.
void BM_FeedbackBody(benchmark::State& state)
{
    const rtl::String archive = rtl::S(archivePath());
    measureBody(state, [&] {
        rtl::Bytes body;
        feedback::BuildScrambledFeedbackBody(benchFields(), archive, body);
        benchmark::DoNotOptimize(body.data());
        return body.size();
    });
}
BENCHMARK(BM_FeedbackBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two stages one after the other: the whole JSON text, then its body.
void BM_FeedbackBodyTwoStages(benchmark::State& state)
{
    const rtl::String archive = rtl::S(archivePath());
    measureBody(state, [&] {
        std::string json;
        feedback::BuildFeedbackJson(benchFields(), archive, json);
        rtl::Bytes body = feedback::ScrambledFeedbackBody(std::move(json));
        benchmark::DoNotOptimize(body.data());
        return body.size();
    });
}
BENCHMARK(BM_FeedbackBodyTwoStages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same text and passes in the plainest form, with OpenSSL's Base64 encoder.
void BM_ReferenceOpenSsl(benchmark::State& state)
{
    const std::string path = archivePath();
    std::string head;
    feedback::BuildFeedbackJson(benchFields(), u"", head);
    head.pop_back();
    head += ",\"file\":\"";
    const std::string key = foundation::DeploymentSettings()->ScrambleKeyA;
    measureBody(state, [&] {
        std::ifstream in(path, std::ios::binary);
        std::unique_ptr<uint8_t[]> archive(new uint8_t[archiveSize]);
        in.read(reinterpret_cast<char*>(archive.get()), std::streamsize(archiveSize));
        const size_t jsonSize = head.size() + (archiveSize + 2) / 3 * 4 + 2;
        std::unique_ptr<uint8_t[]> json(new uint8_t[jsonSize + 1]);
        std::memcpy(json.get(), head.data(), head.size());
        const int n = EVP_EncodeBlock(json.get() + head.size(), archive.get(), int(archiveSize));
        std::memcpy(json.get() + head.size() + size_t(n), "\"}", 2);
        archive.reset();
        foundation::ScrambleXor(json.get(), jsonSize, key);
        std::unique_ptr<uint8_t[]> body(new uint8_t[(jsonSize + 2) / 3 * 4 + 1]);
        const int m = EVP_EncodeBlock(body.get(), json.get(), int(jsonSize));
        benchmark::DoNotOptimize(body.get());
        return size_t(m);
    });
}
BENCHMARK(BM_ReferenceOpenSsl)->Unit(benchmark::kMillisecond)->UseRealTime();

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
