/*
 * Starts a child on three pipes and leaves it running while the test talks to it. Output is
 * collected only inside Pump, which WaitForConsole and Wait call in a loop, so out and err grow
 * only during those calls. Send and CloseInput drive the child's input, and a descriptor of -1
 * marks a stream as closed. Wait reaps the child, and the destructor kills and reaps one that was
 * not.
 */
#include "tests/support/live_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/support/run_binary.h"


namespace qkyt::testing {
namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

LiveRun::LiveRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& settings) {
  int in[2], out[2], err[2];
  // On failure pid_ stays -1, which Started reports as false.
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep in[1], or its own copy would stop it from ever seeing the end of its
    // input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    std::vector<std::string> env = ProgramEnvironment();
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    // The pointers refer into the strings of env, so env must not change from here to execve.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit leaves the stdio buffers and exit handlers copied from the test process alone.
    _exit(127);
  }
  close(in[0]);
  // The outputs reach their end only when no write end is open, so the parent gives up its copies.
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
  // This holds for the whole test process: writing to an ended child now fails with an error
  // instead of killing the tests.
  signal(SIGPIPE, SIG_IGN);
}

LiveRun::~LiveRun() {
  // A reaped process id may already belong to another process, so it is not signalled.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0)
      close(fd);
  }
}

bool LiveRun::WaitForConsole(const std::string& text, std::size_t from, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (err.find(text, from) == std::string::npos) {
    if (Clock::now() > deadline || !Pump(100))
      return err.find(text, from) != std::string::npos;
  }
  return true;
}

void LiveRun::Interrupt() { kill(pid_, SIGINT); }

void LiveRun::Send(const std::string& bytes) {
  // A short write counts as a failure too, and closes the input.
  if (in_ >= 0 && write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    CloseInput();
}

void LiveRun::CloseInput() {
  if (in_ >= 0)
    close(in_);
  in_ = -1;
}

int LiveRun::Wait(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // Both outputs are drained before waiting, since a child blocked on a full pipe would never
  // exit. Input is left open, so a program that reads to its end needs CloseInput first.
  while (Pump(100)) {
    if (Clock::now() > deadline)
      return -1;
  }
  int status = 0;
  for (;;) {
    // Closed outputs do not prove that the child has exited, so it is polled under the same
    // deadline.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_)
      break;
    if (Clock::now() > deadline)
      return -1;
    usleep(10000);
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool LiveRun::Pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0)
    fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0)
    fds[n++] = {err_, POLLIN, 0};
  if (n == 0)
    return false;
  poll(fds, n, timeoutMs);
  char buf[65536];
  for (int i = 0; i < n; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
      continue;
    // Both references are chosen before fd is set to -1, while the descriptor still tells the
    // streams apart.
    int& fd = fds[i].fd == out_ ? out_ : err_;
    std::string& into = fds[i].fd == out_ ? out : err;
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) {
      into.append(buf, static_cast<std::size_t>(r));
    } else if (r == 0 || errno != EAGAIN) {
      close(fd);
      fd = -1;
    }
  }
  return out_ >= 0 || err_ >= 0;
}

}  // namespace qkyt::testing
