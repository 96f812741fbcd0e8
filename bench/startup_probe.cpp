// Starts a program under the X server of DISPLAY and prints the milliseconds until it maps
// its first top-level window, and the processor time its threads had by then (steadier
// than the first on a busy machine); the program is then ended.
#include <X11/Xlib.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The first MapNotify of a child of the root window, or false after `limit`.
bool AwaitMapping(Display* display, Clock::time_point limit) {
  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) return true;
    }
    const auto left = limit - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval wait{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    if (select(fd + 1, &readable, nullptr, nullptr, &wait) < 0 && errno != EINTR) return false;
  }
}

// The time on a processor of every thread of `pid` so far, from /proc (in nanoseconds).
double CpuMilliseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  double total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::FILE* file = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
    if (!file) continue;
    unsigned long long ns = 0;
    if (std::fscanf(file, "%llu", &ns) == 1) total += ns / 1e6;
    std::fclose(file);
  }
  closedir(dir);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup-probe PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "startup-probe: cannot open the display\n");
    return 1;
  }
  // Watching before the program starts, so that no mapping can come first.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("startup-probe: fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "startup-probe: cannot run %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  const bool mapped = AwaitMapping(display, start + std::chrono::seconds(20));
  const auto end = Clock::now();
  const double cpu = CpuMilliseconds(child);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(display);
  if (!mapped) {
    std::fprintf(stderr, "startup-probe: %s mapped no window\n", argv[1]);
    return 1;
  }
  std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(end - start).count(), cpu);
  return 0;
}
