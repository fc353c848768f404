// The floor of the CalDAV upload benchmark: the least any uploader must do
// to create the same resources. One libcurl handle, so one connection, PUTs
// each resource with If-None-Match: * and basic authentication, and nothing
// else: no collection check, no retries, no progress.
//
// bench_caldav_floor COLLECTION_URL USER BODIES; the password comes from
// OVCONV_CALDAV_PASSWORD, and BODIES holds, one after another, a line
// "NAME SIZE" and then the SIZE bytes of that resource's body.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
    const char* password = std::getenv("OVCONV_CALDAV_PASSWORD");
    if (argc != 4 || !password) {
        std::fprintf(stderr, "usage: OVCONV_CALDAV_PASSWORD=... %s COLLECTION_URL USER BODIES\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    const std::string bodies((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string base = argv[1];
    if (base.empty() || base.back() != '/') base += '/';

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Content-Type: text/calendar"));
    headers.reset(curl_slist_append(headers.release(), "If-None-Match: *"));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, argv[2]);
    curl_easy_setopt(c, CURLOPT_PASSWORD, password);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);

    int failed = 0;
    for (std::size_t at = 0; at < bodies.size();) {
        const std::size_t lineEnd = bodies.find('\n', at);
        const std::size_t blank = bodies.find(' ', at);
        if (lineEnd == std::string::npos || blank > lineEnd) break;
        const std::string name = bodies.substr(at, blank - at);
        const std::size_t size = std::stoul(bodies.substr(blank + 1, lineEnd - blank - 1));
        const std::string url = base + name;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, bodies.data() + lineEnd + 1);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        long status = 0;
        if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status / 100 != 2)
            ++failed;
        at = lineEnd + 1 + size;
    }
    curl_global_cleanup();
    return failed == 0 ? 0 : 1;
}
