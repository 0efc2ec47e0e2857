/*
 * Reads and writes captures, one channel of 16-bit samples in a WAV or FLAC file, through
 * libsndfile. A reader is opened, which checks the format and works out the interval, then read in
 * order and closed; read_capture does all three for a whole file. A writer is opened, fed blocks
 * and closed, and only a successful close completes the file. Failures come back as false with a
 * message that starts with the path. The exact sample rate travels in the file's comment, because
 * the header's rate may be scaled down.
 */
#include "capture/capture_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// FLAC states any rate up to 65,535 Hz (and up to 655,350 Hz in tens): a faster capture states
// its rate in kilohertz there, and the exact rate in the file's comment, which readers here prefer.
constexpr uint32_t highest_flac_rate = 65535;
// Both the writer's snprintf and the reader's sscanf use this text. If it changes, files already
// written are no longer recognised and fall back to the header's rate: a FLAC capture at 150 ns
// would then read as about 150,000 ns.
constexpr const char *rate_comment_format = "ntscope capture at %lld Hz";

// One sample a nanosecond.
constexpr uint32_t highest_capture_rate = 1000000000;

// A capture longer than this (an hour at 150 ns is 24 billion samples) is not read into memory.
constexpr sf_count_t longest_capture = sf_count_t{1} << 30;

// The length is tested first, so that the pointer never lands before the start of a short path.
// Case is ignored: "A.WAV" ends with ".wav".
bool ends_with(const std::string &text, const char *ending) {
    const size_t n = std::strlen(ending);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

// Returns false every time, so that a caller can set the message and leave in one statement.
bool fail(std::string *error, const std::string &path, const std::string &what) {
    *error = path + ": " + what;
    return false;
}

const char *format_name(int major) {
    switch (major) {
    case SF_FORMAT_WAV: return "WAV";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_OGG: return "Ogg";
    case SF_FORMAT_W64: return "Wave64";
    case SF_FORMAT_RF64: return "RF64";
    default: return "other";
    }
}

// Words for the refusal message only. 16-bit PCM has no case, since the reader asks only about
// subtypes it refuses.
const char *sample_format_name(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit integer";
    case SF_FORMAT_PCM_24: return "24-bit integer";
    case SF_FORMAT_PCM_32: return "32-bit integer";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: return "compressed or unusual";
    }
}

// The rate the file's comment states, or 0.
uint32_t commented_rate(SNDFILE *file) {
    // The pointer is null when the file has no comment. The range is checked before the cast, so
    // an oversized number counts as no rate instead of wrapping to a wrong one.
    const char *comment = sf_get_string(file, SF_STR_COMMENT);
    long long rate = 0;
    if (comment && std::sscanf(comment, rate_comment_format, &rate) == 1 && rate > 0 &&
        rate <= UINT32_MAX)
        return static_cast<uint32_t>(rate);
    return 0;
}

} // namespace

// interval_ns must be above 0. Rounded to the nearest hertz: 150 ns gives 6666667 Hz, which
// capture_interval_of turns back into 150.
uint32_t capture_rate_of(uint32_t interval_ns) {
    return static_cast<uint32_t>(std::lround(1e9 / interval_ns));
}

uint32_t capture_interval_of(uint32_t rate_hz) {
    return static_cast<uint32_t>(std::lround(1e9 / rate_hz));
}

bool open_capture_reader(const std::string &path, capture_reader *reader, std::string *error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return fail(error, path, std::strerror(errno));
    // A folder can be opened for reading too, so it is told apart here, where the message can say
    // what it is.
    if (S_ISDIR(st.st_mode))
        return fail(error, path, "is a folder, not a capture file");
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return fail(error, path, std::strerror(errno));

    SF_INFO info = {};
    // The last argument hands the descriptor over to libsndfile, so sf_close closes it as well.
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, 1);
    if (!file)
        return fail(error, path,
                    std::string("is not a sound file (") + sf_strerror(nullptr) + ")");
    const int major = info.format & SF_FORMAT_TYPEMASK, subtype = info.format & SF_FORMAT_SUBMASK;
    // The first test that fails gives the message; a single place below then closes the file for
    // all of them.
    std::string wrong;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_FLAC)
        wrong = std::string("is a ") + format_name(major) +
                " file: a capture is a WAV or a FLAC file";
    else if (info.channels != 1)
        wrong = "has " + std::to_string(info.channels) + " channels: a capture has one, channel A";
    else if (subtype != SF_FORMAT_PCM_16)
        wrong = std::string("holds ") + sample_format_name(subtype) +
                " samples: a capture holds 16-bit integer samples";
    else if (info.frames <= 0)
        wrong = "holds no samples";
    else if (info.frames > longest_capture)
        wrong = "holds " + std::to_string(info.frames) +
                " samples, more than the 1073741824 a capture may hold";
    else if (info.samplerate <= 0)
        wrong = "states no sample rate";
    if (!wrong.empty()) {
        sf_close(file);
        return fail(error, path, wrong);
    }
    uint32_t rate = commented_rate(file);
    if (rate == 0)
        rate = static_cast<uint32_t>(info.samplerate);
    // An interval under half a nanosecond would round to none.
    if (rate > highest_capture_rate) {
        sf_close(file);
        return fail(error, path, "states a sample rate of " + std::to_string(rate) +
                                     " Hz: a capture is sampled at most every nanosecond");
    }
    // The reader is filled only once every check has passed, and from here it owns the open file
    // until close_capture_reader.
    reader->file = file;
    reader->path = path;
    reader->samples = info.frames;
    reader->interval_ns = capture_interval_of(rate);
    return true;
}

