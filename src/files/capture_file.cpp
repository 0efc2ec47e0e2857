#include "files/capture_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "files/file_ending.h"
#include "files/wav_header.h"

namespace {

// FLAC states any rate up to 65,535 Hz (and up to 655,350 Hz in tens): a faster capture states
// its rate in kilohertz there. The comment states the exact rate and interval, which readers
// here prefer; older captures state the rate only.
constexpr uint32_t highest_flac_rate = 65535;
constexpr const char *comment_format = "ntscope capture at %lld Hz, one sample every %lld ns";

// One sample a nanosecond.
constexpr uint32_t highest_capture_rate = 1000000000;

bool fail(std::string *error, const std::string &path, const std::string &what) {
    *error = path + ": " + what;
    return false;
}

const char *format_name(int major) {
    switch (major) {
    case SF_FORMAT_AIFF: return "an AIFF";
    case SF_FORMAT_AU: return "an AU";
    case SF_FORMAT_OGG: return "an Ogg";
    case SF_FORMAT_W64: return "a Wave64";
    case SF_FORMAT_CAF: return "a CAF";
    case SF_FORMAT_RAW: return "a headerless";
    default: return "another kind of";
    }
}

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

// What the comment states: the interval, or failing that the rate (0 for what it does not).
void read_comment(SNDFILE *file, uint32_t *rate, uint32_t *interval_ns) {
    *rate = *interval_ns = 0;
    const char *comment = sf_get_string(file, SF_STR_COMMENT);
    long long stated_rate = 0, stated_interval = 0;
    const int found = comment ? std::sscanf(comment, comment_format, &stated_rate, &stated_interval)
                              : 0;
    if (found >= 1 && stated_rate > 0 && stated_rate <= UINT32_MAX)
        *rate = static_cast<uint32_t>(stated_rate);
    if (found == 2 && stated_interval > 0 && stated_interval <= longest_capture_interval_ns)
        *interval_ns = static_cast<uint32_t>(stated_interval);
}

// A rate names its interval for sure only when no neighbouring interval rounds to it as well.
bool interval_is_certain(uint32_t rate, uint32_t interval_ns) {
    return capture_rate_of(interval_ns) == rate &&
           (interval_ns == 1 || capture_rate_of(interval_ns - 1) != rate) &&
           capture_rate_of(interval_ns + 1) != rate;
}

// libsndfile on a copy of fd that it owns: a failed sf_open_fd closes the descriptor it was
// given whatever it was told, so the caller's own stays open, to be closed once, by the caller.
// *why says what is wrong when it fails.
SNDFILE *open_sound_fd(int fd, int mode, SF_INFO *info, std::string *why) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    errno = 0;
    SNDFILE *file = sf_open_fd(copy, mode, info, 1);
    const int system_error = errno;
    if (!file)
        *why = sf_error(nullptr) == SF_ERR_SYSTEM && system_error != 0
                   ? std::strerror(system_error)
                   : sf_strerror(nullptr);
    return file;
}

// The header's part that holds the comment: a WAV's LIST chunk or a FLAC's metadata, which
// come before the samples.
constexpr size_t comment_search_bytes = 64 * 1024;

// Puts the line stating the gaps in place of the one reserved for it in the comment, which
// keeps its length (neither format checks its comment's bytes). False when the reserved line
// is not found.
bool state_gaps(int fd, const capture_gaps &gaps) {
    const std::string reserved = gaps_line_reserved(), line = gaps_line(gaps);
    std::vector<char> head(comment_search_bytes);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    if (got <= 0)
        return false;
    const auto found = std::search(head.begin(), head.begin() + got, reserved.begin(),
                                   reserved.end());
    if (found == head.begin() + got)
        return false;
    const off_t at = static_cast<off_t>(found - head.begin());
    return pwrite(fd, line.data(), line.size(), at) == static_cast<ssize_t>(line.size());
}

} // namespace

uint32_t capture_rate_of(uint32_t interval_ns) {
    return static_cast<uint32_t>(std::lround(1e9 / interval_ns));
}

uint32_t capture_interval_of(uint32_t rate_hz) {
    return static_cast<uint32_t>(std::lround(1e9 / rate_hz));
}

