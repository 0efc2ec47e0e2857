/*
 * Turns the command line into a decode_options and prints the usage text. getopt_long walks the
 * options, each value being checked as it is met, and the operands left over become the capture
 * and the output picture. The first thing wrong ends the parse with a message in *error and
 * decode_refused, while help and version end it with codes of their own. The mode tables serve the
 * parsing, the refusals and the usage text alike, so a mode added to a table shows up in all
 * three.
 */
#include "decode/decode_options.h"

#include <getopt.h>

#include <cstring>

#include "base/command_line.h"
#include "pipeline/video_container.h"

namespace {

// Long options without a short form take codes past every character.
enum decode_option_code {
    // getopt_long returns these codes through the same int as characters such as 'h', '?' and ':'.
    // Starting at 256 keeps them from colliding with any of those.
    option_align = 256,
    option_frames,
    option_force,
    option_interval,
    option_version,
    option_every_field,
    option_video,
    option_picture,
    option_chroma,
    option_lock,
};

// Every row has a null flag, so getopt_long returns the row's last value as the code switched on
// below. The row of zeros marks the end of the table and has to stay last.
const option long_options[] = {
    {"align", required_argument, nullptr, option_align},
    {"frames", required_argument, nullptr, option_frames},
    {"force", no_argument, nullptr, option_force},
    {"every-field", no_argument, nullptr, option_every_field},
    {"video", required_argument, nullptr, option_video},
    {"picture", required_argument, nullptr, option_picture},
    {"chroma", required_argument, nullptr, option_chroma},
    {"lock", required_argument, nullptr, option_lock},
    {"interval", required_argument, nullptr, option_interval},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, option_version},
    {nullptr, 0, nullptr, 0},
};

// Swaps the capture's ending for .png, or appends .png when the name has no ending. A dot counts
// only after the last slash: "tapes/a.wav" gives "tapes/a.png", but "tapes.old/a" gives
// "tapes.old/a.png", because its dot belongs to the folder.
std::string png_name_for(const std::string &capture) {
    const size_t slash = capture.find_last_of('/');
    const size_t dot = capture.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return capture.substr(0, dot) + ".png";
    return capture + ".png";
}

// "--lock takes exact or tolerant, not 'loose'".
template <typename Mode, size_t N>
decode_command refuse_mode(const char *option, const mode_row<Mode> (&rows)[N], const char *given,
                           std::string *error) {
    *error = std::string(option) + " takes " + accepted_modes(rows) + ", not '" + given + "'";
    // Returned from here so that a case of the parser can word the refusal and leave in one
    // statement.
    return decode_refused;
}

} // namespace

// The usage names row 0 of each mode table as the default, so that row has to agree with the
// initial value in decode_options; reordering a table changes what the help claims. The arguments
// follow the text's %s marks in order: the containers, then a default name and a list for picture,
// chroma and lock in turn.
void print_decode_usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: ntscope-decode [OPTION]... CAPTURE [OUT.png]\n"
                 "Decodes CAPTURE (.wav or .flac) block by block as the viewer does and writes the\n"
                 "woven picture to OUT.png (CAPTURE's name with .png when absent).\n"
                 "  --align N        the viewer's line alignment counter (Left/Right keys), 0 when absent\n"
                 "  --frames DIR     also write the picture after every field, DIR/field-0001.png, ...\n"
                 "  --every-field    decode the capture as one stream: every field in it, in order,\n"
                 "                   the calibration block's included\n"
                 "  --video FILE     also write the fields, two to a frame, as video (implies\n"
                 "                   --every-field), in the container FILE's ending names, in any\n"
                 "                   case (with -, the program's own lines go to standard error):\n"
                 "%s"
                 "  --force          replace outputs that exist already\n"
                 "  --picture MODE   the picture of each field, %s when absent:\n"
                 "%s"
                 "  --chroma MODE    the colour subcarrier in it, %s when absent:\n"
                 "%s"
                 "  --lock LOCK      how fields are found, %s when absent:\n"
                 "%s"
                 "  --interval N     the capture was sampled every N ns, whatever it states\n"
                 "  -h, --help       show this help and exit\n"
                 "  --version        show the version and exit\n"
                 "Exit status: 0 decoded; 1 refused or failed, no output left; 2 decoded, but\n"
                 "CAPTURE is damaged: the stretches no good FLAC frame holds are left out and said;\n"
                 "3 decoded to the end, but no field was found in it (even if damaged too);\n"
                 "128 + N: ended by signal N (Ctrl-C, SIGTERM, SIGHUP), no output left.\n",
                 listed_modes(video_containers).c_str(), picture_modes[0].name,
                 listed_modes(picture_modes).c_str(), chroma_modes[0].name,
                 listed_modes(chroma_modes).c_str(), lock_modes[0].name,
                 listed_modes(lock_modes).c_str());
}

