/*
 * Runs each field through the outputs in a fixed order, with the screen surface as the shared
 * state: video frames still owed for earlier slots take the old picture, then the field is woven,
 * and the PNG and the video read the result. PNGs gather in a staging folder that
 * start_frames_sink makes before the first field. After the last one, finish_sinks closes the
 * video and keep_sinks places or removes what was written. An empty staging name means no folder
 * is left to handle, so a repeated keep_sinks passes over the frames.
 */
#include "pipeline/sinks.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "files/output_file.h"
#include "files/png_file.h"
#include "video/display.h"

namespace {

// DIR without the slashes that may end it ("fr/" is "fr").
std::string folder_named(const std::string &dir) {
    std::string d = dir;
    // Stopping at one character keeps "/" itself from becoming an empty name.
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return d;
}

// ".DIR.XXXXXX" beside DIR, or where that would be longer than a name may be, ".ntscope-XXXXXX".
std::string staging_pattern(const std::string &dir) {
    const std::string d = folder_named(dir);
    const size_t slash = d.find_last_of('/');
    const std::string name = slash == std::string::npos ? d : d.substr(slash + 1);
    const std::string suffix = ".XXXXXX";
    // The 1 is the leading dot: with a NAME_MAX of 255 and the 7-character suffix, names of up to
    // 247 bytes are kept.
    if (1 + name.size() + suffix.size() <= NAME_MAX)
        return folder_of(d) + "/." + name + suffix;
    return folder_of(d) + "/.ntscope" + suffix;
}

bool save_frame(frames_sink *frames, SDL_Surface *screen, int64_t number, std::string *error) {
    char name[32];
    // Four digits are a minimum: 12 gives field-0012.png, 10000 gives field-10000.png.
    std::snprintf(name, sizeof name, "field-%04lld.png", static_cast<long long>(number));
    // SDL lets pixels be read directly only between lock and unlock; pitch is in bytes, so a
    // quarter of it is the row step in pixels.
    SDL_LockSurface(screen);
    const bool ok = write_png(frames->staging + "/" + name,
                              static_cast<const uint32_t *>(screen->pixels), screen->w, screen->h,
                              screen->pitch / 4, false, error);
    SDL_UnlockSurface(screen);
    if (!ok) {
        // Said by the name the user will look for.
        const std::string staged = frames->staging + "/";
        if (error->rfind(staged, 0) == 0)
            error->replace(0, staged.size(), folder_named(frames->folder) + "/");
        return false;
    }
    frames->written.push_back(name);
    return true;
}

// Removes only the recorded names, and rmdir takes only an empty folder. Names already moved into
// place are simply not found here.
void drop_frames(frames_sink *frames) {
    if (frames->staging.empty())
        return;
    for (const std::string &name : frames->written)
        unlink((frames->staging + "/" + name).c_str());
    rmdir(frames->staging.c_str());
    frames->staging.clear();
    frames->written.clear();
}

// The pictures move into DIR, replacing those of their names only where --force allows: every
// one is checked before the first is moved. DIR that is not there is the staging folder renamed.
bool put_frames_in_place(frames_sink *frames, std::string *error) {
    const std::string dir = folder_named(frames->folder);
    struct stat st;
    // errno is meaningful only once stat has failed, hence the order of the tests. If the rename
    // fails, the picture-by-picture path below reports the error.
    if (stat(dir.c_str(), &st) != 0 && errno == ENOENT &&
        rename(frames->staging.c_str(), dir.c_str()) == 0) {
        frames->staging.clear();
        frames->written.clear();
        return true;
    }
    for (const std::string &name : frames->written)
        if (!check_output(dir + "/" + name, frames->force, error))
            return false;
    for (const std::string &name : frames->written)
        if (rename((frames->staging + "/" + name).c_str(), (dir + "/" + name).c_str()) != 0) {
            *error = dir + "/" + name + ": cannot be put in place (" + std::strerror(errno) + ")";
            return false;
        }
    frames->written.clear();
    rmdir(frames->staging.c_str());
    frames->staging.clear();
    return true;
}

} // namespace

bool start_frames_sink(frames_sink *frames, std::string *error) {
    const std::string dir = folder_named(frames->folder);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        *error = frames->folder + ": is not a folder";
        return false;
    }
    std::string pattern = staging_pattern(dir);
    // mkdtemp overwrites the X's in the string's own buffer, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(&pattern[0])) {
        *error = frames->folder + ": cannot be made (" + std::strerror(errno) + ")";
        return false;
    }
    // mkdtemp makes it 0700: the folder it may become is made as mkdir(DIR, 0755) makes one.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(pattern.c_str(), 0755 & ~mask);
    frames->staging = pattern;
    frames->written.clear();
    return true;
}

bool field_to_sinks(field_sinks *sinks, const sink_field &field, std::string *error) {
    window_sink &window = sinks->window;
    // Must precede the weave: with frame 1 (slots 2 and 3) pending, a field in slot 4 first writes
    // that frame from the rows as they stand.
    if (sinks->video.on &&
        !video_before_field(&sinks->video, window.screen, field.parity, field.slot,
                            field.whole_picture ? field.fields_a_second : 0, error))
        return false;
    if (window.on && !window.woven_by_pipeline) {
        if (field.whole_picture) {
            if (window.off_screen)
                weave_field_on_both_rows(window.screen, window.field_image);
            else
                drawScreen_on_both_rows(window.screen, window.field_image);
        } else if (window.off_screen) {
            weave_field(window.screen, window.field_image, field.parity);
        } else {
            drawScreen(window.screen, window.field_image, field.parity);
        }
        if (window.shown)
            ++*window.shown;
    }
    if (sinks->field_lines) {
        clear_progress(stdout);
        std::printf("Field %lld: parity %d\n", static_cast<long long>(field.number), field.parity);
    }
    // Pictures are numbered by fields handed on, not by slot, so an empty slot leaves no hole in
    // the names.
    if (sinks->frames.on && !save_frame(&sinks->frames, window.screen, field.number, error))
        return false;
    // Writes only when this slot ends a frame: in interlaced video slot 4 writes nothing, slot 5
    // completes frame 2.
    if (sinks->video.on &&
        !video_after_field(&sinks->video, window.screen, field.parity, field.slot, error))
        return false;
    return true;
}

// A run that went badly returns false even where no output failed, so *error may be left unset.
bool finish_sinks(field_sinks *sinks, bool run_went_well, std::string *error) {
    if (sinks->video.on)
        return finish_video(&sinks->video, sinks->window.screen, run_went_well, error);
    return run_went_well;
}

bool keep_sinks(field_sinks *sinks, bool keep, std::string *error) {
    bool kept = true;
    if (sinks->video.on)
        kept = keep_video(&sinks->video, keep, error);
    if (sinks->frames.on) {
        // The video goes first: if it cannot take its place, the frames are dropped too.
        if (keep && kept && !sinks->frames.staging.empty())
            kept = put_frames_in_place(&sinks->frames, error);
        drop_frames(&sinks->frames);
    }
    return kept;
}
