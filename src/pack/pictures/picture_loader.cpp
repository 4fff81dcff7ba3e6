#include "pack/pictures/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "pack/pictures/pixbuf_library.h"

namespace qrp::pack::pictures {
namespace {

void SetError(std::string *error, std::string message) {
    if (error)
        *error = std::move(message);
}

// The holders free through the table their object came from.
struct GObjectUnref {
    const PixbufLibrary *gdk;
    void operator()(void *object) const {
        if (object)
            gdk->g_object_unref(object);
    }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

struct ErrorFree {
    const PixbufLibrary *gdk;
    void operator()(GError *e) const {
        if (e)
            gdk->g_error_free(e);
    }
};

// The format from the file's first bytes; the name a file carries is not
// trusted.
std::string SniffFormat(const std::vector<uint8_t> &b) {
    auto starts = [&](std::string_view magic) {
        return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
    };
    if (starts("\xFF\xD8\xFF"))
        return "jpeg";
    if (starts("\x89PNG\r\n\x1A\n"))
        return "png";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("BM"))
        return "bmp";
    return {};
}

// What a loader learns of the image before it decodes any pixel.
struct SizeCheck {
    const PixbufLibrary *gdk = nullptr;
    int maxWidth = 0;  // 0: decode at the image's own size
    int maxHeight = 0;
    bool tooLarge = false;
};

// Refuses an image above the pixel limit before its pixels are allocated
// (a zero size makes the loader stop), and scales a larger one down to the
// size it is needed at while it decodes.
void OnSizePrepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
    auto *check = static_cast<SizeCheck *>(data);
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPicturePixels) {
        check->tooLarge = true;
        check->gdk->gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (check->maxWidth > 0 && check->maxHeight > 0 &&
        (width > check->maxWidth || height > check->maxHeight)) {
        const double scale =
            std::min(double(check->maxWidth) / width, double(check->maxHeight) / height);
        check->gdk->gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::lround(width * scale))),
                                               std::max(1, int(std::lround(height * scale))));
    }
}

// Runs the bytes through a loader of the sniffed format; the pixbuf on
// success.
PixbufPtr Decode(const PixbufLibrary &gdk, const std::vector<uint8_t> &bytes,
                 const std::string &format, std::string *error, int maxWidth = 0,
                 int maxHeight = 0) {
    GError *raw = nullptr;
    LoaderPtr loader(gdk.gdk_pixbuf_loader_new_with_type(format.c_str(), &raw), GObjectUnref{&gdk});
    std::unique_ptr<GError, ErrorFree> err(raw, ErrorFree{&gdk});
    if (!loader) {
        SetError(error, "图片格式不受支持: " + format);
        return PixbufPtr(nullptr, GObjectUnref{&gdk});
    }
    SizeCheck check{&gdk, maxWidth, maxHeight, false};
    gdk.g_signal_connect_data(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &check,
                              nullptr, GConnectFlags(0));
    bool ok = gdk.gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
    err.reset(raw);
    raw = nullptr;
    // close must run even after a failed write, or the loader warns.
    bool closed = gdk.gdk_pixbuf_loader_close(loader.get(), ok ? &raw : nullptr);
    err.reset(raw);
    GdkPixbuf *pixbuf = ok && closed ? gdk.gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (check.tooLarge) {
        SetError(error,
                 "图片过大：超过 " + std::to_string(kMaxPicturePixels / 1000000) + " 百万像素");
        return PixbufPtr(nullptr, GObjectUnref{&gdk});
    }
    if (!pixbuf || gdk.gdk_pixbuf_get_width(pixbuf) <= 0 ||
        gdk.gdk_pixbuf_get_height(pixbuf) <= 0) {
        SetError(error, std::string("图片文件已损坏") +
                            (err && err->message ? std::string(": ") + err->message : ""));
        return PixbufPtr(nullptr, GObjectUnref{&gdk});
    }
    // Parenthesised: GLib defines g_object_ref as a macro as well.
    return PixbufPtr(static_cast<GdkPixbuf *>((gdk.g_object_ref)(pixbuf)), GObjectUnref{&gdk});
}

}  // namespace

