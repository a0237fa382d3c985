#pragma once
// The program launched as a fresh process for a benchmark: the environment of
// this process less every QMERE_ switch, XDG_DATA_HOME and
// MESA_SHADER_CACHE_DIR, plus the variables given; its output goes nowhere.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qm::bench {

struct ProgramRun {
  bool ok = false;              // started and exited with status 0
  std::int64_t launchedNs = 0;  // the steady clock's nanoseconds when it was launched
  double ms = 0;                // launch to exit
  rusage usage{};               // its own (peak resident set, blocks written)
};

// `env`: NAME=VALUE entries.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& env) {
  ProgramRun out;
  std::vector<std::string> all;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QMERE_", 6) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 &&
        std::strncmp(*e, "MESA_SHADER_CACHE_DIR=", 22) != 0)
      all.emplace_back(*e);
  all.insert(all.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = program;
  char* argv[] = {prog.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /*O_WRONLY*/, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  const auto start = std::chrono::steady_clock::now();
  out.launchedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return out;
  int status = 0;
  if (wait4(pid, &status, 0, &out.usage) != pid) return out;
  out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

}  // namespace qm::bench
