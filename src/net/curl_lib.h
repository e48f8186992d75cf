#pragma once

#include <curl/curl.h>

#include <string>

#include "base/error.h"

namespace zuv::net {

// The libcurl functions zuv calls, looked up at run time: linking libcurl would load it and
// the forty-odd libraries it needs at every start, network or not.
struct CurlLib {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// Opens the shared library `name` and looks up every function above. The library stays
// loaded for the life of the process.
base::Result<CurlLib> LoadCurlLib(const std::string& name);

// libcurl, loaded and initialised on the first call; every call gives the same answer.
base::Result<const CurlLib*> Curl();

}  // namespace zuv::net
