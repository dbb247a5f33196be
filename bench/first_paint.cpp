// Watches a program's first frame from outside, as the X server sees it: starts the program,
// puts a Damage object on every top-level window it creates before that window is mapped,
// and takes the time of the last damage before a quiet spell. Then it reads the program's
// peak resident memory and kills it.
//
//     first_paint [--quiet-ms MS] [--timeout-s S] [--memory-of NAME] [--verbose] -- PROGRAM
//                 [ARGUMENT...]
//
// --verbose lists every damage on standard error, with its time and rectangle. --memory-of
// reads the memory of the process, PROGRAM's own or one it started, whose command line starts
// with a file named NAME (case aside): under Wine, the Windows program rather than the loader.
// Prints "first-paint SECONDS" (from just before the program is started), "peak-rss KIB" and
// "cpu-ms MS", the processor time that process has used by then, its ended threads' included
// (the kernel counts it in clock ticks, 10 ms on Debian). Exit status 3: a window was mapped before
// its Damage object existed, so the run saw only part of the painting and must be repeated; 1: any
// other failure.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int exitFailure = 1;
constexpr int exitMappedTooEarly = 3;

double now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// VmHWM of /proc/PID/status: the peak resident set so far, in KiB; -1 when unreadable.
long peakResidentKib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The command line's first word of process pid, its file name only, in lower case.
std::string programNameOf(pid_t pid)
{
    std::ifstream commandLine("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(commandLine, first, '\0');
    const size_t slash = first.find_last_of("/\\");
    if (slash != std::string::npos)
        first.erase(0, slash + 1);
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return first;
}

// The fields of /proc/PID/stat after the command name, which is in parentheses and may hold
// blanks: the state first; empty when unreadable.
std::string statusFieldsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

pid_t parentOf(pid_t pid)
{
    char state = 0;
    int parent = -1;
    if (std::sscanf(statusFieldsOf(pid).c_str(), " %c %d", &state, &parent) != 2)
        return -1;
    return parent;
}

// User and system time of process pid in milliseconds, its ended threads' included; -1 when
// unreadable.
double processorMilliseconds(pid_t pid)
{
    unsigned long user = 0;
    unsigned long system = 0;
    // After the state: parent, group, session, terminal, its group, flags, four fault counts.
    if (std::sscanf(statusFieldsOf(pid).c_str(),
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1.0;
    return double(user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// pid itself or a process it started, directly or not, whose program is named name; -1 if
// there is none.
pid_t processNamed(pid_t pid, std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (programNameOf(pid) == name)
        return pid;
    DIR *processes = opendir("/proc");
    if (!processes)
        return -1;
    pid_t found = -1;
    while (const dirent *entry = readdir(processes)) {
        char *end = nullptr;
        const long candidate = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || candidate <= 0 || programNameOf(pid_t(candidate)) != name)
            continue;
        for (pid_t up = pid_t(candidate); up > 1; up = parentOf(up)) {
            if (up == pid) {
                found = pid_t(candidate);
                break;
            }
        }
        if (found > 0)
            break;
    }
    closedir(processes);
    return found;
}

int fail(const char *message)
{
    std::fprintf(stderr, "first_paint: %s\n", message);
    return exitFailure;
}

} // namespace

int main(int argc, char *argv[])
{
    double quietSeconds = 0.150;
    double timeoutSeconds = 20.0;
    bool verbose = false;
    std::string memoryOf;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "--quiet-ms" && first + 1 < argc)
            quietSeconds = std::atof(argv[++first]) / 1000.0;
        else if (option == "--timeout-s" && first + 1 < argc)
            timeoutSeconds = std::atof(argv[++first]);
        else if (option == "--memory-of" && first + 1 < argc)
            memoryOf = argv[++first];
        else if (option == "--verbose")
            verbose = true;
        else
            return fail("usage: first_paint [--quiet-ms MS] [--timeout-s S] [--memory-of NAME] "
                        "[--verbose] -- PROGRAM [ARG...]");
    }
    if (first >= argc)
        return fail("no program given");

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return fail("cannot connect to the X server");
    const xcb_query_extension_reply_t *extension =
        xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return fail("the X server has no DAMAGE extension");
    std::free(xcb_damage_query_version_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const uint8_t damageNotify = extension->first_event + XCB_DAMAGE_NOTIFY;

    // New top-level windows are children of the root: their creation and mapping reach a
    // client that selects SubstructureNotify on it.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const double started = now();
    if (verbose)
        std::fprintf(stderr, "started at %.6f s\n", started);
    const pid_t pid = fork();
    if (pid < 0)
        return fail("cannot fork");
    if (pid == 0) {
        close(xcb_get_file_descriptor(connection));
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "first_paint: cannot start %s: %s\n", argv[first],
                     std::strerror(errno));
        _exit(127);
    }

    // Each window watched, with the sequence number of its DamageCreate request.
    std::map<xcb_window_t, uint32_t> windows;
    double lastDamage = -1.0;
    bool mappedTooEarly = false;
    const int fd = xcb_get_file_descriptor(connection);
    int result = 0;
    for (;;) {
        const double time = now();
        if (lastDamage >= 0.0 && time - lastDamage >= quietSeconds)
            break;
        if (time - started > timeoutSeconds) {
            result = fail(lastDamage < 0.0 ? "no paint before the timeout"
                                           : "no quiet spell before the timeout");
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "first_paint: %s ended before its first frame was complete\n",
                         argv[first]);
            return exitFailure;
        }
        // Wake for the end of the quiet spell, and now and then to see whether the program
        // still runs.
        double wait = 0.050;
        if (lastDamage >= 0.0)
            wait = std::min(wait, lastDamage + quietSeconds - time);
        pollfd readable{fd, POLLIN, 0};
        poll(&readable, 1, std::max(0, int(wait * 1000.0 + 0.5)));
        const double received = now();

        while (auto event = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>(
                   xcb_poll_for_event(connection), &std::free)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event.get());
                if (created->parent != root)
                    continue;
                const xcb_damage_damage_t damage = xcb_generate_id(connection);
                const xcb_void_cookie_t cookie = xcb_damage_create(
                    connection, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                windows[created->window] = cookie.sequence;
                xcb_flush(connection);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
                auto found = windows.find(mapped->window);
                // The event carries the number of the last request of ours the server had
                // handled when the window was mapped: before the DamageCreate, the damage
                // of the first painting went unseen.
                if (found != windows.end() && event->full_sequence < found->second)
                    mappedTooEarly = true;
            } else if (type == damageNotify) {
                if (verbose) {
                    const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event.get());
                    std::fprintf(stderr, "damage %8.3f ms window 0x%x area %dx%d+%d+%d\n",
                                 (received - started) * 1000.0, notify->drawable,
                                 notify->area.width, notify->area.height, notify->area.x,
                                 notify->area.y);
                }
                lastDamage = received;
            }
            // Errors (a window gone again, an input-only window that takes no Damage) are
            // of no interest.
        }
        if (xcb_connection_has_error(connection)) {
            result = fail("the connection to the X server broke");
            break;
        }
    }

    const pid_t measured = memoryOf.empty() ? pid : processNamed(pid, memoryOf);
    const long peakKib = measured > 0 ? peakResidentKib(measured) : -1;
    const double processorMs = measured > 0 ? processorMilliseconds(measured) : -1.0;
    if (measured > 0 && measured != pid)
        kill(measured, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(connection);
    if (result != 0)
        return result;
    if (mappedTooEarly) {
        std::fprintf(stderr, "first_paint: a window was mapped before its Damage object existed\n");
        return exitMappedTooEarly;
    }
    if (peakKib < 0 || processorMs < 0.0)
        return fail("cannot read the program's peak resident memory or processor time");
    std::printf("first-paint %.6f\npeak-rss %ld\ncpu-ms %.0f\n", lastDamage - started, peakKib,
                processorMs);
    return 0;
}
