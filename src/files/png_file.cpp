/*
 * Converts between 0x00RRGGBB pixels and PNG files through libpng's simplified interface.
 * write_png packs the pixels, encodes them in memory, and opens the output after that has
 * succeeded, so a failed encoding leaves the path untouched; the bytes are then written, the
 * descriptor closed, and the output committed or discarded. read_png goes the other way and sets
 * its results once the whole picture is decoded.
 */
#include "files/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/output_file.h"

bool write_png(const std::string &path, const uint32_t *pixels, int width, int height,
               int stride, bool replace, std::string *error) {
    bool grey = true;
    // The flag is in both loop conditions, so the scan stops at the first coloured pixel.
    for (int y = 0; grey && y < height; ++y)
        for (int x = 0; grey && x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
            // The product repeats the low byte in all three places: 0x808080 equals 0x80 *
            // 0x010101, but 0x808081 gives 0x818181 and so is not grey.
            grey = p == (p & 0xFF) * 0x010101u;
        }
    const int channels = grey ? 1 : 3;
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
            // Rows are packed here without the source's stride, which is why libpng is told width
            // * channels as the row length.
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

    // Encoded in memory first, so that a failed write says the system's reason (a full disk,
    // a file-size limit), not the PNG library's "Write Error".
    png_alloc_size_t size = 0;
    std::vector<uint8_t> encoded;
    // With no buffer the first call just measures; the second fills the buffer of that size. An
    // empty buffer afterwards means that either call failed.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), width * channels,
                                  nullptr)) {
        encoded.resize(size);
        if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, bytes.data(),
                                       width * channels, nullptr))
            encoded.clear();
    }
    if (encoded.empty()) {
        *error = path + ": could not be encoded as PNG (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    output_file out;
    if (!open_output(path, replace, false, &out, error))
        return false;
    int why = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. An
    // interrupted call is tried again; another error ends the loop.
    for (size_t done = 0; done < size && why == 0;) {
        const ssize_t n = write(out.fd, encoded.data() + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            why = errno;
    }
    // Some filesystems report a failed write at the close, so its result counts too, but an
    // earlier error is kept. Both commit_output and discard_output need the descriptor closed.
    if (close(out.fd) != 0 && why == 0)
        why = errno;
    if (why != 0) {
        discard_output(&out);
        *error = path + ": " + std::strerror(why);
        return false;
    }
    return commit_output(&out, error);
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
    // Set before PNG_IMAGE_SIZE, which works out the buffer from the format. libpng converts
    // palette, grey and 16-bit pictures to it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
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