bool open_capture_reader(const std::string &path, capture_reader *reader, std::string *error) {
    // Looked at before it is opened, and opened without waiting: a FIFO or a device would
    // otherwise hold the program in open() or read().
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return fail(error, path, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(error, path,
                    std::string("is ") + file_kind(st.st_mode) + ", not a capture file");
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, path, std::strerror(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(error, path, "is no longer a regular file");
    }

    SF_INFO info = {};
    wav_layout wav;
    std::string why;
    if (!walk_wav_header(fd, &wav, &why)) {
        close(fd);
        return fail(error, path, why);
    }
    SNDFILE *file = open_sound_fd(fd, SFM_READ, &info, &why);
    if (!file) {
        close(fd);
        // libsndfile's texts for its own faults say nothing a user can act on.
        if (why.find("nternal error") != std::string::npos)
            return fail(error, path, "is not a sound file: its header is damaged or unusual");
        return fail(error, path, "is not a sound file (" + why + ")");
    }
    const int major = info.format & SF_FORMAT_TYPEMASK, subtype = info.format & SF_FORMAT_SUBMASK;
    std::string wrong;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 &&
        major != SF_FORMAT_FLAC)
        wrong = std::string("is ") + format_name(major) +
                " file: a capture is a WAV (or RF64) or a FLAC file";
    else if (info.channels != 1)
        wrong = "has " + std::to_string(info.channels) + " channels: a capture has one, channel A";
    else if (subtype != SF_FORMAT_PCM_16)
        wrong = std::string("holds ") + sample_format_name(subtype) +
                " samples: a capture holds 16-bit integer samples";
    else if (info.frames == 0)
        wrong = "holds no samples";
    else if (info.samplerate <= 0)
        wrong = "states no sample rate";
    uint32_t rate = 0, interval_ns = 0;
    read_comment(file, &rate, &interval_ns);
    if (rate == 0)
        rate = static_cast<uint32_t>(info.samplerate);
    // An interval under half a nanosecond would round to none.
    if (wrong.empty() && interval_ns == 0 && rate > highest_capture_rate)
        wrong = "states a sample rate of " + std::to_string(rate) +
                " Hz: a capture is sampled at most every nanosecond";
    if (!wrong.empty()) {
        sf_close(file);
        close(fd);
        return fail(error, path, wrong);
    }
    read_gaps_line(sf_get_string(file, SF_STR_COMMENT), &reader->gaps);
    reader->file = file;
    reader->flac = nullptr;
    // libsndfile has checked the header; libFLAC reads the samples, past damage where it can.
    // Metadata that libFLAC refuses and libsndfile took leaves the reading to libsndfile.
    if (major == SF_FORMAT_FLAC && (reader->flac = open_flac_stream(fd, &why)) != nullptr) {
        sf_close(file);
        reader->file = nullptr;
    }
    close(fd);
    reader->path = path;
    // A FLAC stream of unknown length states none (libsndfile's largest count).
    reader->samples = info.frames == SF_COUNT_MAX ? -1 : info.frames;
    // libsndfile counts a WAV cut short by what it holds: the count its data chunk states is
    // what tells it was cut, as FLAC's header does (0xFFFFFFFF: a streaming writer's unknown).
    if (wav.data_bytes > wav.data_held && wav.data_bytes != 0xFFFFFFFF)
        reader->samples = wav.data_bytes / static_cast<int64_t>(sizeof(int16_t));
    reader->interval_certain = interval_ns != 0;
    if (interval_ns == 0) {
        interval_ns = capture_interval_of(rate);
        reader->interval_certain = interval_is_certain(rate, interval_ns);
    }
    reader->interval_ns = interval_ns;
    reader->samples_read = 0;
    reader->damage.clear();
    reader->read_error.clear();
    reader->buffer.clear();
    reader->buffer_at = 0;
    reader->fetched = 0;
    reader->fetched_all = false;
    reader->flac_by_sndfile = major == SF_FORMAT_FLAC && !reader->flac;
    reader->rewind_reopens = false;
    return true;
}