bool read_capture_samples(capture_reader *reader, int16_t *out, int64_t count, std::string *error) {
    // With one channel, items and frames are the same number, so count is in samples. Each call
    // carries on where the last one ended.
    const sf_count_t read = sf_read_short(reader->file, out, count);
    if (read == count)
        return true;
    return fail(error, reader->path,
                "is cut short: it states " + std::to_string(reader->samples) +
                    " samples and fewer could be read");
}

void close_capture_reader(capture_reader *reader) {
    if (reader->file)
        sf_close(reader->file);
    // Cleared so that closing the reader again does nothing.
    reader->file = nullptr;
}

bool read_capture(const std::string &path, std::vector<int16_t> *samples, uint32_t *interval_ns,
                  std::string *error) {
    capture_reader reader;
    if (!open_capture_reader(path, &reader, error))
        return false;
    // Grown as the samples arrive, so that a header stating more than the file holds costs
    // no memory it does not.
    constexpr int64_t stretch = int64_t{1} << 20;
    samples->clear();
    bool ok = true;
    // 2,500,000 samples are read as two stretches of 1,048,576 and one of 402,848.
    for (int64_t done = 0; ok && done < reader.samples; done += stretch) {
        const int64_t count = std::min(stretch, reader.samples - done);
        // Resizing may move the buffer, so data() is asked for afresh on each round.
        samples->resize(static_cast<size_t>(done + count));
        ok = read_capture_samples(&reader, samples->data() + done, count, error);
    }
    close_capture_reader(&reader);
    // After a failed read the vector is empty and *interval_ns is unchanged, so no partial capture
    // is passed on.
    if (!ok)
        samples->clear();
    else
        *interval_ns = reader.interval_ns;
    return ok;
}

bool open_capture(const std::string &path, uint32_t interval_ns, bool overwrite,
                  capture_writer *writer, std::string *error) {
    SF_INFO info = {};
    info.channels = 1;
    const uint32_t rate = capture_rate_of(interval_ns);
    uint32_t stated_rate = rate;
    if (ends_with(path, ".wav")) {
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    } else if (ends_with(path, ".flac")) {
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        // Each round divides by a thousand, to the nearest: 6666667 Hz becomes 6667, and 200 MHz
        // takes two rounds, 200000 and then 200. The comment below still gets the unscaled rate.
        while (stated_rate > highest_flac_rate)
            stated_rate = (stated_rate + 500) / 1000;
    } else {
        return fail(error, path, "name a .wav or a .flac file");
    }
    info.samplerate = static_cast<int>(stated_rate);

    // O_EXCL makes the check for an existing file and its creation one step, so no file that
    // appears in between is overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | (overwrite ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return fail(error, path, "exists already: give --force to replace it");
        return fail(error, path, std::strerror(errno));
    }
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, 1);
    if (!file) {
        const std::string why = sf_strerror(nullptr);
        // The file is empty by now, newly made or truncated by open, so it is removed.
        unlink(path.c_str());
        return fail(error, path, "cannot be written as a capture (" + why + ")");
    }
    char comment[64];
    std::snprintf(comment, sizeof comment, rate_comment_format, static_cast<long long>(rate));
    // Set before the first sample is written, since FLAC keeps its comments in the header, ahead
    // of the audio.
    sf_set_string(file, SF_STR_COMMENT, comment);
    sf_set_string(file, SF_STR_SOFTWARE, "ntscope-record");
    writer->file = file;
    writer->path = path;
    writer->written = 0;
    return true;
}

bool write_capture(capture_writer *writer, const int16_t *samples, uint32_t count,
                   std::string *error) {
    SNDFILE *file = writer->file;
    const sf_count_t done = sf_write_short(file, samples, count);
    // A partial write still counts towards written, so the total stays true when the call fails.
    if (done > 0)
        writer->written += done;
    if (done != static_cast<sf_count_t>(count))
        return fail(error, writer->path, std::string("could not be written: ") + sf_strerror(file));
    return true;
}

bool close_capture(capture_writer *writer, std::string *error) {
    SNDFILE *file = writer->file;
    // Cleared before closing, so that the writer holds no stale handle even when the close fails.
    // sf_close may still have data and the header's final lengths to write, which is why its
    // result is checked.
    writer->file = nullptr;
    if (sf_close(file) != 0)
        return fail(error, writer->path, "could not be completed: the disk may be full");
    return true;
}
