/*
 * Opens libcurl with dlopen and fills a table of typed function pointers. LoadCurlLib does this
 * for a given library name; Curl does it once per process, adds curl's global initialisation and
 * keeps the outcome, good or bad, in static storage.
 */
#include "net/curl_lib.h"

#include <dlfcn.h>

#include <mutex>

namespace zuv::net {
namespace {

std::string lastDlError() {
  // dlerror returns null when no error is pending.
  const char* e = dlerror();
  return e ? e : "unknown error";
}

// Keeps only the first missing name for the message; F comes from the table field, so the cast
// gets the declared type.
template <typename F>
bool find(void* handle, const char* symbol, F& out, std::string& missing) {
  void* p = dlsym(handle, symbol);
  if (!p) {
    if (missing.empty()) missing = symbol;
    return false;
  }
  out = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

base::Result<CurlLib> LoadCurlLib(const std::string& name) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return base::Errorf("network library not available: {}", lastDlError());
  CurlLib l;
  std::string missing;
  find(handle, "curl_global_init", l.global_init, missing);
  find(handle, "curl_easy_init", l.easy_init, missing);
  find(handle, "curl_easy_setopt", l.easy_setopt, missing);
  find(handle, "curl_easy_perform", l.easy_perform, missing);
  find(handle, "curl_easy_getinfo", l.easy_getinfo, missing);
  find(handle, "curl_easy_cleanup", l.easy_cleanup, missing);
  find(handle, "curl_easy_strerror", l.easy_strerror, missing);
  find(handle, "curl_slist_append", l.slist_append, missing);
  find(handle, "curl_slist_free_all", l.slist_free_all, missing);
  find(handle, "curl_url", l.url, missing);
  find(handle, "curl_url_set", l.url_set, missing);
  find(handle, "curl_url_get", l.url_get, missing);
  find(handle, "curl_url_cleanup", l.url_cleanup, missing);
  find(handle, "curl_url_strerror", l.url_strerror, missing);
  find(handle, "curl_free", l.free, missing);
  if (!missing.empty()) {
    // Closed on failure only, as a returned table points into the library.
    dlclose(handle);
    return base::Errorf("network library not available: {} has no {}", name, missing);
  }
  return l;
}

base::Result<const CurlLib*> Curl() {
  static std::once_flag once;
  static base::Result<CurlLib> loaded = base::Error::New("network library not loaded");
  // Concurrent first callers wait here until loading and initialisation are finished.
  std::call_once(once, [] {
    loaded = LoadCurlLib("libcurl.so.4");
    if (loaded && loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      loaded = base::Error::New("network library not available: initialisation failed");
  });
  if (!loaded) return loaded.error();
  return &*loaded;
}

}  // namespace zuv::net
