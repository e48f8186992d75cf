/*
 * Keeps named steps as a stack and unwinds it from the back.
 */
#include "cmd/zuv/shutdown.h"

namespace zuv::cmd::zuv {

void ShutdownSteps::Register(std::string name, std::function<void()> fn) {
  steps_.emplace_back(std::move(name), std::move(fn));
}

void ShutdownSteps::Run() {
  while (!steps_.empty() && !halted_) {
    // The step leaves the list before it runs, so a nested Run cannot repeat it.
    auto step = std::move(steps_.back());
    steps_.pop_back();
    if (OnStep) OnStep(step.first);
    if (step.second) step.second();
  }
  steps_.clear();
}

std::vector<std::string> ShutdownSteps::Names() const {
  std::vector<std::string> out;
  for (const auto& s : steps_) out.push_back(s.first);
  return out;
}

}  // namespace zuv::cmd::zuv
