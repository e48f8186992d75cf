#include "app/plugins/settings_api.h"

#include <nlohmann/json.hpp>

#include "app/shell/app.h"
#include "config/settings.h"

namespace zuv::app {

namespace {

using json = nlohmann::json;

// The settings encoded with their own field names as a generic tree; none when either
// step fails.
std::optional<json> settingsMap(const config::Settings& s) {
  auto text = s.MarshalJSON();
  if (!text) return std::nullopt;
  json tree = json::parse(*text, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return tree;
}

std::vector<std::string> keyParts(const std::string& key) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    size_t dot = key.find('.', start);
    out.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

const json* walk(const json& tree, const std::vector<std::string>& parts) {
  const json* at = &tree;
  for (const auto& part : parts) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(part);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The dotted keys under prefix where a and b differ: a value only one holds, or one
// both hold that is not the same (objects are compared key by key).
void differingKeys(const json& a, const json& b, const std::string& prefix, std::vector<std::string>& out) {
  if (a.is_object() && b.is_object()) {
    for (const auto& [k, v] : a.items()) {
      auto it = b.find(k);
      if (it == b.end()) {
        out.push_back(prefix + k);
      } else {
        differingKeys(v, *it, prefix + k + ".", out);
      }
    }
    for (const auto& [k, v] : b.items())
      if (!a.contains(k)) out.push_back(prefix + k);
    return;
  }
  if (a != b) {
    std::string key = prefix;
    if (!key.empty()) key.pop_back();
    out.push_back(key);
  }
}

}  // namespace

std::vector<std::string> changedSettingsKeys(const config::Settings& before, const config::Settings& after) {
  auto a = settingsMap(before), b = settingsMap(after);
  std::vector<std::string> out;
  // A record that cannot be encoded is taken as changed everywhere.
  if (!a || !b) return {""};
  differingKeys(*a, *b, "", out);
  return out;
}

std::optional<std::string> PluginSettingsAPI::Get(const std::string& key) {
  auto tree = settingsMap(app->Settings);
  if (!tree) return std::nullopt;
  const json* v = walk(*tree, keyParts(config::CanonicalSettingsKey(key)));
  if (!v) return std::nullopt;
  return v->dump();
}

base::Error PluginSettingsAPI::Set(const std::string& key, const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return base::Error::New("invalid settings value");
  // The key as the decoder reads it: a spelling in another letter case would be kept in
  // the file beside the real key and decoded over it at the next start.
  auto parts = keyParts(config::CanonicalSettingsKey(key));
  json tree = settingsMap(app->Settings).value_or(json::object());
  json* at = &tree;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    json& next = (*at)[parts[i]];
    if (!next.is_object()) next = json::object();
    at = &next;
  }
  const std::string& last = parts.back();
  if (value.is_null()) {
    // Removing the key alone would leave the live value: nil restores the built-in one.
    auto defaults = settingsMap(config::DefaultSettings());
    const json* def = defaults ? walk(*defaults, parts) : nullptr;
    if (def) {
      (*at)[last] = *def;
    } else {
      at->erase(last);
    }
  } else {
    (*at)[last] = std::move(value);
  }
  std::string encoded;
  try {
    encoded = tree.dump();
  } catch (const json::exception& e) {
    return base::Error::New(e.what());
  }
  // Decoded into a copy: a refused value leaves the live settings as they were.
  config::Settings next = app->Settings;
  if (auto err = next.UnmarshalJSON(encoded)) return err;
  app->Settings = std::move(next);
  return app->saveSettings(app->Settings);
}

}  // namespace zuv::app
