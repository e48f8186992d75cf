// The engine's guard against its own optimisations: a test switch under which compile
// and search use no tree reduction, analysis or search aid, so that results can be
// compared with and without them. Every optimisation consults it.
#pragma once

namespace zuv::matchwork::syntax {

// Whether the switch is on for compiles on this thread.
bool OptimizationsOff();

// Turns the switch on for this thread while it lives.
class NoOptimizations {
 public:
  NoOptimizations();
  ~NoOptimizations();
  NoOptimizations(const NoOptimizations&) = delete;
  NoOptimizations& operator=(const NoOptimizations&) = delete;

 private:
  bool previous_;
};

}  // namespace zuv::matchwork::syntax
