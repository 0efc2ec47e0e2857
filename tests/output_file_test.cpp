// Outputs replaced through a file beside them: the replacement keeps the old file's mode, and
// one whose last bytes could not be written is no replacement.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "files/output_file.h"
#include "test_files.h"

namespace {

std::string content_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Under a umask of 022 a new output is 0644; a replaced one keeps the mode it had, also when it
// is reached through a link.
struct mode_case {
    unsigned mode;
    bool through_link;
};

std::ostream &operator<<(std::ostream &out, const mode_case &c) {
    return out << std::oct << c.mode << std::dec << (c.through_link ? " through a link" : "");
}

class ReplacedOutput : public ::testing::TestWithParam<mode_case> {};

TEST_P(ReplacedOutput, KeepsItsMode) {
    const mode_case c = GetParam();
    const mode_t mask = umask(022);
    const std::string target = temporary("mode-" + std::to_string(c.mode) + ".png");
    const std::string link = target + ".link";
    { std::ofstream(target) << "old"; }
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.through_link) {
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    }
    output_file out;
    std::string error;
    std::FILE *f = open_output_stream(c.through_link ? link : target, true, &out, &error);
    ASSERT_NE(f, nullptr) << error;
    std::fputs("new", f);
    EXPECT_TRUE(close_output_stream(f, &out, true, &error)) << error;
    EXPECT_EQ(content_of(target), "new");
    EXPECT_EQ(mode_of(target), c.mode) << std::oct << mode_of(target);

    const std::string fresh = temporary("mode-new.png");
    f = open_output_stream(fresh, false, &out, &error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_TRUE(close_output_stream(f, &out, true, &error)) << error;
    EXPECT_EQ(mode_of(fresh), 0644u) << std::oct << mode_of(fresh);
    umask(mask);
    std::remove(fresh.c_str());
    std::remove(link.c_str());
    std::remove(target.c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplacedOutput,
                         ::testing::Values(mode_case{0600, false}, mode_case{0640, false},
                                           mode_case{0755, false}, mode_case{0600, true}),
                         [](const auto &info) {
                             return "Mode" + std::to_string(info.param.mode / 64) +
                                    std::to_string(info.param.mode / 8 % 8) +
                                    std::to_string(info.param.mode % 8) +
                                    (info.param.through_link ? "ThroughALink" : "");
                         });

// A stream's bytes stay in its buffer until the close: a file-size limit (the limit's signal
// ignored, so that the write says EFBIG) then fails the close, which is said, and the output
// is not put in place. In a child, whose limit ends with it.
class LimitedOutput : public ::testing::TestWithParam<bool> {};

TEST_P(LimitedOutput, AStreamCutShortAtItsCloseIsNoOutput) {
    const bool replacing = GetParam();
    const std::string path = temporary(replacing ? "limited-old.png" : "limited-new.png");
    std::remove(path.c_str());
    if (replacing) {
        std::ofstream(path) << "old";
    }
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(said[0]);
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        output_file out;
        std::string error;
        std::FILE *f = open_output_stream(path, replacing, &out, &error);
        if (!f)
            _exit(2);
        const std::string picture(1000, 'p');
        if (std::fwrite(picture.data(), 1, picture.size(), f) != picture.size())
            _exit(3); // the test needs the bytes in the buffer
        const bool written = close_output_stream(f, &out, true, &error);
        if (write(said[1], error.data(), error.size()) != static_cast<ssize_t>(error.size()))
            _exit(4);
        _exit(written ? 1 : 0);
    }
    close(said[1]);
    std::string message;
    char part[256];
    for (ssize_t got; (got = read(said[0], part, sizeof part)) > 0;)
        message.append(part, static_cast<size_t>(got));
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as written";
    EXPECT_EQ(message, path + ": File too large");
    if (replacing) {
        EXPECT_EQ(content_of(path), "old");
    } else {
        EXPECT_FALSE(exists(path));
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(NewAndReplaced, LimitedOutput, ::testing::Bool());

} // namespace
