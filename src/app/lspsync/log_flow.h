// The lines servers and plugins write to their logs from other threads, on their way to
// the Output panel. They are gathered from any thread and handed to the UI loop one
// batch per step, with at most one step waiting, so a source that writes millions of
// lines costs the loop a step per frame instead of one per line. Past a rate per source
// the lines are counted and dropped, and a note says how many.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "asynctask/clock.h"

namespace zuv::app {

class ServerLogFlow : public std::enable_shared_from_this<ServerLogFlow> {
 public:
  struct Line {
    std::string Server, Level, Text;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Limits {
    double PerSecond = 200;  // kept per server, on average
    size_t Burst = 500;       // kept per server at once, and waiting in all
    size_t MaxLineBytes = 16384;
    std::chrono::milliseconds NoteEvery{1000};
  };
  // post hands a step to the UI loop (false: it never arrives); deliver runs there with
  // the lines of one step.
  using Post = std::function<bool(std::function<void()>)>;
  using Deliver = std::function<void(std::vector<Line>)>;

  static std::shared_ptr<ServerLogFlow> Make(std::shared_ptr<asynctask::Clock> clock, Post post, Deliver deliver,
                                             Limits limits);
  ~ServerLogFlow();

  // Any thread.
  void Add(const std::string& server, const std::string& level, std::string_view text);

  // The note that stands for lines left out.
  static std::string DroppedNote(uint64_t lines);

 private:
  ServerLogFlow(std::shared_ptr<asynctask::Clock> clock, Post post, Deliver deliver, Limits limits);
  struct Server {
    double tokens = 0;
    asynctask::TimePoint refilled{};
    bool seen = false;
    uint64_t dropped = 0;
    asynctask::TimePoint noted{};
    bool everNoted = false;
  };
  // Under mu_.
  void postLocked(std::unique_lock<std::mutex>& lock);
  // UI loop.
  void step();

  std::shared_ptr<asynctask::Clock> clock_;
  Post post_;
  Deliver deliver_;
  Limits limits_;
  std::mutex mu_;  // guards everything below
  std::map<std::string, Server> servers_;
  std::vector<Line> waiting_;
  bool posted_ = false;
  std::shared_ptr<asynctask::Timer> noteTimer_;
};

}  // namespace zuv::app
