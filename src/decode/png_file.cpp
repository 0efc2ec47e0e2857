/*
 * Converts between 0x00RRGGBB pixels and PNG files through libpng's simplified API, with a packed
 * buffer of three bytes a pixel in between. Writing goes to a partial file first; reading sets the
 * caller's outputs only once the whole picture is decoded.
 */
#include "decode/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool write_png(const std::string &path, const uint32_t *pixels, int width, int height,
               int stride, std::string *error) {
    // Widened to size_t first, so the product is not computed in int.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The source steps by stride, the packed copy by width, which drops any padding at the
            // row ends.
            const uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
            uint8_t *out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // 0x00123456 becomes the bytes 12, 34, 56; the top byte is ignored.
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        }
    png_image image;
    // libpng expects the structure zeroed, with its version set, before it is used.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;

    // Beside the target, hence on the same file system, so the rename can replace an older picture
    // in one step.
    const std::string partial = path + ".partial";
    image.flags = PNG_IMAGE_FLAG_FAST; // quicker to write; grey pictures compress well anyway
    if (!png_image_write_to_file(&image, partial.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        *error = path + ": could not be written (" + image.message + ")";
        std::remove(partial.c_str());
        return false;
    }
    // The message is built before the partial file is removed, since that call may change errno.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        *error = path + ": could not be written (" + std::strerror(errno) + ")";
        std::remove(partial.c_str());
        return false;
    }
    return true;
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
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // Dropping an alpha channel needs a background colour to blend with.
    png_color black = {0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    pixels->resize(static_cast<size_t>(*width) * *height);
    for (size_t i = 0; i < pixels->size(); ++i)
        (*pixels)[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return true;
}
