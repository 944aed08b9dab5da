// The real arenasrv's console in the designed texts and in English
// (ARENA_LANG=en): the same run, the lines of each language.
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "serverprocess.h"
#include "testsocket.h"

namespace {

struct LanguageCase {
    const char* name;
    const char* arenaLang; // nullptr: ARENA_LANG unset
    std::string prompt;
    std::string waiting;
    std::string robotConnected;
    std::string viewerConnected;
    std::string requestTooLong;
    std::string bindFailed;
};

// ARENA_LANG as a case asks, for the servers started while it lives; the
// value it found comes back afterwards.
class LanguageSetting {
  public:
    explicit LanguageSetting(const char* value) {
        if (const char* was = std::getenv("ARENA_LANG")) saved_ = was;
        if (value)
            setenv("ARENA_LANG", value, 1);
        else
            unsetenv("ARENA_LANG");
    }
    ~LanguageSetting() {
        if (saved_)
            setenv("ARENA_LANG", saved_->c_str(), 1);
        else
            unsetenv("ARENA_LANG");
    }

  private:
    std::optional<std::string> saved_;
};

class ServerLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(ServerLanguage, ConsoleSpeaksTheLanguageAsked) {
    const LanguageCase& c = GetParam();
    LanguageSetting language(c.arenaLang);
    ServerProcess server;
    ASSERT_TRUE(server.waitForOut(c.waiting + "\n", 2)) << server.out();
    ASSERT_TRUE(server.waitForOut(c.prompt)) << server.out();

    TestSocket robot(server.robotPort());
    EXPECT_EQ(robot.request("getMyId"), "0");
    EXPECT_TRUE(server.waitForOut(c.robotConnected + "127.0.0.1\n")) << server.out();
    TestSocket viewer(server.viewerPort());
    EXPECT_TRUE(server.waitForOut(c.viewerConnected + "127.0.0.1\n")) << server.out();
    ASSERT_TRUE(robot.sendBytes(std::string(5000, 'x')));
    EXPECT_TRUE(robot.waitClosed());
    EXPECT_TRUE(server.waitForErr(c.requestTooLong + "\n")) << server.err();

    // A second server on the taken robot port: its own failure line, then the
    // line that was English from the start, the same in both.
    ServerProcess second({}, server.robotPort(), 0);
    EXPECT_TRUE(second.waitForErr(c.bindFailed + "\narenasrv: robot port " +
                                  std::to_string(server.robotPort()) +
                                  " is in use; robots cannot connect to this server\n"))
        << second.err();
    EXPECT_TRUE(second.waitForOut(c.prompt)) << second.out();
    second.type("a\n");
    EXPECT_EQ(second.wait(), 1);

    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ServerLanguage,
    testing::Values(
        LanguageCase{"Designed", nullptr,
                     "Stiskem klaves 'a' se pocka na pripojeni posledniho clienta a potom se "
                     "vypene server...\n\n",
                     "Cekam na nove spojeni...", "Někdo se připojil z adresy: ",
                     "Někdo se připojil z adresy: ", "Požadavek je delší než 4095 bajtů",
                     "Problém s pojmenováním soketu."},
        LanguageCase{"English", "en",
                     "To stop the server, type a and press Enter (it waits up to a second for a "
                     "last robot to connect).\n\n",
                     "arenasrv: waiting for a connection", "arenasrv: a robot connected from ",
                     "arenasrv: a viewer connected from ",
                     "arenasrv: a robot sent a request longer than 4095 bytes; its connection "
                     "is closed",
                     "arenasrv: cannot bind the listening socket to its port"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

} // namespace
