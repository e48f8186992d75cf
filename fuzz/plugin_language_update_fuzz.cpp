// A hostile repository host's replies to a translation update: the head-commit reply,
// the fetched manifest and the repository address from arbitrary bytes, with every
// other answer fixed. Nothing may crash or hang.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/tempdir.h"
#include "plugin/language_sources.h"

namespace {

// Three parts split at the first two NUL bytes.
std::string_view part(std::string_view& in) {
  size_t nul = in.find('\0');
  std::string_view out = in.substr(0, nul);
  in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuv;
  static base::TempDir cache("zuv-fuzz-lang");
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string head(part(in)), manifest(part(in)), address(in);
  (void)plugin::releaseNumbers(manifest);
  (void)plugin::languageRepository(address);
  plugin::LanguageClient client = [&](const net::Request& r) -> base::Result<net::Response> {
    net::Response resp;
    resp.Status = 200;
    if (r.URL.find("/commits/HEAD") != std::string::npos) {
      resp.Body = head;
    } else if (r.URL.find("plugin.zuv.json") != std::string::npos) {
      resp.Body = manifest;
    } else {
      resp.Body = R"({"menu.file": "Fichier"})";
    }
    if (resp.Body.size() > r.MaxBody) resp.Body.resize(r.MaxBody);
    return resp;
  };
  plugin::LanguageUpdateRequest req;
  req.Repo = address.empty() ? "https://github.com/o/n" : address;
  req.CacheBase = cache.path();
  req.Installed = {{"fr", "Français", "fr.json", "", ""}};
  (void)plugin::FetchLanguageUpdate(base::Context::Background(), client, "1.4.0", req);
  req.Repo = "https://github.com/o/n";
  (void)plugin::FetchLanguageUpdate(base::Context::Background(), client, "1.4.0", req);
  return 0;
}
