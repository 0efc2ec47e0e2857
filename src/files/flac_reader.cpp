#include "files/flac_reader.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

struct flac_parallel;

struct flac_stream {
    FLAC__StreamDecoder *decoder = nullptr;
    int fd = -1;
    // Where libFLAC reads next: the stream's own, so that streams on one file read apart.
    int64_t offset = 0;
    int read_errno = 0; // the system's reason when a read failed
    bool any_error = false; // libFLAC reported damage since the last seek
    // The frames decoded and not yet given out: pending[given, end).
    std::vector<int16_t> pending;
    size_t given = 0;
    int64_t next = 0;         // the file's index after the last sample decoded or lost
    // libFLAC reported damage, and no frame of samples came since (the lost stretch it fills
    // with silence may take several frames).
    bool error_seen = false;
    int64_t recorded_to = 0;  // damage before this index is already recorded
    std::vector<capture_damage> *damage = nullptr; // where the read in progress records it
    flac_parallel *parallel = nullptr; // the stretches decoded side by side, while they are
    int64_t stretch = 0;               // of this many samples; 0: read in turn only
    int64_t began_at = 0;              // the sample the reading began at: 0, or a seek's
};

namespace {

void record_loss(flac_stream *s, int64_t at, int64_t lost) {
    if (lost <= 0 || at < s->recorded_to || !s->damage)
        return;
    if (!s->damage->empty() && s->damage->back().at + s->damage->back().lost == at)
        s->damage->back().lost += lost;
    else
        s->damage->push_back({at, lost});
    s->recorded_to = at + lost;
}

FLAC__StreamDecoderReadStatus read_bytes(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                         size_t *bytes, void *data) {
    flac_stream *s = static_cast<flac_stream *>(data);
    ssize_t got;
    do
        got = pread(s->fd, buffer, *bytes, static_cast<off_t>(s->offset));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        s->read_errno = errno;
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(got);
    s->offset += got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_bytes(const FLAC__StreamDecoder *, FLAC__uint64 offset,
                                         void *data) {
    flac_stream *s = static_cast<flac_stream *>(data);
    if (offset > static_cast<FLAC__uint64>(INT64_MAX))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    s->offset = static_cast<int64_t>(offset);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_bytes(const FLAC__StreamDecoder *, FLAC__uint64 *offset,
                                         void *data) {
    *offset = static_cast<FLAC__uint64>(static_cast<const flac_stream *>(data)->offset);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length_bytes(const FLAC__StreamDecoder *, FLAC__uint64 *length,
                                             void *data) {
    struct stat st;
    if (fstat(static_cast<const flac_stream *>(data)->fd, &st) != 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = static_cast<FLAC__uint64>(st.st_size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool at_end(const FLAC__StreamDecoder *, void *data) {
    const flac_stream *s = static_cast<const flac_stream *>(data);
    struct stat st;
    return fstat(s->fd, &st) == 0 && s->offset >= st.st_size;
}

bool all_zero(const FLAC__int32 *samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (samples[i] != 0)
            return false;
    return true;
}

// A frame in order is kept; a frame past the next sample tells that the frames between were
// lost. After damage, libFLAC gives the lost stretch (libFLAC 1.4 on, a frame at a time) or a
// frame whose check failed as silence, exact zeros, which a sampled signal with its noise
// never is for a whole frame: those count as lost too, up to the first frame of samples.
FLAC__StreamDecoderWriteStatus take_frame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *data) {
    flac_stream *s = static_cast<flac_stream *>(data);
    const int64_t first = static_cast<int64_t>(frame->header.number.sample_number);
    const uint32_t count = frame->header.blocksize;
    if (first < s->next) // a stretch already given (a false frame found in damage)
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    record_loss(s, s->next, first - s->next);
    s->next = first + count;
    if (s->error_seen && all_zero(buffer[0], count)) {
        record_loss(s, first, count);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    s->error_seen = false;
    if (s->given > 0 && s->given == s->pending.size()) {
        s->pending.clear();
        s->given = 0;
    }
    const size_t at = s->pending.size();
    s->pending.resize(at + count);
    int16_t *to = s->pending.data() + at;
    const FLAC__int32 *from = buffer[0];
    for (uint32_t i = 0; i < count; ++i)
        to[i] = static_cast<int16_t>(from[i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void note_damage(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *data) {
    static_cast<flac_stream *>(data)->error_seen = true;
    static_cast<flac_stream *>(data)->any_error = true;
}

void forget_pending(flac_stream *s) {
    s->pending.clear();
    s->given = 0;
    s->error_seen = false;
}


flac_stream *open_in_turn(int fd, std::string *why) {
    flac_stream *s = new flac_stream;
    s->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    s->decoder = s->fd >= 0 ? FLAC__stream_decoder_new() : nullptr;
    if (!s->decoder) {
        *why = s->fd < 0 ? std::strerror(errno) : "no memory for libFLAC's decoder";
        close_flac_stream(s);
        return nullptr;
    }
    s->offset = 0;
    if (FLAC__stream_decoder_init_stream(s->decoder, read_bytes, seek_bytes, tell_bytes,
                                         length_bytes, at_end, take_frame, nullptr, note_damage,
                                         s) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(s->decoder)) {
        *why = s->read_errno ? std::strerror(s->read_errno)
                             : FLAC__stream_decoder_get_resolved_state_string(s->decoder);
        close_flac_stream(s);
        return nullptr;
    }
    s->error_seen = false;
    s->any_error = false;
    return s;
}

int64_t read_in_turn(flac_stream *s, int16_t *out, int64_t count, int64_t *position,
                     std::vector<capture_damage> *damage, std::string *read_error) {
    s->damage = damage;
    int64_t done = 0;
    while (done < count) {
        const size_t held = s->pending.size() - s->given;
        if (held > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(count - done, held));
            std::memcpy(out + done, s->pending.data() + s->given, n * sizeof(int16_t));
            s->given += n;
            done += static_cast<int64_t>(n);
            continue;
        }
        if (FLAC__stream_decoder_get_state(s->decoder) != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC &&
            FLAC__stream_decoder_get_state(s->decoder) != FLAC__STREAM_DECODER_READ_FRAME)
            break;
        if (!FLAC__stream_decoder_process_single(s->decoder) || s->read_errno != 0) {
            if (s->read_errno != 0)
                *read_error = std::strerror(s->read_errno);
            break;
        }
    }
    s->damage = nullptr;
    // The samples still pending are not yet the reader's.
    *position = s->next - static_cast<int64_t>(s->pending.size() - s->given);
    return done;
}

bool rewind_in_turn(flac_stream *s, int64_t *position) {
    forget_pending(s);
    s->next = 0;
    *position = 0;
    s->read_errno = 0;
    return FLAC__stream_decoder_reset(s->decoder) &&
           FLAC__stream_decoder_process_until_end_of_metadata(s->decoder);
}

bool seek_in_turn(flac_stream *s, int64_t at, int64_t *position) {
    forget_pending(s);
    s->next = at;
    if (FLAC__stream_decoder_seek_absolute(s->decoder, static_cast<FLAC__uint64>(at))) {
        // What libFLAC met on its way there is not damage of the stretch that follows.
        s->error_seen = false;
        s->any_error = false;
        *position = at;
        return true;
    }
    // libFLAC is left needing a fresh start.
    rewind_in_turn(s, position);
    return false;
}

// A stretch of the file's samples, [from, to) (to −1: to the stream's end), decoded by one of
// the helpers.
struct flac_stretch {
    int64_t from = 0, to = 0;
    std::vector<int16_t> samples;
    bool taken = false; // by a helper
    bool done = false;  // decoded
    // Decoded without libFLAC meeting damage, a gap or a failed read, and whole: the samples
    // reading in turn gives. Otherwise the stream is read in turn from the stretch's start.
    bool clean = false;
};

} // namespace

// The helpers, each with a stream of its own on the file, decode the stretches ahead of the
// reader, a few at a time each; the reader gives them out in order.
struct flac_parallel {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<flac_stretch> stretches; // from the one being given out on, in order
    size_t given = 0;                   // of the first's samples
    int64_t next_from = 0;              // the first sample of the next stretch to queue
    int64_t total = 0;                  // the samples the stream's header states
    bool stopping = false;
    std::vector<std::thread> helpers;
};

namespace {

// The stretches queued ahead of the one given out: each helper's next, and its one after.
constexpr size_t stretches_per_helper = 2;
// The most helpers (each holds two stretches of 2 MB): on a machine of 15 cores, a 60 s capture
// at 150 ns decoded in 0.75 times the time with 14 as with 8 when the machine was otherwise idle,
// and in 0.83 times at a load of 49; at a load of 20 the two took alike.
constexpr unsigned most_helpers = 14;

void queue_stretch(flac_parallel *p, int64_t stretch) {
    flac_stretch next;
    next.from = p->next_from;
    // The last stretch reads to the stream's end, past what its header states if it holds more.
    next.to = p->next_from + 2 * stretch > p->total ? -1 : p->next_from + stretch;
    p->next_from = next.to < 0 ? p->total : next.to;
    p->stretches.push_back(std::move(next));
}

void decode_stretch(flac_stream *own, flac_stretch *stretch) {
    int64_t position = 0;
    if (!seek_in_turn(own, stretch->from, &position))
        return;
    std::vector<capture_damage> damage;
    std::string read_error;
    const int64_t want = stretch->to < 0 ? INT64_MAX : stretch->to - stretch->from;
    int64_t got = 0;
    for (;;) {
        const int64_t piece = std::min<int64_t>(want - got, 1 << 16);
        stretch->samples.resize(static_cast<size_t>(got + piece));
        const int64_t n = read_in_turn(own, stretch->samples.data() + got, piece, &position,
                                       &damage, &read_error);
        got += n;
        if (n < piece || got == want)
            break;
    }
    stretch->samples.resize(static_cast<size_t>(got));
    stretch->clean = !own->any_error && damage.empty() && read_error.empty() &&
                     position == stretch->from + got && (stretch->to < 0 || got == want);
}

void help(flac_parallel *p, flac_stream *own) {
    for (;;) {
        flac_stretch *stretch = nullptr;
        {
            std::unique_lock<std::mutex> hold(p->lock);
            p->changed.wait(hold, [&] {
                if (p->stopping)
                    return true;
                for (flac_stretch &s : p->stretches)
                    if (!s.taken)
                        return true;
                return false;
            });
            if (p->stopping)
                break;
            for (flac_stretch &s : p->stretches)
                if (!s.taken) {
                    stretch = &s;
                    break;
                }
            stretch->taken = true;
        }
        // A deque's elements stay where they are while others are added at its end and taken
        // from its front, and this one is taken only once done.
        decode_stretch(own, stretch);
        {
            std::lock_guard<std::mutex> hold(p->lock);
            stretch->done = true;
        }
        p->changed.notify_all();
    }
    close_flac_stream(own);
}

void stop_parallel(flac_stream *s) {
    flac_parallel *p = s->parallel;
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->stopping = true;
    }
    p->changed.notify_all();
    for (std::thread &t : p->helpers)
        t.join();
    delete p;
    s->parallel = nullptr;
}

// Starts the helpers from the file's sample `from` on, where the stream states its length and
// holds stretches enough; otherwise the stream is read in turn.
void start_parallel(flac_stream *s, int64_t from) {
    stop_parallel(s);
    const int64_t total =
        static_cast<int64_t>(FLAC__stream_decoder_get_total_samples(s->decoder));
    if (s->stretch <= 0 || total - from < 2 * s->stretch)
        return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min(most_helpers, std::max(1u, cores - 1));
    if (helpers < 2)
        return;
    flac_parallel *p = new flac_parallel;
    p->total = total;
    p->next_from = from;
    for (unsigned k = 0; k < helpers; ++k) {
        std::string why;
        flac_stream *own = open_in_turn(s->fd, &why);
        if (!own)
            break;
        p->helpers.emplace_back(help, p, own);
    }
    if (p->helpers.empty()) {
        delete p;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(p->lock);
        while (p->stretches.size() < stretches_per_helper * p->helpers.size() &&
               p->next_from < p->total)
            queue_stretch(p, s->stretch);
    }
    p->changed.notify_all();
    s->parallel = p;
}

// The stretch being given out was not clean: the stream is read in turn from where the reading
// began (the file's start, or the seek's place), the samples before the stretch passed over, so
// that the damage is met as reading in turn meets it (libFLAC reads damage otherwise after a
// seek to a place near it).
void read_in_turn_from(flac_stream *s, int64_t from) {
    stop_parallel(s);
    int64_t position = 0;
    std::string read_error;
    if (s->began_at == 0 ? !rewind_in_turn(s, &position)
                         : !seek_in_turn(s, s->began_at, &position))
        return;
    std::vector<int16_t> passed(1 << 16);
    for (int64_t left = from - s->began_at; left > 0;) {
        const int64_t n = read_in_turn(s, passed.data(), std::min<int64_t>(left, 1 << 16),
                                       &position, nullptr, &read_error);
        if (n <= 0)
            break;
        left -= n;
    }
}

// Gives out the helpers' stretches: how many samples, fewer at the stream's end or where a
// stretch was not clean, which ends the helpers (*position then is where reading in turn goes on).
int64_t read_parallel(flac_stream *s, int16_t *out, int64_t count, int64_t *position) {
    flac_parallel *p = s->parallel;
    int64_t done = 0;
    std::unique_lock<std::mutex> hold(p->lock);
    while (done < count && !p->stretches.empty()) {
        flac_stretch &front = p->stretches.front();
        p->changed.wait(hold, [&] { return front.done; });
        if (!front.clean) {
            const int64_t from = front.from;
            hold.unlock();
            read_in_turn_from(s, from);
            *position = from;
            return done;
        }
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(count - done, static_cast<int64_t>(front.samples.size() - p->given)));
        std::memcpy(out + done, front.samples.data() + p->given, n * sizeof(int16_t));
        p->given += n;
        done += static_cast<int64_t>(n);
        if (p->given == front.samples.size()) {
            s->next = front.to < 0 ? front.from + static_cast<int64_t>(front.samples.size())
                                   : front.to;
            p->stretches.pop_front();
            p->given = 0;
            if (p->next_from < p->total)
                queue_stretch(p, s->stretch);
            p->changed.notify_all();
        }
    }
    *position = p->stretches.empty()
                    ? s->next
                    : p->stretches.front().from + static_cast<int64_t>(p->given);
    return done;
}

} // namespace

flac_stream *open_flac_stream(int fd, std::string *why, int64_t stretch_samples) {
    flac_stream *s = open_in_turn(fd, why);
    if (s) {
        s->stretch = stretch_samples;
        start_parallel(s, 0);
    }
    return s;
}

int64_t read_flac_stream(flac_stream *s, int16_t *out, int64_t count, int64_t *position,
                         std::vector<capture_damage> *damage, std::string *read_error) {
    int64_t done = 0;
    if (s->parallel) {
        done = read_parallel(s, out, count, position);
        if (s->parallel || done == count)
            return done;
    }
    return done + read_in_turn(s, out + done, count - done, position, damage, read_error);
}

bool seek_flac_stream(flac_stream *s, int64_t at, int64_t *position) {
    stop_parallel(s);
    const bool sought = seek_in_turn(s, at, position);
    s->began_at = *position;
    start_parallel(s, *position);
    return sought;
}

bool rewind_flac_stream(flac_stream *s, int64_t *position) {
    stop_parallel(s);
    s->began_at = 0;
    if (!rewind_in_turn(s, position))
        return false;
    start_parallel(s, 0);
    return true;
}

void close_flac_stream(flac_stream *s) {
    if (!s)
        return;
    stop_parallel(s);
    if (s->decoder)
        FLAC__stream_decoder_delete(s->decoder);
    if (s->fd >= 0)
        close(s->fd);
    delete s;
}
