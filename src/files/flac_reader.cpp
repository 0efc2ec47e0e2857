#include "files/flac_reader.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

struct flac_stream {
    FLAC__StreamDecoder *decoder = nullptr;
    int fd = -1;
    int read_errno = 0; // the system's reason when a read failed
    // The frames decoded and not yet given out: pending[given, end).
    std::vector<int16_t> pending;
    size_t given = 0;
    int64_t next = 0;         // the file's index after the last sample decoded or lost
    // libFLAC reported damage, and no frame of samples came since (the lost stretch it fills
    // with silence may take several frames).
    bool error_seen = false;
    int64_t recorded_to = 0;  // damage before this index is already recorded
    std::vector<capture_damage> *damage = nullptr; // where the read in progress records it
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
        got = read(s->fd, buffer, *bytes);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        s->read_errno = errno;
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(got);
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_bytes(const FLAC__StreamDecoder *, FLAC__uint64 offset,
                                         void *data) {
    const flac_stream *s = static_cast<const flac_stream *>(data);
    return lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) < 0
               ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
               : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_bytes(const FLAC__StreamDecoder *, FLAC__uint64 *offset,
                                         void *data) {
    const off_t at = lseek(static_cast<const flac_stream *>(data)->fd, 0, SEEK_CUR);
    if (at < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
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
    const off_t at = lseek(s->fd, 0, SEEK_CUR);
    return fstat(s->fd, &st) == 0 && at >= st.st_size;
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
    for (uint32_t i = 0; i < count; ++i)
        s->pending.push_back(static_cast<int16_t>(buffer[0][i]));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void note_damage(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *data) {
    static_cast<flac_stream *>(data)->error_seen = true;
}

void forget_pending(flac_stream *s) {
    s->pending.clear();
    s->given = 0;
    s->error_seen = false;
}

} // namespace

flac_stream *open_flac_stream(int fd, std::string *why) {
    flac_stream *s = new flac_stream;
    s->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    s->decoder = s->fd >= 0 ? FLAC__stream_decoder_new() : nullptr;
    if (!s->decoder) {
        *why = s->fd < 0 ? std::strerror(errno) : "no memory for libFLAC's decoder";
        close_flac_stream(s);
        return nullptr;
    }
    if (lseek(s->fd, 0, SEEK_SET) != 0 ||
        FLAC__stream_decoder_init_stream(s->decoder, read_bytes, seek_bytes, tell_bytes,
                                         length_bytes, at_end, take_frame, nullptr, note_damage,
                                         s) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(s->decoder)) {
        *why = s->read_errno ? std::strerror(s->read_errno)
                             : FLAC__stream_decoder_get_resolved_state_string(s->decoder);
        close_flac_stream(s);
        return nullptr;
    }
    s->error_seen = false;
    return s;
}

int64_t read_flac_stream(flac_stream *s, int16_t *out, int64_t count, int64_t *position,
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

bool seek_flac_stream(flac_stream *s, int64_t at, int64_t *position) {
    forget_pending(s);
    s->next = at;
    if (FLAC__stream_decoder_seek_absolute(s->decoder, static_cast<FLAC__uint64>(at))) {
        // What libFLAC met on its way there is not damage of the stretch that follows.
        s->error_seen = false;
        *position = at;
        return true;
    }
    // libFLAC is left needing a fresh start.
    rewind_flac_stream(s, position);
    return false;
}

bool rewind_flac_stream(flac_stream *s, int64_t *position) {
    forget_pending(s);
    s->next = 0;
    *position = 0;
    s->read_errno = 0;
    return FLAC__stream_decoder_reset(s->decoder) &&
           FLAC__stream_decoder_process_until_end_of_metadata(s->decoder);
}

void close_flac_stream(flac_stream *s) {
    if (!s)
        return;
    if (s->decoder)
        FLAC__stream_decoder_delete(s->decoder);
    if (s->fd >= 0)
        close(s->fd);
    delete s;
}
