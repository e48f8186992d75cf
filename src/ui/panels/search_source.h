// A text held in memory that the workspace search reads besides the files.
#pragma once

#include <string>
#include <vector>

namespace zuv::ui {

struct DiffSearchSource {
  std::string TabName;             // what its hits are listed under
  std::string IconPath;            // the path its icon is chosen by
  std::vector<std::string> Lines;  // one searchable text per row
  friend bool operator==(const DiffSearchSource&, const DiffSearchSource&) = default;
};

}  // namespace zuv::ui
