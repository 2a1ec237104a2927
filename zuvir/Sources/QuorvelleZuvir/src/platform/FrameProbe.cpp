#include "QuorvelleZuvir/FrameProbe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QQuickWindow>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string>

namespace QuorvelleZuvir {

namespace {

// The descriptor once checked: an open pipe, kept from the programs this
// one starts; -1 otherwise.
int probeFd() {
  static const int fd = [] {
    const char* named = std::getenv("QUORVELLE_ZUVIR_FRAME_PIPE");
    if (!named || !*named) return -1;
    int value = -1;
    const std::string_view text(named);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 3) return -1;
    struct stat info {};
    if (::fstat(value, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
    ::fcntl(value, F_SETFD, FD_CLOEXEC);
    return value;
  }();
  return fd;
}

}  // namespace

bool FrameProbe::active() { return probeFd() >= 0; }

void FrameProbe::note(std::string_view event) {
  const int fd = probeFd();
  if (fd < 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  // One short write per line, so lines from the render thread and the main
  // thread never interleave.
  std::string line(event);
  line += ' ';
  line += std::to_string(ns);
  line += '\n';
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
}

std::unique_ptr<FrameProbe> FrameProbe::watching(QQuickWindow& window, std::string_view event) {
  if (!active()) return nullptr;
  std::unique_ptr<FrameProbe> probe(new FrameProbe);
  // Emitted on the render thread right after the swap.
  QObject::connect(
      &window, &QQuickWindow::frameSwapped, &window,
      [p = probe.get(), name = std::string(event)] {
        if (p->armed_.exchange(false)) note(name);
      },
      Qt::DirectConnection);
  return probe;
}

}  // namespace QuorvelleZuvir
