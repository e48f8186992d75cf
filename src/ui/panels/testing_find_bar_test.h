// A find or replace bar for tests over a fixed list of lines, recording what it asked
// its host.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/panels/find_bar.h"

namespace zuv::ui {

template <class Widget>
struct HostedBar {
  std::shared_ptr<Widget> w;
  std::vector<std::string> lines;
  int searches = 0;
  std::vector<FindMatch> visited;

  HostedBar(std::shared_ptr<Widget> bar, std::vector<std::string> l) : w(std::move(bar)), lines(std::move(l)) {
    w->OnSearch = [this](const std::string& q, const SearchOptions& o) {
      ++searches;
      auto found = FindInLines(lines, q, o);
      return found ? *found : std::vector<FindMatch>{};
    };
    w->OnNavigate = [this](const FindMatch& m) { visited.push_back(m); };
  }
  HostedBar(const HostedBar&) = delete;
  HostedBar& operator=(const HostedBar&) = delete;
};

}  // namespace zuv::ui
