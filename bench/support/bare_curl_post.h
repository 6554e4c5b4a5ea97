// The baseline the transport benchmarks are judged against: one HTTP POST with bare libcurl, a
// fresh easy handle, the same headers and body the library sends.
#pragma once

#include <curl/curl.h>

#include <string>

namespace benchsupport {

inline size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

inline bool BareCurlPost(const std::string& url, const std::string& body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  curl_slist* headers = nullptr;
  for (const char* h : {"Connection: Keep-Alive", "Content-Type:application/xml;charset=UTF-8",
                        "support-long-connection: true", "Accept-Encoding: identity", "Expect:"})
    headers = curl_slist_append(headers, h);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace benchsupport
