// One send with a 10 MiB attachment, as the feedback window's worker makes it (work folder, the
// attachment copied in, the archive packed at level 9, the body encoded, the POST to a local
// HTTPS server, everything removed), beside the same work by commands: zip -9 of the file,
// base64 of the archive and curl posting the result to the same server, in one child process.
// Both run with an attachment that packs (text) and one that does not (random bytes, as a
// picture), alternating, in the same run.
//
//   feedback_send_bench [rounds]      (default 7)
//
// Prints per kind the median time and the peak memory: the program's resident high-water mark
// above its size before the first send, the commands' largest child. Goals: at most 1.5 x the commands' time, and
// a peak of at most 5 x the archive above idle.

#include "feedback/app/FeedbackSend.h"
#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kKeyA = "t3stk3yab0123456789xyz";
constexpr size_t kAttachmentSize = 10485760; // the largest the window takes

long long StatusValue(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n) * 1024;
    return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs a command, its output to `out` (or /dev/null); true on exit code 0.
bool Run(std::vector<std::string> args, const std::string& out = "/dev/null")
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct TResult {
    double ms = -1;
    long long peak = 0;    // bytes
    long long archive = 0; // bytes
};

// The commands, in a child of their own so that its children's peak is this send's alone.
TResult Commands(const fs::path& work, const std::string& attachment, const std::string& url)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {};
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        const std::string zip = (work / "archive.zip").string(), body = (work / "body.txt").string();
        bool ok = Run({"zip", "-9", "-q", "-j", zip, attachment}) && Run({"base64", "-w0", zip}, body) &&
                  Run({"curl", "-sS", "--fail", "--cacert", testsupport::Certificates().caFile, "-H",
                       "Content-Type: text/plain", "--data-binary", "@" + body, url});
        long long sizes[2] = {ok ? (long long)fs::file_size(zip) : -1, 0};
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        sizes[1] = usage.ru_maxrss * 1024;
        fs::remove(zip);
        fs::remove(body);
        (void)!::write(pipeFd[1], sizes, sizeof sizes);
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFd[1]);
    long long sizes[2] = {-1, 0};
    (void)!::read(pipeFd[0], sizes, sizeof sizes);
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    TResult r;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.archive = sizes[0];
    r.peak = sizes[1];
    return r;
}

// The program's send, in this process.
TResult Program(const fs::path& root, const std::string& attachment, const std::string& url, long long idle)
{
    const feedback::TFeedbackSendValues values{u"me@example.org", u"The wallpaper does not change at all.", false,
                                               u"Wallpapers issues", {rtl::S(attachment)}};
    const feedback::TFeedbackSendPlaces places{rtl::S((root / "app").string() + "/"), rtl::S((root / "tmp").string() + "/"),
                                               rtl::S(url)};
    feedback::TFeedbackSendOutcome outcome;
    ResetPeak();
    const auto t0 = Clock::now();
    feedback::RunFeedbackSend(values, places, outcome);
    TResult r;
    if (outcome.FSuccess) r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.peak = StatusValue("VmHWM:") - idle;
    return r;
}

