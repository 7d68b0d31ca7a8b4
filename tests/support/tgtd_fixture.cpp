/*
 * Runs a private tgtd for tests. start picks a free loopback port and spawns the daemon in the
 * foreground with a control port derived from it. It polls until the daemon accepts connections
 * and answers tgtadm, over at most three attempts. configure then creates target 1 with one
 * sparse-file LUN per size, every tgtadm call going through admin. stop takes the target down,
 * then ends the daemon, falling back to signals.
 */
#include "support/tgtd_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace dv::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStartAttempts = 3;
constexpr auto kStartTimeout = milliseconds(5000);
constexpr auto kAdminTimeout = milliseconds(10000);
constexpr auto kExitGrace = milliseconds(3000);

std::string program(const char* name) {
  std::string system = std::string("/usr/sbin/") + name;
  // The /usr/sbin copy is preferred; otherwise posix_spawnp looks the bare name up on PATH.
  return ::access(system.c_str(), X_OK) == 0 ? system : name;
}

// A port nobody listens on right now (the kernel's choice for an ephemeral bind).
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Binding port 0 lets the kernel choose. The socket is closed before tgtd binds the port, so a
  // clash is possible, and start retries when one happens. Returns 0 when any step fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Starts a program with its output appended to `log`; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null, stdout appends to the log, and stderr duplicates stdout, so both
  // streams land in the log.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

// Waits for the child to end; its exit status, or -1 when it is still running at the deadline.
int waitFor(pid_t pid, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Exit code when the child exited, 128 plus the signal number when a signal ended it, 255 when
    // waitpid fails; polled every 20 ms.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return 255;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::string lastLines(const std::string& path, size_t count) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  // Example: a five-line log with count 3 gives "line3 / line4 / line5"; a missing file gives an
  // empty string.
  size_t from = lines.size() > count ? lines.size() - count : 0;
  for (size_t i = from; i < lines.size(); ++i) out += (out.empty() ? "" : " / ") + lines[i];
  return out;
}

}  // namespace

TgtdFixture::TgtdFixture(const std::vector<uint64_t>& lunBytes) {
  // configure runs only when the daemon came up; otherwise start has already set error_ and
  // unavailable_.
  if (start()) configure(lunBytes);
}

TgtdFixture::~TgtdFixture() {
  stop();
}

std::string TgtdFixture::url(size_t disk) const {
  return "iscsi://127.0.0.1:" + std::to_string(port_) + "/" + kTargetName + "/" +
         std::to_string(disk + 1);
}

std::string TgtdFixture::backingFile(size_t disk) const {
  return dir_.file("lun" + std::to_string(disk + 1) + ".img");
}

bool TgtdFixture::start() {
  std::string log = dir_.file("tgtd.log");
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = freePort();
    // The control socket's number (at most 32767) only needs to differ from other
    // daemons'; the free TCP port gives one. A clash makes tgtd fail, and we try again.
    controlPort_ = port_ % 32768 == 0 ? 1 : port_ % 32768;
    // -f keeps tgtd in the foreground, so pid_ is the daemon and waitpid sees it end. Example:
    // port 45000 gives control port 12232.
    pid_ = spawn({program("tgtd"), "-f", "-C", std::to_string(controlPort_), "--iscsi",
                  "portal=127.0.0.1:" + std::to_string(port_)},
                 log);
    // A program that cannot be spawned ends all attempts at once.
    if (pid_ < 0) break;
    auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
      int status = 0;
      // If the daemon exited, as on a port clash, this attempt ends; with pid_ at -1 the stop
      // below returns at once.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      // Ready means the portal accepts TCP and the target listing through tgtadm exits 0.
      if (listening(port_) && admin({"--mode", "target", "--op", "show"}) == 0) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    stop();  // a daemon that never became ready
  }
  // After three failed attempts the daemon counts as unavailable, also when it ran but never
  // became ready.
  unavailable_ = true;
  error_ = "tgtd could not be started (" + lastLines(log, 3) + ")";
  return false;
}

bool TgtdFixture::configure(const std::vector<uint64_t>& lunBytes) {
  auto fail = [&](const std::string& what) {
    // The last three lines of tgtadm.log go into error_; LUNs added before the failure stay.
    error_ = what + " (" + lastLines(dir_.file("tgtadm.log"), 3) + ")";
    return false;
  };
  if (admin({"--lld", "iscsi", "--mode", "target", "--op", "new", "--tid", "1", "--targetname",
             kTargetName}) != 0) {
    return fail("tgtadm could not create the target");
  }
  for (size_t i = 0; i < lunBytes.size(); ++i) {
    if (!makeSparseFile(backingFile(i), lunBytes[i])) return fail("cannot make " + backingFile(i));
    if (admin({"--lld", "iscsi", "--mode", "logicalunit", "--op", "new", "--tid", "1", "--lun",
               std::to_string(i + 1), "--backing-store", backingFile(i)}) != 0) {
      return fail("tgtadm could not add LUN " + std::to_string(i + 1));
    }
    disks_ = i + 1;
  }
  // With no sizes given the target is still created and bound, with no disks.
  if (admin({"--lld", "iscsi", "--mode", "target", "--op", "bind", "--tid", "1",
             "--initiator-address", "127.0.0.1"}) != 0) {
    return fail("tgtadm could not open the target to 127.0.0.1");
  }
  return true;
}

int TgtdFixture::admin(const std::vector<std::string>& args) {
  // -C comes first so that each tgtadm talks to this daemon's control port.
  std::vector<std::string> full = {program("tgtadm"), "-C", std::to_string(controlPort_)};
  full.insert(full.end(), args.begin(), args.end());
  pid_t pid = spawn(full, dir_.file("tgtadm.log"));
  if (pid < 0) return -1;
  int status = waitFor(pid, kAdminTimeout);
  // A tgtadm still running after 10 s is killed and reaped, and -1 is returned.
  if (status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return status;
}

void TgtdFixture::stop() {
  // A second call, or one after start gave up, returns here because pid_ is -1.
  if (pid_ < 0) return;
  // SIGTERM alone leaves tgtd running while it has targets: take them down first, then ask
  // the daemon itself to end.
  admin({"--lld", "iscsi", "--mode", "target", "--op", "update", "--tid", "1", "--name", "state",
         "--value", "offline"});
  admin({"--lld", "iscsi", "--mode", "target", "--op", "delete", "--force", "--tid", "1"});
  // These tgtadm results are ignored; the daemon then gets 3 s to exit before SIGTERM and another
  // 3 s before SIGKILL.
  admin({"--mode", "system", "--op", "delete"});
  if (waitFor(pid_, kExitGrace) < 0) {
    ::kill(pid_, SIGTERM);
    if (waitFor(pid_, kExitGrace) < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // error_ is left as it was, so ok() still reports the setup's outcome after stop.
  pid_ = -1;
  // The daemon leaves its control socket behind.
  std::string socket = "/var/run/tgtd/socket." + std::to_string(controlPort_);
  ::unlink(socket.c_str());
  ::unlink((socket + ".lock").c_str());
}

}  // namespace dv::test
