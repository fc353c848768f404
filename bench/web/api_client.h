#pragma once
// A client of the web service's API as a browser's page is one: each call a
// POST of multipart/form-data with the files of a folder (each part named
// "file", its file name the path below the folder) and the fields, over a
// connection the client keeps from one call to the next.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovw::bench {

struct UploadFile {
    std::string name;  // the path relative to the folder dropped
    std::string bytes;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct ApiAnswer {
    long status = 0;   // the HTTP status; 0 when none came
    std::string body;  // the answer's bytes
    double seconds = 0;
    std::string error;  // libcurl's words when the call failed
};

class ApiClient {
public:
    // `forwardedFor`, when not empty, is sent as X-Forwarded-For, as a
    // proxy in front of the service would for the client it serves.
    explicit ApiClient(std::string forwardedFor = "");
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // POSTs the files and fields to `url` and waits for the whole answer.
    ApiAnswer post(const std::string& url, const std::vector<UploadFile>& files, const FormFields& fields);

private:
    CURL* curl_;
    curl_slist* headers_ = nullptr;
};

}  // namespace ovw::bench
