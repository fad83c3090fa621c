// The open-file dialog: the desktop portal's file chooser when the session has one, else a file
// chooser program (zenity, else kdialog) started with an argument vector (no shell), its answer
// read from its standard output.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/stdctrls/PortalChooser.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vcl {

namespace {

// Returns the first executable match in PATH order, or an empty string, which Execute takes as
// "not installed".
std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry, which a shell would read as the current directory, is skipped, so no
        // program is picked up from wherever the process happens to run.
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// Runs argv[0], which must be a full path since posix_spawn does not search PATH, and appends its
// standard output to `output`. Returns the exit code, or -1 when the program could not be started
// or did not exit normally.
int SpawnAndRead(const std::vector<std::string>& argv, std::string& output)
{
    if (argv.empty()) return -1;
    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copy made on descriptor 1
    // does not inherit the flag and stays open there.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer. Its entries point into argv, which therefore
    // has to outlive the spawn call.
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end before reading: while it is open, read would never
    // report end of file and the loop would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) output.append(buf, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(fds[0]);
    int status = 0;
    // Reading to the end comes before waiting, since a child blocked on a full pipe would never
    // exit. The wait also collects the child, so no zombie is left.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TFileChooserRunner& Runner()
{
    // A function-local static is set up on first use, so it can be replaced or called during
    // static initialisation of other code.
    static TFileChooserRunner runner = &SpawnAndRead;
    return runner;
}

TProgramFinder& Finder()
{
    static TProgramFinder finder = &FindOnPath;
    return finder;
}

// "Text files|*.txt;*.log|All files|*.*" as (description, patterns) pairs.
std::vector<std::pair<String, std::vector<String>>> SplitFilter(const String& filter)
{
    // Cut at each bar first, keeping empty parts, because the position alone decides whether a
    // part is a description or a pattern list.
    std::vector<String> parts;
    size_t start = 0;
    while (start <= filter.size() && !filter.empty()) {
        const size_t bar = filter.find(u'|', start);
        parts.push_back(filter.substr(start, bar == String::npos ? String::npos : bar - start));
        if (bar == String::npos) break;
        start = bar + 1;
    }
    std::vector<std::pair<String, std::vector<String>>> out;
    // A last part without a partner is dropped: "Text|*.txt|All" gives one pair, and so does
    // "Text|*.txt|" with its empty third part.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<String> patterns;
        size_t s = 0;
        const String& p = parts[i + 1];
        while (s <= p.size()) {
            const size_t semi = p.find(u';', s);
            const String one = rtl::Trim(p.substr(s, semi == String::npos ? String::npos : semi - s));
            if (!one.empty()) patterns.push_back(one);
            if (semi == String::npos) break;
            s = semi + 1;
        }
        out.emplace_back(parts[i], patterns);
    }
    return out;
}

} // namespace

TFileChooserRunner SetFileChooserRunner(TFileChooserRunner runner)
{
    // The previous runner is returned so that a caller can put it back later; an empty one
    // restores SpawnAndRead.
    return std::exchange(Runner(), runner ? std::move(runner) : TFileChooserRunner(&SpawnAndRead));
}

TProgramFinder SetProgramFinder(TProgramFinder finder)
{
    return std::exchange(Finder(), finder ? std::move(finder) : TProgramFinder(&FindOnPath));
}

TOpenDialog::TOpenDialog(rtl::TComponent* AOwner) : rtl::TComponent(AOwner), m_files(std::make_unique<rtl::TStringList>()) {}
TOpenDialog::~TOpenDialog() = default;