std::optional<snapshot::Picture> LoadPictureBytes(std::vector<uint8_t> bytes, std::string *error) {
    if (bytes.empty()) {
        SetError(error, "图片文件为空");
        return std::nullopt;
    }
    std::string format = SniffFormat(bytes);
    if (format.empty()) {
        SetError(error, "不是 BMP、PNG、JPEG 或 GIF 图片");
        return std::nullopt;
    }
    const PixbufLibrary *gdk = PixbufLibrary::Shared(error);
    if (!gdk)
        return std::nullopt;
    PixbufPtr pixbuf = Decode(*gdk, bytes, format, error);
    if (!pixbuf)
        return std::nullopt;
    snapshot::Picture picture;
    picture.format = format;
    picture.pixelWidth = gdk->gdk_pixbuf_get_width(pixbuf.get());
    picture.pixelHeight = gdk->gdk_pixbuf_get_height(pixbuf.get());
    picture.data = std::move(bytes);
    return picture;
}

std::optional<snapshot::Picture> LoadPicture(const std::string &path, std::string *error) {
    // Only a regular file is read: a FIFO would block, a device such as
    // /dev/zero never ends. O_NONBLOCK keeps the open itself from waiting on
    // a FIFO; the type is checked on the open file, not on the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        SetError(error, "无法打开图片文件: " + path + "（" + std::strerror(errno) + "）");
        return std::nullopt;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> file(::fdopen(fd, "rb"), &std::fclose);
    if (!file) {
        ::close(fd);
        SetError(error, "无法打开图片文件: " + path);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(error, "图片文件不是普通文件: " + path);
        return std::nullopt;
    }
    if (st.st_size > kMaxPictureFileBytes) {
        SetError(error, "图片文件过大：" + path + "（超过 " +
                            std::to_string(kMaxPictureFileBytes >> 20) + " MB）");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    size_t n;
    // The file may grow while it is read; the limit holds all the same.
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (bytes.size() + n > static_cast<size_t>(kMaxPictureFileBytes)) {
            SetError(error, "图片文件过大：" + path + "（超过 " +
                                std::to_string(kMaxPictureFileBytes >> 20) + " MB）");
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(file.get())) {
        SetError(error, "无法读取图片文件: " + path);
        return std::nullopt;
    }
    return LoadPictureBytes(std::move(bytes), error);
}

std::optional<Pixels> DecodePicture(const snapshot::Picture &picture, std::string *error,
                                    int maxWidth, int maxHeight) {
    std::string format = SniffFormat(picture.data);
    if (format.empty()) {
        SetError(error, "不是 BMP、PNG、JPEG 或 GIF 图片");
        return std::nullopt;
    }
    const PixbufLibrary *gdk = PixbufLibrary::Shared(error);
    if (!gdk)
        return std::nullopt;
    PixbufPtr pixbuf = Decode(*gdk, picture.data, format, error, maxWidth, maxHeight);
    if (!pixbuf)
        return std::nullopt;
    GdkPixbuf *pb = pixbuf.get();
    if (gdk->gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB ||
        gdk->gdk_pixbuf_get_bits_per_sample(pb) != 8) {
        SetError(error, "图片的像素格式不受支持");
        return std::nullopt;
    }
    Pixels px;
    px.width = gdk->gdk_pixbuf_get_width(pb);
    px.height = gdk->gdk_pixbuf_get_height(pb);
    const int channels = gdk->gdk_pixbuf_get_n_channels(pb);
    const bool alpha = gdk->gdk_pixbuf_get_has_alpha(pb);
    const int stride = gdk->gdk_pixbuf_get_rowstride(pb);
    const guint8 *src = gdk->gdk_pixbuf_read_pixels(pb);
    px.rgba.resize(size_t(px.width) * px.height * 4);
    uint8_t *dst = px.rgba.data();
    for (int y = 0; y < px.height; ++y) {
        const guint8 *row = src + size_t(y) * stride;
        for (int x = 0; x < px.width; ++x, dst += 4) {
            const guint8 *p = row + size_t(x) * channels;
            dst[0] = p[0];
            dst[1] = p[1];
            dst[2] = p[2];
            dst[3] = alpha ? p[3] : 255;
            if (dst[3] != 255)
                px.hasAlpha = true;
        }
    }
    return px;
}

}  // namespace qrp::pack::pictures
