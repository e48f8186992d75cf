/*
 * Reads a release from JSON and finds the address of one of its assets. Decoding stops at the
 * first error, and the tag is checked last, so a document of the wrong shape is reported as such
 * before its tag is judged.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "update/version.h"

namespace zuv::update {

namespace {

// A present key must hold a string; null counts as absent.
base::Error readString(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  // Leaves out as it was, so an absent key ends up as an empty string.
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return base::Error::New(std::string("release: \"") + key + "\" is not a string");
  out = it->get<std::string>();
  return {};
}

}  // namespace

base::Result<Release> DecodeRelease(std::string_view json) {
  // The false turns exceptions off; a syntax error gives a discarded value instead.
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || base::JSONNulError(json)) return base::Error::New("release: invalid JSON document");
  if (!doc.is_object()) return base::Error::New("release: the document is not an object");
  Release r;
  if (auto err = readString(doc, "tag_name", r.Tag)) return err;
  if (auto err = readString(doc, "body", r.Notes)) return err;
  if (auto it = doc.find("assets"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return base::Error::New("release: \"assets\" is not a list");
    for (const auto& a : *it) {
      if (!a.is_object()) return base::Error::New("release: an asset is not an object");
      Asset x;
      if (auto err = readString(a, "name", x.Name)) return err;
      if (auto err = readString(a, "browser_download_url", x.URL)) return err;
      r.Assets.push_back(std::move(x));
    }
  }
  // Comparing the tag with itself only asks whether it parses as a version. A missing tag is empty
  // and fails here too.
  if (r.Tag == "dev" || !CompareVersions(r.Tag, r.Tag).ok())
    return base::Error::New("invalid release tag " + base::Quote(r.Tag));
  return r;
}

base::Result<std::string> AssetURL(const Release& r, std::string_view name) {
  // An entry without an address is passed over, so a later one of the same name can still match.
  for (const auto& a : r.Assets)
    if (a.Name == name && !a.URL.empty()) return a.URL;
  return base::Error::New("release " + r.Tag + " has no " + std::string(name) + " asset");
}

}  // namespace zuv::update
