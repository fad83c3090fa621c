// Our stand-in of the maker's reporter program, built as "Tarnwick.exe". It shows nothing: it
// records the command line it was started with and the files it was given, so tests can check
// what a crashing program handed over.
//
// The record goes to the folder named by TARNWICK_RECORD_DIR, else "Tarnwick.record" beside the
// program:
//   args    every argument after the program's name, each ended by a zero byte
//   files   for each file of the "/files" argument (split at "|"): its path, a tab, and its size
//           or "missing", one per line
//   file<N> a copy of the N-th of those files (from 0)
//   done    written last, when the record is complete

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ownFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    const char* configured = std::getenv("TARNWICK_RECORD_DIR");
    std::string dir = configured && *configured ? configured : ownFolder() + "/Tarnwick.record";
    ::mkdir(dir.c_str(), 0700);

    std::string args;
    std::string files;
    for (int i = 1; i < argc; ++i) {
        args.append(argv[i]);
        args.push_back('\0');
        if (std::strcmp(argv[i], "/files") == 0 && i + 1 < argc) files = argv[i + 1];
    }
    std::ofstream(dir + "/args", std::ios::binary | std::ios::trunc) << args;

    std::ofstream list(dir + "/files", std::ios::binary | std::ios::trunc);
    size_t index = 0, start = 0;
    while (!files.empty() && start <= files.size()) {
        size_t bar = files.find('|', start);
        std::string path = files.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && copyFile(path, dir + "/file" + std::to_string(index)))
            list << path << '\t' << st.st_size << '\n';
        else
            list << path << "\tmissing\n";
        ++index;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    list.close();
    std::ofstream(dir + "/done.part") << "done\n";
    ::rename((dir + "/done.part").c_str(), (dir + "/done").c_str());
    return 0;
}
