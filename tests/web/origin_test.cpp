// Origins in one spelling, and which handshakes may open the stream.
#include <gtest/gtest.h>

#include "origin.h"

using namespace arena::web;

namespace {

struct NormalCase {
    const char* text;
    const char* normal; // nullptr: not an origin
};

class NormalOriginTest : public testing::TestWithParam<NormalCase> {};

TEST_P(NormalOriginTest, OneSpelling) {
    std::optional<std::string> normal = normalOrigin(GetParam().text);
    if (GetParam().normal) {
        ASSERT_TRUE(normal.has_value()) << GetParam().text;
        EXPECT_EQ(*normal, GetParam().normal);
    } else {
        // The message is evaluated only when the check fails, and then normal holds a value, so it
        // can be dereferenced here.
        EXPECT_FALSE(normal.has_value()) << *normal;
    }
}

// Scheme and host become lower case, one closing slash goes, and a port is dropped only when it is
// the default of its own scheme: 80 goes with http but stays with https. Ports are compared as
// numbers, so 08080 becomes 8080, and must lie in 1..65535. A path, a user name or an unclosed
// bracket makes the text no origin.
INSTANTIATE_TEST_SUITE_P(
    Texts, NormalOriginTest,
    testing::Values(NormalCase{"http://localhost:8080", "http://localhost:8080"},
                    NormalCase{"HTTP://LocalHost:8080/", "http://localhost:8080"},
                    NormalCase{"http://a.example:80", "http://a.example"},
                    NormalCase{"https://a.example:443", "https://a.example"},
                    NormalCase{"https://a.example:80", "https://a.example:80"},
                    NormalCase{"http://[::1]:8080", "http://[::1]:8080"},
                    NormalCase{"http://[::1]", "http://[::1]"},
                    NormalCase{"http://a.example:08080", "http://a.example:8080"},
                    NormalCase{"a.example:8080", nullptr}, NormalCase{"null", nullptr},
                    NormalCase{"http://", nullptr}, NormalCase{"http://a:0", nullptr},
                    NormalCase{"http://a:65536", nullptr}, NormalCase{"http://a:", nullptr},
                    NormalCase{"http://a/path", nullptr}, NormalCase{"http://u@a", nullptr},
                    NormalCase{"http://[::1:80", nullptr}, NormalCase{"ht tp://a", nullptr}));

TEST(OriginAllowed, OwnHostAbsentOrListed) {
    const std::vector<std::string> none, listed = {"http://class.example:3000"};
    // An absent origin is allowed, but an empty one, checked below, is refused.
    EXPECT_TRUE(originAllowed(std::nullopt, "127.0.0.1:8080", none));
    EXPECT_TRUE(originAllowed("http://127.0.0.1:8080", "127.0.0.1:8080", none));
    // Host carries no scheme, so either scheme matches it. The port must still agree: without one,
    // http means 80 and not 8080.
    EXPECT_TRUE(originAllowed("https://127.0.0.1:8080", "127.0.0.1:8080", none));
    EXPECT_FALSE(originAllowed("http://127.0.0.1", "127.0.0.1:8080", none));
    EXPECT_FALSE(originAllowed("http://evil.example", "127.0.0.1:8080", none));
    EXPECT_FALSE(originAllowed("", "127.0.0.1:8080", none));
    EXPECT_FALSE(originAllowed("http://127.0.0.1:8080", "", none));
    // The origin is normalised before it is looked up in the list, so capitals and the closing
    // slash do not matter.
    EXPECT_TRUE(originAllowed("http://CLASS.example:3000/", "127.0.0.1:8080", listed));
    EXPECT_FALSE(originAllowed("http://class.example:3000", "127.0.0.1:8080", none));
}

} // namespace