namespace {

// libsndfile is always asked for this many samples at a time, from the file's start on, into
// the reader's own buffer: what it gives of a damaged FLAC depends on the sizes it is asked
// for, and a file then reads the same in any stretches.
constexpr int64_t fetch_samples = 65536;

// Refills the buffer from the file; false at the file's end (or where it cannot be read on).
bool fetch(capture_reader *reader) {
    reader->buffer.resize(static_cast<size_t>(fetch_samples));
    reader->buffer_at = 0;
    int64_t done = 0;
    while (done < fetch_samples) {
        const sf_count_t want = fetch_samples - done;
        const sf_count_t got = sf_read_short(reader->file, reader->buffer.data() + done, want);
        if (got > 0)
            done += got;
        // Only the system's failure is told from the end: a damaged or cut stretch is where a
        // killed writer's file ends. Asked at once: the next read forgets it.
        if (got < want && sf_error(reader->file) == SF_ERR_SYSTEM) {
            if (reader->read_error.empty())
                reader->read_error = reader->path + ": cannot be read past sample " +
                                     std::to_string(reader->fetched + done) + " (" +
                                     sf_strerror(reader->file) + ")";
            break;
        }
        if (got <= 0)
            break;
    }
    reader->buffer.resize(static_cast<size_t>(done));
    reader->fetched += done;
    if (done < fetch_samples) {
        reader->fetched_all = true;
        // A FLAC that ended before its header said (or whose header says nothing) may be
        // damaged there.
        if (reader->flac_by_sndfile && (reader->samples < 0 || reader->fetched < reader->samples))
            reader->rewind_reopens = true;
    }
    return done > 0;
}

// The buffer emptied, the file at `at` as libsndfile's reads go.
void restart_at(capture_reader *reader, int64_t at) {
    reader->buffer.clear();
    reader->buffer_at = 0;
    reader->fetched = at;
    reader->fetched_all = false;
    reader->samples_read = at;
    reader->read_error.clear();
}

} // namespace

int64_t read_capture_stretch(capture_reader *reader, int16_t *out, int64_t count) {
    if (reader->flac) {
        std::string why;
        const int64_t at = reader->samples_read;
        const int64_t done = read_flac_stream(reader->flac, out, count, &reader->samples_read,
                                              &reader->damage, &why);
        if (!why.empty() && reader->read_error.empty())
            reader->read_error = reader->path + ": cannot be read past sample " +
                                 std::to_string(std::max(at, reader->samples_read)) + " (" + why +
                                 ")";
        return done;
    }
    int64_t done = 0;
    while (done < count) {
        if (reader->buffer_at == reader->buffer.size() &&
            (reader->fetched_all || !fetch(reader)))
            break;
        const int64_t take = std::min<int64_t>(
            count - done, static_cast<int64_t>(reader->buffer.size() - reader->buffer_at));
        std::copy_n(reader->buffer.data() + reader->buffer_at, take, out + done);
        reader->buffer_at += static_cast<size_t>(take);
        done += take;
    }
    reader->samples_read += done;
    return done;
}

bool read_capture_samples(capture_reader *reader, int16_t *out, int64_t count, std::string *error) {
    if (read_capture_stretch(reader, out, count) == count)
        return true;
    if (!reader->read_error.empty()) {
        *error = reader->read_error;
        return false;
    }
    return fail(error, reader->path,
                reader->samples < 0
                    ? "ends after " + std::to_string(reader->samples_read) + " samples"
                    : "is cut short: it states " + std::to_string(reader->samples) +
                          " samples and holds " + std::to_string(reader->samples_read));
}

bool rewind_capture_reader(capture_reader *reader) {
    if (reader->flac) {
        if (!rewind_flac_stream(reader->flac, &reader->samples_read))
            return false;
        reader->read_error.clear();
        return true;
    }
    // libsndfile's libFLAC seeks no more once it has met a damaged frame, and after a seek it
    // reads damage otherwise than from the start: such a FLAC is opened afresh, to read as it did.
    if (reader->rewind_reopens || sf_seek(reader->file, 0, SEEK_SET) != 0) {
        capture_reader fresh;
        std::string error;
        if (!open_capture_reader(reader->path, &fresh, &error))
            return false;
        close_capture_reader(reader);
        *reader = std::move(fresh);
        reader->rewind_reopens = true;
        return true;
    }
    restart_at(reader, 0);
    return true;
}

bool seek_capture_reader(capture_reader *reader, int64_t at) {
    if (at == 0)
        return rewind_capture_reader(reader);
    if (reader->flac) {
        if (!seek_flac_stream(reader->flac, at, &reader->samples_read))
            return false;
        reader->read_error.clear();
        return true;
    }
    if (sf_seek(reader->file, at, SEEK_SET) != at)
        return false;
    restart_at(reader, at);
    return true;
}

int64_t capture_samples_lost(const capture_reader &reader) {
    int64_t lost = 0;
    for (const capture_damage &d : reader.damage)
        lost += d.lost;
    return lost;
}

void close_capture_reader(capture_reader *reader) {
    if (reader->file)
        sf_close(reader->file);
    reader->file = nullptr;
    close_flac_stream(reader->flac);
    reader->flac = nullptr;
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
    for (;;) {
        const size_t done = samples->size();
        samples->resize(done + stretch);
        const int64_t got = read_capture_stretch(&reader, samples->data() + done, stretch);
        samples->resize(done + static_cast<size_t>(got));
        if (got < stretch)
            break;
    }
    close_capture_reader(&reader);
    if (!reader.read_error.empty()) {
        samples->clear();
        samples->shrink_to_fit();
        *error = reader.read_error;
        return false;
    }
    if (samples->empty()) {
        samples->shrink_to_fit();
        return fail(error, path, "holds no samples");
    }
    *interval_ns = reader.interval_ns;
    return true;
}