// Written in blocks: a whole 10 MiB string here would leave the allocator's thresholds raised and
// its pages kept, and those would count as the send's.
std::string Attachment(const fs::path& folder, bool packs, size_t size = kAttachmentSize)
{
    const fs::path path = folder / (packs ? "log.txt" : "picture.jpg");
    std::ofstream out(path, std::ios::binary);
    std::string block;
    size_t at = 0;
    auto put = [&](char c) {
        if (at++ >= size) return;
        block.push_back(c);
        if (block.size() == 65536 || at == size) out << block, block.clear();
    };
    std::mt19937 rng(7);
    if (packs) {
        static const char* words[] = {"request", "skin", "window", "12:04:55", "ok", "failed", "retry", "box", "=", "\n"};
        while (at < size) {
            for (const char* c = words[rng() % 10]; *c; ++c) put(*c);
            put(' ');
        }
    } else {
        for (size_t i = 0; i + 4 <= size; i += 4) {
            const uint32_t r = rng();
            char bytes[4];
            std::memcpy(bytes, &r, 4);
            for (char c : bytes) put(c);
        }
        while (at < size) put('\0');
    }
    return path.string();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char pattern[] = "/tmp/tsl-sendbench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    for (const char* sub : {"app", "tmp", "files", "work"}) fs::create_directories(root / sub);
    testsupport::WriteTextFile((root / "d.ini").string(), "[Network]\nCaFile=" + testsupport::Certificates().caFile +
                                                              "\nTimeout=60\n[Scrambler]\nKeyA=" + kKeyA + "\n");
    ::setenv("TSL_DEPLOYMENT_INI", (root / "d.ini").c_str(), 1);
    foundation::ReloadDeploymentSettings();
    testsupport::HttpsTestServer server(R"({"requests":100000,"responses":[{"status":200,"body":"{\"msg\":\"success\"}"}]})",
                                        testsupport::ServerKind::Https, 3600.0);
    const std::string url = server.Url("/tslfeedback/feedback.php");

    // Idle: before any send; what the allocator keeps between sends counts as the send's.
    const long long idle = StatusValue("VmRSS:");
    // The part of the peak that does not grow with the archive (TLS, the worker's buffers): the
    // peak of a send of 1 KiB.
    // Of it, what the first send leaves for good (the TLS libraries' code pages, file-backed and
    // shared, and other memory, mostly their global state), and the peak of a later 1 KiB send
    // above the size just before it.
    long long fixed = 0, later = 0;
    const long long fileIdle = StatusValue("RssFile:");
    {
        const std::string small = Attachment(root / "files", false, 1024);
        for (int r = 0; r < 3; ++r) {
            const long long before = StatusValue("VmRSS:");
            const long long peak = Program(root, small, url, idle).peak;
            fixed = std::max(fixed, peak);
            if (r > 0) later = std::max(later, peak + idle - before);
        }
        fs::remove(small);
    }
    const long long keptFile = StatusValue("RssFile:") - fileIdle, kept = StatusValue("VmRSS:") - idle;
    std::printf("1 KiB send: peak above idle %.1f MiB (the fixed part)\n", double(fixed) / double(1 << 20));
    std::printf("  kept after the first send: %.1f MiB of library pages, %.1f MiB other; a later 1 KiB send peaks "
                "%.2f MiB above the size before it\n",
                double(keptFile) / double(1 << 20), double(kept - keptFile) / double(1 << 20), double(later) / double(1 << 20));
    int status = 0;
    for (const bool packs : {true, false}) {
        const std::string attachment = Attachment(root / "files", packs);
        // Once each before measuring: the file cache, the TLS libraries, the allocator.
        Program(root, attachment, url, idle);
        Commands(root / "work", attachment, url);
        std::vector<double> ours, theirs;
        long long ourPeak = 0, theirPeak = 0, archive = 0;
        int failed = 0;
        for (int r = 0; r < rounds; ++r) {
            const TResult a = Program(root, attachment, url, idle);
            const TResult b = Commands(root / "work", attachment, url);
            if (a.ms < 0 || b.ms < 0) {
                ++failed;
                continue;
            }
            ours.push_back(a.ms);
            theirs.push_back(b.ms);
            ourPeak = std::max(ourPeak, a.peak);
            theirPeak = std::max(theirPeak, b.peak);
            archive = b.archive;
        }
        const double mine = Median(ours), ref = Median(theirs);
        const double mib = double(1 << 20);
        std::printf("%s attachment (10 MiB, archive %.2f MiB), %d rounds, %d failed\n", packs ? "text" : "random",
                    double(archive) / mib, rounds, failed);
        std::printf("  program send     median %7.1f ms   peak above idle %6.1f MiB (%.2f x the archive; "
                    "%.2f x without the fixed part)\n",
                    mine, double(ourPeak) / mib, archive > 0 ? double(ourPeak) / double(archive) : 0.0,
                    archive > 0 ? double(ourPeak - fixed) / double(archive) : 0.0);
        std::printf("  zip+base64+curl  median %7.1f ms   largest child   %6.1f MiB\n", ref, double(theirPeak) / mib);
        std::printf("  ratio program/commands: %.2f x   (goal <= 1.5 x; peak goal <= 5 x the archive)\n",
                    ref > 0 ? mine / ref : 0.0);
        if (failed == rounds) status = 1;
    }
    if (!fs::is_empty(root / "tmp")) std::printf("the program's sends left files behind\n"), status = 1;
    fs::remove_all(root);
    return status;
}
