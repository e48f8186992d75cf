// The replace across the workspace that the Search panel asked for: one run at a time,
// its fresh scan on a background task, then a confirmation for all files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asynctask/task.h"
#include "base/context.h"
#include "base/error.h"
#include "search/find_all.h"
#include "widgets/widget.h"

namespace zuv::ui {
struct SearchReplaceRequest;
}

namespace zuv::app {

struct searchReplaceState {
  using Scan = std::function<base::Result<search::MatchesByPath>(
      const base::Context&, const search::Options&, const std::vector<std::string>&)>;
  std::shared_ptr<asynctask::Task<search::MatchesByPath>> task;  // made on the first run
  // The request being run; a delivery applies only while its run is still this one.
  std::shared_ptr<const ui::SearchReplaceRequest> request;
  uint64_t run = 0;
  Scan scan;  // unset: search::FindAllMatches
  widgets::WidgetPtr dialog;  // the confirmation while it is open
};

}  // namespace zuv::app