// Fills *options only when it returns decode_run. An option given twice keeps its last value,
// since each case simply overwrites the field.
decode_command parse_decode_options(int argc, char *argv[], decode_options *options,
                                    std::string *error) {
    // Read apart: a command line refused (or one asking for help) leaves *options as it was.
    decode_options parsed;
    // In glibc, 0 rather than 1 also resets the scanner's internal state, including its position
    // inside a group of short options.
    optind = 0; // a fresh scan, also when called again
    opterr = 0; // the refusals are worded here
    int c;
    // The leading colon makes a missing argument come back as ':' instead of '?', so the two
    // refusals can be told apart.
    while ((c = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1) {
        switch (c) {
        case option_align:
            if (!read_whole_number(optarg, &parsed.align_counter)) {
                *error = std::string("--align takes a whole number, not '") + optarg + "'";
                return decode_refused;
            }
            break;
        case option_frames:
            // An empty folder name means "no frames" to the decoder, so accepting one here would
            // silently drop the option.
            if (*optarg == '\0') {
                *error = "--frames takes the name of a folder, not ''";
                return decode_refused;
            }
            parsed.frames_dir = optarg;
            break;
        case option_force:
            parsed.force = true;
            break;
        case option_every_field:
            parsed.every_field = true;
            break;
        case option_video:
            parsed.video = optarg;
            // The video is written by the every-field decode, so this holds whether or not
            // --every-field is given as well, and in either order.
            parsed.every_field = true;
            break;
        case option_picture:
            if (!read_mode(picture_modes, optarg, &parsed.picture))
                return refuse_mode("--picture", picture_modes, optarg, error);
            break;
        case option_chroma:
            if (!read_mode(chroma_modes, optarg, &parsed.chroma))
                return refuse_mode("--chroma", chroma_modes, optarg, error);
            break;
        case option_lock:
            if (!read_mode(lock_modes, optarg, &parsed.lock))
                return refuse_mode("--lock", lock_modes, optarg, error);
            break;
        case option_interval:
            // Zero is refused because the decoder takes an interval that is not positive as "not
            // given" and falls back on what the capture states.
            if (!read_whole_number(optarg, &parsed.interval_ns) || parsed.interval_ns <= 0) {
                *error = std::string("--interval takes a positive whole number of nanoseconds, "
                                     "up to 2147483647, not '") +
                         optarg + "'";
                return decode_refused;
            }
            break;
        // Leaves at once: a bad option before --help is still refused, while whatever follows it
        // is not looked at.
        case 'h':
            return decode_help;
        case option_version:
            return decode_version;
        // Reached for '?' and ':', an unknown option or a missing argument; the code is passed on
        // so that the message can fit the case.
        default:
            *error = refused_option(c, argv, long_options);
            return decode_refused;
        }
    }
    // After the scan, optind is the index of the first operand, so being equal to argc means there
    // is none.
    if (optind == argc) {
        *error = "no capture file given";
        return decode_refused;
    }
    parsed.capture = argv[optind++];
    if (optind < argc)
        parsed.out = argv[optind++];
    // Two operands at most: "a.wav b.png c" is refused, naming 'c'.
    if (optind < argc) {
        *error = std::string("unexpected argument '") + argv[optind] + "'";
        return decode_refused;
    }
    // Covers an output left out and one given as '' alike: "a.flac" alone is decoded to "a.png".
    if (parsed.out.empty())
        parsed.out = png_name_for(parsed.capture);
    *options = parsed;
    return decode_run;
}
