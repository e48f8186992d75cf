// The shutdown steps: registered during start-up, run once in reverse order from one
// place, on every return path.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zuv::cmd::zuv {

class ShutdownSteps {
 public:
  ShutdownSteps() = default;
  ShutdownSteps(const ShutdownSteps&) = delete;
  ShutdownSteps& operator=(const ShutdownSteps&) = delete;
  // Runs whatever is still registered.
  ~ShutdownSteps() { Run(); }

  void Register(std::string name, std::function<void()> fn);
  // Last registered first; a step may Halt the rest (the crash report does).
  void Run();
  void Halt() { halted_ = true; }
  // Names as registered.
  std::vector<std::string> Names() const;

  // Sees each step's name just before it runs; for tests.
  std::function<void(const std::string&)> OnStep;

 private:
  std::vector<std::pair<std::string, std::function<void()>>> steps_;
  bool halted_ = false;
};

}  // namespace zuv::cmd::zuv
