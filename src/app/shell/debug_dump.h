// The interface described for automation and problem reports: the screen as text and
// a JSON record of the interface state. UI loop only.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "base/error.h"
#include "widgets/widget.h"

namespace zuv::app {

class App;

// The record, keys in their fixed order.
nlohmann::ordered_json BuildDebugState(App& app);
// Two-space indented JSON (compact with indent -1) with <, > and & escaped, no final
// line feed.
std::string EncodeDebugState(const nlohmann::ordered_json& v, int indent = 2);

// One widget and the part of its subtree the dump shows.
nlohmann::ordered_json walkWidget(widgets::Widget* w);
// The widget's class without its namespace and trailing "Widget".
std::string widgetTypeName(widgets::Widget* w);

// Writes data whole to path, created or truncated with mode 0644; the folder must exist.
base::Error writeDumpFile(const std::string& path, std::string_view data);

}  // namespace zuv::app
