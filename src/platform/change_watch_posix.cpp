#include "platform/change_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/path_parts.h"
#include "platform/path_resolve.h"

#if defined(__linux__)
#include <sys/inotify.h>
#include <sys/signalfd.h>
#endif

namespace {

// What a directory's report of one of its files counts: written, put in
// place by rename or made, taken away or renamed out.
#if defined(__linux__)
constexpr std::uint32_t kDirectoryEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

// Reads what inotify holds: true when one event is about a watched file
// (or some were lost, which may have been).  A directory that went away
// leaves its files to the stamps.
bool readDirectoryEvents(ChangeWatch& watch, std::vector<std::string>& changed) {
    alignas(inotify_event) char buffer[8192];
    bool any = false;
    for (;;) {
        ssize_t n = ::read(watch.notify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) any = true;
            if (event->mask & IN_IGNORED) {
                for (WatchedFile& file : watch.files)
                    if (file.directoryWatch == event->wd) file.directoryWatch = -1;
                continue;
            }
            if (event->len == 0) continue;
            const WatchedFile* file = watchedFileIn(watch, event->wd, event->name);
            if (file == nullptr) continue;
            noteChanged(changed, file->name);
            any = true;
        }
    }
}
#endif

}  // namespace

FileStamp fileStampOnHost(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.present = true;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.file = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    return stamp;
}

bool catchStopSignals(ChangeWatch& watch) {
#if defined(__linux__)
    // Blocked, the signals wait in the process until read from the
    // signalfd: no handler runs, and none is lost between two waits.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&set, sig);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    watch.signals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    return watch.signals >= 0;
#else
    (void)watch;
    return false;
#endif
}

void watchFiles(ChangeWatch& watch, const std::vector<std::string>& names) {
    closeChangeWatch(watch);
    watch.files.clear();
    for (const std::string& name : names) {
        WatchedFile file;
        file.name = name;
        file.path = hostPath(name.c_str());
        file.leaf = lastPart(file.path);
        file.stamp = fileStampOnHost(file.path);
        watch.files.push_back(file);
    }
#if defined(__linux__)
    // The directories, not the files: a file put in place by rename is a
    // new file under the old name, which a watch of the old one would miss.
    // Where inotify cannot be had (no more instances or watches for this
    // user) the stamps alone tell.
    watch.notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.notify < 0) return;
    for (WatchedFile& file : watch.files) {
        const std::string directory = directoryPart(file.path);
        file.directoryWatch =
            ::inotify_add_watch(watch.notify, directory.empty() ? "." : directory.c_str(),
                                kDirectoryEvents | IN_ONLYDIR);
    }
#endif
}

WatchWake waitForChange(ChangeWatch& watch, int milliseconds, std::vector<std::string>& changed) {
    pollfd fds[2] = {{watch.signals, POLLIN, 0}, {watch.notify, POLLIN, 0}};
    int ready = ::poll(fds, 2, milliseconds);
    if (ready < 0 && errno != EINTR) return WatchWake::quiet;
    bool stopped = false, resized = false, reported = false;
#if defined(__linux__)
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        signalfd_siginfo info;
        while (::read(watch.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGWINCH)
                resized = true;
            else
                stopped = true;
        }
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) reported = readDirectoryEvents(watch, changed);
#endif
    if (stopped) return WatchWake::stopped;
    // The stamps too, when the directories said nothing: what the host does
    // not report is seen here.  Taken again after a report, so that the
    // next wait compares with the file as it is now.
    const bool stamped = stampsChanged(watch, changed);
    if (reported || stamped) return WatchWake::changed;
    return resized ? WatchWake::resized : WatchWake::quiet;
}

void closeChangeWatch(ChangeWatch& watch) {
    if (watch.notify >= 0) ::close(watch.notify);
    watch.notify = -1;
    for (WatchedFile& file : watch.files) file.directoryWatch = -1;
}
