// The host terminal's own colours (foreground, background, cursor, selection and the
// sixteen standard colours), asked on demand by OSC queries on one background worker
// and read later as a snapshot.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/context.h"
#include "base/timer.h"
#include "term/osc_reader.h"

namespace zuv::app {

// One colour query: the reply arrives once on the returned queue.
class TerminalColorQuerier {
 public:
  virtual ~TerminalColorQuerier() = default;
  virtual std::shared_ptr<term::OSCReplyQueue> Query(const std::string& code, std::chrono::nanoseconds timeout) = 0;
};

// Queries through the screen's reply reader.
std::shared_ptr<TerminalColorQuerier> NewOSCQuerier(std::shared_ptr<term::OSCReader> reader);

// What the application and the plugin bridge see of the capture.
class TerminalPaletteSource {
 public:
  virtual ~TerminalPaletteSource() = default;
  virtual void Request() = 0;
  // The status ("unavailable", "pending", "partial", "complete") and a copy of the
  // colours by query code.
  virtual std::pair<std::string, std::map<std::string, std::string>> Snapshot() = 0;
};

class TerminalPalette : public TerminalPaletteSource {
 public:
  static constexpr auto kQueryTimeout = std::chrono::milliseconds(350);
  // "10", "11", "12", "17", then "4;0" to "4;15".
  static const std::vector<std::string>& Codes();

  explicit TerminalPalette(std::shared_ptr<TerminalColorQuerier> osc);
  // Closes and joins the worker.
  ~TerminalPalette() override;
  TerminalPalette(const TerminalPalette&) = delete;
  TerminalPalette& operator=(const TerminalPalette&) = delete;

  // Starts a pass; during a pass, asks for exactly one more. Nothing once closed.
  void Request() override;
  std::pair<std::string, std::map<std::string, std::string>> Snapshot() override;
  // Final: wakes and joins the worker, settles the status on what was gathered.
  void Close();

 private:
  void settle();
  void capture();

  std::shared_mutex mu;
  std::map<std::string, std::string> colors;
  std::string status = "unavailable";
  bool pending = false;
  bool queued = false;
  bool closed = false;
  std::shared_ptr<TerminalColorQuerier> osc;
  base::Context ctx = base::Context::Background();
  base::CancelHandle cancel;
  base::WorkerGroup workers;
};

std::shared_ptr<TerminalPalette> NewTerminalPalette(std::shared_ptr<TerminalColorQuerier> osc);

}  // namespace zuv::app
