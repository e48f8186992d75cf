// Shared by the view's tests: emulators fed text, frames into off-screen surfaces, and
// a real program on a pseudo-terminal that prints every byte it receives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "terminal/terminal.h"
#include "ui/termview/frame.h"
#include "ui/termview/terminal_widget.h"
#include "widgets/surface.h"
#include "xterm/terminal.h"

namespace zuv::ui::testing {

using namespace std::chrono_literals;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

inline std::unique_ptr<xterm::Terminal> emulator(int cols, int rows, int scrollback, std::string_view output) {
  auto t = xterm::New(xterm::WithCols(cols), xterm::WithRows(rows), xterm::WithScrollback(scrollback));
  t->Write(output);
  return t;
}

inline const term::Cell& cellAt(const widgets::VirtualSurface& s, int64_t x, int64_t y) {
  const term::Cell* c = s.CellAt(x, y);
  EXPECT_NE(c, nullptr) << x << "," << y;
  static const term::Cell none;
  return c ? *c : none;
}

inline std::string hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// A view of cols × rows at (0, 0) over a shell script that stays open afterwards.
inline std::shared_ptr<TerminalWidget> shellView(const std::string& script, int cols = 80, int rows = 24) {
  auto t = terminal::Terminal::New("/bin/sh", cols, rows, 1000, {}, "", {"-c", script + "; exec sleep 600"});
  EXPECT_TRUE(t.ok());
  auto w = std::make_shared<TerminalWidget>();
  if (!t.ok()) return w;
  w->Term = std::shared_ptr<terminal::Terminal>(std::move(*t));
  w->Term->Run();
  w->SetRect({0, 0, cols, rows});
  return w;
}

// A shell that switches its terminal to raw mode, prints `modes` (escape sequences
// that set the emulator's modes) and then every byte it reads, in hexadecimal.
class Probe {
 public:
  explicit Probe(const std::string& modes = "", int cols = 80, int rows = 24) {
    auto t = terminal::Terminal::New("/bin/sh", cols, rows, 1000, {}, "", {"-c", Script(modes)});
    EXPECT_TRUE(t.ok()) << t.error().message();
    if (!t.ok()) return;
    term = std::shared_ptr<terminal::Terminal>(std::move(*t));
    term->Run();
    EXPECT_TRUE(eventually([&] { return term->RawTail().find("ready:") != std::string::npos; }));
  }
  // Watches a session started elsewhere (an application's terminal) that runs Script().
  explicit Probe(std::shared_ptr<terminal::Terminal> t) : term(std::move(t)) {
    EXPECT_TRUE(eventually([&] { return term && term->RawTail().find("ready:") != std::string::npos; }));
  }

  // The shell script of the probe: /bin/sh -c Script(modes).
  static std::string Script(const std::string& modes = "") {
    return "stty raw -echo; printf '" + modes + "ready:'; exec od -v -An -tx1 -w1";
  }

  // Every byte the program reported so far.
  std::string received() {
    std::string tail = term->RawTail();
    size_t at = tail.find("ready:");
    std::string out;
    if (at == std::string::npos) return out;
    for (size_t i = at + 6; i + 1 < tail.size();) {
      if (std::isxdigit(static_cast<unsigned char>(tail[i])) && std::isxdigit(static_cast<unsigned char>(tail[i + 1]))) {
        out.push_back(static_cast<char>(std::stoi(tail.substr(i, 2), nullptr, 16)));
        i += 2;
      } else {
        ++i;
      }
    }
    return out;
  }

  // The bytes that arrived since the last call, once at least `n` have.
  std::string next(size_t n) {
    std::string got;
    eventually([&] { return (got = received()).size() >= seen_ + n; }, 20s);
    std::string fresh = got.size() > seen_ ? got.substr(seen_) : "";
    seen_ = got.size();
    return fresh;
  }

  std::shared_ptr<terminal::Terminal> term;

 private:
  size_t seen_ = 0;
};

}  // namespace zuv::ui::testing
