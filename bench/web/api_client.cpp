/*
 * Uploads files and form fields through one libcurl easy handle, which lives as long as the client
 * so that connections can be reused. The constructor builds the header list once; post builds a
 * new form for each call, times the transfer and returns either libcurl's error or the HTTP status
 * with the body.
 */
#include "bench/web/api_client.h"

#include <chrono>

namespace ovw::bench {
namespace {

// Longer than the service's own request timeout: a call that hangs is the
// service's fault, and is told apart from a slow answer by its status.
constexpr long kCallTimeoutSeconds = 120;

// libcurl may deliver one answer in several pieces, so each is appended. Returning any other count
// than was offered would abort the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

ApiClient::ApiClient(std::string forwardedFor) : curl_(curl_easy_init()) {
    if (!forwardedFor.empty()) headers_ = curl_slist_append(nullptr, ("X-Forwarded-For: " + forwardedFor).c_str());
    // A browser's upload goes out at once, without waiting for a 100 Continue.
    headers_ = curl_slist_append(headers_, "Expect:");
}

ApiClient::~ApiClient() {
    // Both calls accept null, so a client whose handle never started is destroyed the same way.
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
}

ApiAnswer ApiClient::post(const std::string& url, const std::vector<UploadFile>& files, const FormFields& fields) {
    ApiAnswer answer;
    if (!curl_) {
        answer.error = "libcurl could not start";
        return answer;
    }
    // The handle only points to the form, which must therefore live until the transfer is over.
    std::unique_ptr<curl_mime, MimeFree> form(curl_mime_init(curl_));
    for (const UploadFile& file : files) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, "file");
        curl_mime_filename(part, file.name.c_str());
        // The explicit size lets the contents hold zero bytes; libcurl copies them into the part.
        curl_mime_data(part, file.bytes.data(), file.bytes.size());
    }
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, name.c_str());
        curl_mime_data(part, value.data(), value.size());
    }
    // The form and the answer's body are new in every call, so their options must be set again
    // before each transfer.
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, kCallTimeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(curl_);
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An HTTP error such as 404 is still CURLE_OK here and shows in the status; only a failed
    // transfer returns early, with status 0.
    if (code != CURLE_OK) {
        answer.error = curl_easy_strerror(code);
        return answer;
    }
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace ovw::bench
