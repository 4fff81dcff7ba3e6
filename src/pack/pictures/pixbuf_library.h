// gdk-pixbuf, loaded the first time a picture is read or drawn: a report
// without pictures never maps it, nor GIO, GObject and the libraries they
// bring. The table holds exactly the functions the picture loader calls,
// typed by the gdk-pixbuf and GLib headers.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

namespace qrp::pack::pictures {

#define QRP_PIXBUF_FUNCTIONS(X)        \
    X(g_error_free)                    \
    X(g_object_ref)                    \
    X(g_object_unref)                  \
    X(g_signal_connect_data)           \
    X(gdk_pixbuf_get_bits_per_sample)  \
    X(gdk_pixbuf_get_colorspace)       \
    X(gdk_pixbuf_get_has_alpha)        \
    X(gdk_pixbuf_get_height)           \
    X(gdk_pixbuf_get_n_channels)       \
    X(gdk_pixbuf_get_rowstride)        \
    X(gdk_pixbuf_get_width)            \
    X(gdk_pixbuf_loader_close)         \
    X(gdk_pixbuf_loader_get_pixbuf)    \
    X(gdk_pixbuf_loader_new_with_type) \
    X(gdk_pixbuf_loader_set_size)      \
    X(gdk_pixbuf_loader_write)         \
    X(gdk_pixbuf_read_pixels)

class PixbufLibrary {
  public:
    static constexpr const char *kSoname = "libgdk_pixbuf-2.0.so.0";

    // Loads the library (GObject and GLib come with it) and every function of
    // the table; none, with the reason in error, when one of them is missing.
    static std::unique_ptr<PixbufLibrary> Load(const char *soname, std::string *error);

    // The process's table, loaded on first use; none, with the reason in
    // error, when gdk-pixbuf cannot be loaded.
    static const PixbufLibrary *Shared(std::string *error);

    ~PixbufLibrary();
    PixbufLibrary(const PixbufLibrary &) = delete;
    PixbufLibrary &operator=(const PixbufLibrary &) = delete;

#define QRP_PIXBUF_POINTER(name) decltype(&::name) name = nullptr;
    QRP_PIXBUF_FUNCTIONS(QRP_PIXBUF_POINTER)
#undef QRP_PIXBUF_POINTER

  private:
    PixbufLibrary() = default;
    void *handle_ = nullptr;
};

}  // namespace qrp::pack::pictures