void TOpenDialog::DescribeClass(rtl::TClassBuilder<TOpenDialog>& c)
{
    c.Property(u"FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName);
    c.Property(u"Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter);
    c.Property(u"FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
    c.Property(u"InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir);
    c.Property(u"Title", &TOpenDialog::Title, &TOpenDialog::SetTitle);
    c.Property(u"DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt);
    c.Property(u"Options", &TOpenDialog::Options, &TOpenDialog::SetOptions).Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
    c.Event(u"OnShow", &TOpenDialog::OnShow);
    c.Event(u"OnClose", &TOpenDialog::OnClose);
}

std::vector<std::string> TOpenDialog::BuildChooserArguments(const std::string& program) const
{
    const bool multi = m_options.Contains(ofAllowMultiSelect);
    String start = m_initialDir;
    // A bare file name is placed in the initial folder: "/data" and "a.txt" give "/data/a.txt". A
    // name with its own path is used as it is. With a folder alone, the trailing delimiter marks
    // it as a folder rather than a file to preselect.
    if (!m_fileName.empty()) start = rtl::ExtractFilePath(m_fileName).empty() ? rtl::IncludeTrailingPathDelimiter(start) + m_fileName : m_fileName;
    else if (!start.empty()) start = rtl::IncludeTrailingPathDelimiter(start);
    const auto filters = SplitFilter(m_filter);
    std::vector<std::string> argv{program};
    const std::string base = rtl::StringToUtf8(rtl::ExtractFileName(rtl::Utf8ToString(program)));
    if (base == "kdialog") {
        argv.push_back("--getopenfilename");
        argv.push_back(start.empty() ? "." : rtl::StringToUtf8(start));
        // kdialog takes one filter text: "Description (*.a *.b)" lines.
        std::string f;
        for (size_t i = 0; i < filters.size(); ++i) {
            // Rotates the list so that the chosen filter comes first and the others follow in
            // order: with three filters and index 2, the positions are 1, 2, 0. An index outside 1
            // to the count, including a negative one that turns huge as size_t, keeps the original
            // order.
            const size_t at = (size_t(m_filterIndex) >= 1 && size_t(m_filterIndex) <= filters.size()) ? (size_t(m_filterIndex) - 1 + i) % filters.size() : i;
            std::string pats;
            for (const auto& p : filters[at].second) pats += (pats.empty() ? "" : " ") + rtl::StringToUtf8(p);
            f += (f.empty() ? "" : "\n") + rtl::StringToUtf8(filters[at].first) + " (" + pats + ")";
        }
        if (!f.empty()) argv.push_back(f);
        if (multi) {
            argv.push_back("--multiple");
            // Puts each file on a line of its own, the form Execute splits.
            argv.push_back("--separate-output");
        }
        if (!m_title.empty()) {
            argv.push_back("--title");
            argv.push_back(rtl::StringToUtf8(m_title));
        }
        return argv;
    }
    argv.push_back("--file-selection");
    if (!m_title.empty()) argv.push_back("--title=" + rtl::StringToUtf8(m_title));
    if (!start.empty()) argv.push_back("--filename=" + rtl::StringToUtf8(start));
    if (multi) {
        argv.push_back("--multiple");
        // Zenity's usual separator is a bar, which may occur in a file name; a newline also
        // matches the way Execute splits the output.
        argv.push_back("--separator=\n");
    }
    // The chosen filter first, so the chooser opens with it.
    for (size_t i = 0; i < filters.size(); ++i) {
        const size_t at = (size_t(m_filterIndex) >= 1 && size_t(m_filterIndex) <= filters.size()) ? (size_t(m_filterIndex) - 1 + i) % filters.size() : i;
        std::string pats;
        for (const auto& p : filters[at].second) pats += (pats.empty() ? "" : " ") + rtl::StringToUtf8(p);
        argv.push_back("--file-filter=" + rtl::StringToUtf8(filters[at].first) + " | " + pats);
    }
    return argv;
}

// Unlike the chooser arguments, the filters keep their order here, and the chosen one is passed as
// a zero-based position.
portal::TOpenFileRequest TOpenDialog::BuildPortalRequest() const
{
    portal::TOpenFileRequest r;
    r.title = rtl::StringToUtf8(m_title);
    r.multiple = m_options.Contains(ofAllowMultiSelect);
    for (const auto& [name, patterns] : SplitFilter(m_filter)) {
        std::vector<std::string> globs;
        // Taken literally as a glob, "*.*" would hide files without a dot, while filters use it to
        // mean all files.
        for (const String& p : patterns) globs.push_back(p == u"*.*" ? "*" : rtl::StringToUtf8(p));
        r.filters.emplace_back(rtl::StringToUtf8(name), globs);
    }
    if (m_filterIndex >= 1 && size_t(m_filterIndex) <= r.filters.size()) r.currentFilter = m_filterIndex - 1;
    // Only the folder part of the file name is passed on; without one, the initial folder is used.
    const String folder = !m_fileName.empty() && !rtl::ExtractFileDir(m_fileName).empty() ? rtl::ExtractFileDir(m_fileName) : m_initialDir;
    r.currentFolder = rtl::StringToUtf8(folder);
    return r;
}

// Returns true only when files were chosen and passed the checks. On false, FileName and the file
// list keep their earlier values.
bool TOpenDialog::Execute()
{
    const bool portalBus = !portal::SessionBusAddress().empty();
    std::string program = Finder()("zenity");
    if (program.empty()) program = Finder()("kdialog");
    // With nothing to show, this returns before OnShow, so neither OnShow nor OnClose is raised.
    if (!portalBus && program.empty()) return false;
    if (OnShow) OnShow(this);
    // The desktop portal first; a chooser program where there is none.
    std::optional<std::vector<String>> chosen;
    // No value means the portal could not be asked, and the chooser program gets its turn. An
    // empty list means it was asked and gave no file, so a second dialog must not open.
    if (portalBus) chosen = portal::OpenFile(BuildPortalRequest());
    if (!chosen && !program.empty()) {
        std::string out;
        // A non-zero exit code, such as that of a cancelled dialog, leaves `chosen` unset.
        if (Runner()(BuildChooserArguments(program), out) == 0) {
            chosen.emplace();
            size_t start = 0;
            // Empty lines are skipped, so the newline that ends the output adds no file:
            // "/a\n/b\n" gives two.
            while (start < out.size()) {
                size_t nl = out.find('\n', start);
                if (nl == std::string::npos) nl = out.size();
                std::string line = out.substr(start, nl - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) chosen->push_back(rtl::Utf8ToString(line));
                start = nl + 1;
            }
        }
    }
    if (OnClose) OnClose(this);
    if (!chosen || chosen->empty()) return false;
    std::vector<String>& files = *chosen;
    // The list is known not to be empty here, so this can only shorten it.
    if (!m_options.Contains(ofAllowMultiSelect)) files.resize(1);
    if (m_options.Contains(ofFileMustExist))
        for (const String& f : files)
            if (!rtl::FileExists(f)) return false;
    // Reached only after every check has passed, so one missing file rejects the whole selection
    // without changing the dialog.
    m_files->Clear();
    for (const String& f : files) m_files->Add(f);
    m_fileName = files.front();
    return true;
}

} // namespace vcl
