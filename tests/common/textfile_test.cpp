// The bounded reader of world files and recordings, on real files of each kind.
#include "textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own under the system's temporary path and removes it with its
// contents afterwards.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("textfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        fs::path path = dir_ / name;
        // Binary mode keeps the bytes as given, NUL included. The temporary stream closes at the
        // end of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir_;
};

TEST_F(TextFileTest, ReadsARegularFileUpToItsCapExactly) {
    // The cap is inclusive: ten bytes pass with a cap of 10, while the eleven-byte file further
    // down is refused.
    arena::TextFile read = arena::readTextFile(write("ten", "0123456789"), 10);
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.text, "0123456789");

    read = arena::readTextFile(write("empty", ""), 10);
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.text, "");
}

TEST_F(TextFileTest, ReadsAFileOfManyPieces) {
    std::string big(200000, 'x');
    // One odd byte among equal ones reveals a piece that was lost, repeated or put in the wrong
    // place.
    big[123456] = 'y';
    arena::TextFile read = arena::readTextFile(write("big", big), big.size());
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.text, big);
}

TEST_F(TextFileTest, RefusesWhatIsNotAWholeTextFileOfItsSize) {
    // Without the FIFO its case would only test a missing path, so a failure here ends the test.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::size_t cap;
        std::string error;
    };
    // The "nul" text is built with its length, 7, because a string made from the bare literal
    // would end at the NUL and hold just "{}".
    const Case cases[] = {
        {dir_.string(), 100, "is a directory"},
        {(dir_ / "fifo").string(), 100, "is a FIFO, not a regular file"}, // no writer: must not block
        {"/dev/zero", 100, "is a device, not a regular file"},
        {(dir_ / "missing").string(), 100, "No such file or directory"},
        {write("eleven", "01234567890"), 10, "is larger than 10 bytes"},
        {write("nul", std::string("{}\0junk", 7)), 100, "is not a text file (it holds a NUL byte)"},
        {"/proc/self/mem", 100, "Input/output error"}, // a regular file that gives a read error
    };
    for (const Case& c : cases) {
        arena::TextFile read = arena::readTextFile(c.path, c.cap);
        EXPECT_FALSE(read.ok()) << c.path;
        EXPECT_EQ(read.error, c.error) << c.path;
        // A refused file must not leave behind the part that was already read.
        EXPECT_TRUE(read.text.empty()) << c.path;
    }
}

TEST_F(TextFileTest, NamesTheCapInMebibytesWhenItIsWhole) {
    // One byte more than 1048576, the smallest size that breaks the cap. A cap of 10 is named in
    // bytes instead.
    std::string big((std::size_t{1} << 20) + 1, ' ');
    arena::TextFile read = arena::readTextFile(write("spaces", big), std::size_t{1} << 20);
    EXPECT_EQ(read.error, "is larger than 1 MiB");
}

} // namespace
