/*
 * Converts between rows of 32-bit pixels, with red in bits 16 to 23, green in 8 to 15 and blue in
 * 0 to 7, and PNG files, through libpng's simplified API. Writing packs the whole picture into a
 * byte buffer first and opens the output only then; reading decodes into packed RGB and rebuilds
 * the pixels. Both report failure as false with a message that starts with the path.
 */
#include "capture/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "capture/output_file.h"

// stride counts pixels, not bytes: the decoder passes the surface's pitch / 4. It may exceed
// width, and the padding is never read.
bool write_png(const std::string &path, const uint32_t *pixels, int width, int height,
               int stride, bool replace, std::string *error) {
    // One coloured pixel settles the question, so both loops stop at the first. A grey picture
    // then takes one byte per pixel instead of three.
    bool grey = true;
    for (int y = 0; grey && y < height; ++y)
        for (int x = 0; grey && x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
            // Multiplying the low byte by 0x010101 copies it to all three channels: 0x7F gives
            // 0x7F7F7F, so only equal channels match.
            grey = p == (p & 0xFF) * 0x010101u;
        }
    const int channels = grey ? 1 : 3;
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
            uint8_t *out = &bytes[(static_cast<size_t>(y) * width + x) * channels];
            if (grey) {
                out[0] = static_cast<uint8_t>(p);
                continue;
            }
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST; // quicker to write; grey pictures compress well anyway

    output_file out;
    std::FILE *file = open_output_stream(path, replace, &out, error);
    if (!file)
        return false;
    const bool written = png_image_write_to_stdio(&image, file, 0, bytes.data(),
                                                  width * channels, nullptr) != 0;
    if (!written)
        *error = path + ": could not be written (" + image.message + ")";
    // Called after a failed write too, with the outcome, so the stream is closed on both paths.
    return close_output_stream(file, &out, written, error);
}

bool read_png(const std::string &path, std::vector<uint32_t> *pixels, int *width, int *height,
              std::string *error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // The requested format has no alpha channel, so libpng composes transparent pixels onto this
    // background.
    png_color black = {0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    // Sized only once the read has succeeded; until then the caller's vector and dimensions are
    // untouched.
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (size_t i = 0; i < pixels->size(); ++i)
        (*pixels)[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return true;
}
