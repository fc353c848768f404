// The page built into the service: every file the page names is served with
// its content type, nothing else is, and the page needs nothing the service's
// Content-Security-Policy refuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "converter/web/page/web_assets.h"

namespace ovw::web {
namespace {

std::string TextOf(const WebAsset& asset) { return std::string(asset.bytes.begin(), asset.bytes.end()); }

std::string ThePage() {
    auto page = FindAsset("/");
    EXPECT_TRUE(page.has_value());
    return page ? TextOf(*page) : std::string();
}

TEST(WebAssets, EveryFileThePageNamesIsServedWithItsType) {
    struct Named {
        std::string_view element;  // the HTML that names it
        std::string_view path;
        std::string_view contentType;
    };
    const Named kNamed[] = {
        {R"(<script src="/app.js" defer></script>)", "/app.js", "text/javascript; charset=utf-8"},
        {R"(<link rel="stylesheet" href="/app.css">)", "/app.css", "text/css; charset=utf-8"},
        {R"(<link rel="icon" href="/icon.svg" type="image/svg+xml">)", "/icon.svg", "image/svg+xml"},
        {"", "/index.html", "text/html; charset=utf-8"},
    };
    const std::string page = ThePage();
    EXPECT_EQ(FindAsset("/")->contentType, "text/html; charset=utf-8");
    for (const Named& named : kNamed) {
        EXPECT_NE(page.find(named.element), std::string::npos) << named.element;
        auto asset = FindAsset(named.path);
        ASSERT_TRUE(asset.has_value()) << named.path;
        EXPECT_EQ(asset->contentType, named.contentType) << named.path;
        EXPECT_FALSE(asset->bytes.empty()) << named.path;
    }
    // Nothing else the page loads from anywhere.
    const std::regex anyReference(R"re((src|href)="([^"]*)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), anyReference); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(FindAsset((*it)[2].str()).has_value()) << (*it)[0];
}

TEST(WebAssets, OtherPathsAreNotFound) {
    for (std::string_view path : {"", "app.js", "/APP.JS", "/app.js/", "/app.js?x=1", "/../app.js", "//app.js",
                                  "/web_assets.h", "/CMakeLists.txt", "/embed_assets.cmake", "/api/scan"})
        EXPECT_FALSE(FindAsset(path).has_value()) << path;
}

// The policy allows scripts and styles from the service's own files only: an
// inline script, a style element or attribute, or a handler attribute
// would be refused by the browser and leave the page without it.
TEST(WebAssets, ThePageHasNoInlineScriptOrStyle) {
    const std::string page = ThePage();
    EXPECT_FALSE(std::regex_search(page, std::regex(R"(<script(?![^>]*\bsrc=)[^>]*>)", std::regex::icase)));
    EXPECT_EQ(page.find("<style"), std::string::npos);
    EXPECT_FALSE(std::regex_search(page, std::regex(R"(\s(style|on[a-z]+)=)", std::regex::icase)));
    EXPECT_FALSE(std::regex_search(page, std::regex(R"re((src|href)="(https?:)?//)re")));
}

}  // namespace
}  // namespace ovw::web