bool names_flac_capture(const std::string &path) { return has_ending(path, ".flac"); }

bool open_capture(const std::string &path, uint32_t interval_ns, bool overwrite,
                  capture_writer *writer, std::string *error) {
    SF_INFO info = {};
    info.channels = 1;
    // Past 2 s an interval's rate rounds to 0 Hz, which no format states: such a capture states
    // 1 Hz, and its comment the interval.
    const uint32_t rate = std::max<uint32_t>(1, capture_rate_of(interval_ns));
    uint32_t stated_rate = rate;
    if (has_ending(path, ".wav")) {
        // RF64 where the data passes 4 GiB, plain WAV (which libsndfile makes of it at the
        // close) below.
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    } else if (names_flac_capture(path)) {
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        while (stated_rate > highest_flac_rate)
            stated_rate = (stated_rate + 500) / 1000;
    } else {
        return fail(error, path, "name a .wav or a .flac file");
    }
    info.samplerate = static_cast<int>(stated_rate);

    // A new capture is written under its own name, so that a recording whose writer is killed
    // is still there; a replacement goes beside the old file until it is complete.
    if (!open_output(path, overwrite, true, &writer->output, error))
        return false;
    std::string why;
    SNDFILE *file = open_sound_fd(writer->output.fd, SFM_WRITE, &info, &why);
    if (!file) {
        close(writer->output.fd);
        discard_output(&writer->output);
        return fail(error, path, "cannot be written as a capture: " + why);
    }
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    char interval[96];
    std::snprintf(interval, sizeof interval, comment_format, static_cast<long long>(rate),
                  static_cast<long long>(interval_ns));
    // The gaps' line is stated at the close, in the room kept for it here.
    const std::string comment = std::string(interval) + "\n" + gaps_line_reserved();
    sf_set_string(file, SF_STR_COMMENT, comment.c_str());
    sf_set_string(file, SF_STR_SOFTWARE, "ntscope-record");
    writer->file = file;
    writer->path = path;
    writer->written = 0;
    writer->gaps = capture_gaps();
    writer->gaps.known = true;
    return true;
}

void note_capture_gap(capture_writer *writer, int64_t lost) {
    capture_gaps &gaps = writer->gaps;
    if (!gaps.places.empty() && gaps.places.back().at == writer->written)
        gaps.places.back().lost += lost;
    else {
        ++gaps.count;
        gaps.places.push_back({writer->written, lost});
    }
    gaps.lost += lost;
}

bool write_capture(capture_writer *writer, const int16_t *samples, uint32_t count,
                   std::string *error) {
    SNDFILE *file = writer->file;
    errno = 0;
    const sf_count_t done = sf_write_short(file, samples, count);
    const int why = errno;
    if (done > 0)
        writer->written += done;
    if (done == static_cast<sf_count_t>(count))
        return true;
    if (why == ENOSPC || why == EDQUOT || why == EFBIG)
        return fail(error, writer->path, std::strerror(why));
    return fail(error, writer->path, std::string("could not be written: ") + sf_strerror(file));
}

bool close_capture(capture_writer *writer, std::string *error) {
    SNDFILE *file = writer->file;
    writer->file = nullptr;
    errno = 0;
    bool completed = sf_close(file) == 0;
    int why = errno;
    if (completed && !state_gaps(writer->output.fd, writer->gaps)) {
        completed = false;
        why = errno ? errno : EIO;
    }
    const bool closed = close(writer->output.fd) == 0;
    // A replacement takes the old capture's place only complete.
    if (writer->output.replacing && (!completed || !closed)) {
        discard_output(&writer->output);
        return fail(error, writer->path,
                    std::string("could not be completed (") + std::strerror(why ? why : EIO) +
                        "), and is left as it was");
    }
    // A new capture keeps what was written, complete or not: a reader takes it to its last
    // whole sample.
    if (!commit_output(&writer->output, error))
        return false;
    if (!completed || !closed)
        return fail(error, writer->path,
                    std::string("could not be completed (") +
                        std::strerror(why ? why : EIO) + ")");
    return true;
}

void discard_capture(capture_writer *writer) {
    sf_close(writer->file);
    writer->file = nullptr;
    close(writer->output.fd);
    discard_output(&writer->output);
}
