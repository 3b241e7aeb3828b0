// The one origin the window shows and answers: the embedded files' in a release build, the
// development server's on loopback port 1430 only in a build made with BRINDLEX_DEV_SERVER.
// Built into the unit tests of every build, and on its own by the development build's check
// (tests/cmake/shell.cmake), so both kinds of build run it.
#include <gtest/gtest.h>

#include "config/page_origins.h"

namespace {

using brindlex::config::development_build;
using brindlex::config::is_page_uri;
using brindlex::config::page_origin;
using brindlex::config::start_uri;

TEST(PageOrigins, TheWindowStartsOnThisBuildsOrigin) {
    if (development_build()) {
        EXPECT_STREQ(page_origin(), "http://127.0.0.1:1430");
        EXPECT_EQ(start_uri("/index.html"), "http://127.0.0.1:1430/");
    } else {
        EXPECT_STREQ(page_origin(), "brindlex://localhost");
        EXPECT_EQ(start_uri("/index.html"), "brindlex://localhost/index.html");
    }
    EXPECT_TRUE(is_page_uri(start_uri("/index.html")));
}

TEST(PageOrigins, OnlyPagesOfThatOriginAreShownAndAnswered) {
    enum Admitted { Release, Development, Never };
    struct Case {
        const char* uri;
        Admitted admitted;
    };
    const Case cases[] = {
        {"brindlex://localhost/index.html", Release},
        {"brindlex://localhost/assets/index-abc.js", Release},
        {"http://127.0.0.1:1430/", Development},
        {"http://127.0.0.1:1430/shell/App.tsx?t=1", Development},
        // Another port, host, scheme or an origin that only starts the same way.
        {"http://127.0.0.1:14300/", Never},
        {"http://127.0.0.1:1431/", Never},
        {"http://localhost:1430/", Never},
        {"https://127.0.0.1:1430/", Never},
        {"http://127.0.0.1:1430@elsewhere.example/", Never},
        {"brindlex://localhost.example/index.html", Never},
        {"brindlex://localhostx/index.html", Never},
        // The bare origin without a path, and nothing at all.
        {"http://127.0.0.1:1430", Never},
        {"brindlex://localhost", Never},
        {"", Never},
    };
    for (const auto& c : cases) {
        bool expected = c.admitted == (development_build() ? Development : Release);
        EXPECT_EQ(is_page_uri(c.uri), expected) << c.uri;
    }
}

}  // namespace
