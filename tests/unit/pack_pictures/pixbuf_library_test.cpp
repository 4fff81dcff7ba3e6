// gdk-pixbuf is opened on first use: the table resolves against the installed
// library, and a library that is missing, or is not gdk-pixbuf, is named.
#include <gtest/gtest.h>

#include <string>

#include "pack/pictures/pixbuf_library.h"

namespace qrp::pack::pictures {
namespace {

TEST(PixbufLibrary, LoadsEveryFunctionOrNamesWhatIsMissing) {
    struct Case {
        const char *soname;
        bool loads;
        const char *reason;  // part of the error when it does not load
    } cases[] = {
        {PixbufLibrary::kSoname, true, ""},
        {"libqrp-no-such-pixbuf.so.0", false, "libqrp-no-such-pixbuf.so.0"},
        {"libc.so.6", false, "g_error_free"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.soname);
        std::string error;
        auto library = PixbufLibrary::Load(c.soname, &error);
        EXPECT_EQ(library != nullptr, c.loads) << error;
        if (library) {
            // The table calls into the real library.
            GError *failure = nullptr;
            GdkPixbufLoader *loader = library->gdk_pixbuf_loader_new_with_type("png", &failure);
            ASSERT_NE(loader, nullptr);
            EXPECT_EQ(library->gdk_pixbuf_loader_get_pixbuf(loader), nullptr);  // nothing written
            // A loader closed on no data refuses it.
            EXPECT_FALSE(library->gdk_pixbuf_loader_close(loader, &failure));
            if (failure)
                library->g_error_free(failure);
            library->g_object_unref(loader);
        } else {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    std::string error;
    EXPECT_NE(PixbufLibrary::Shared(&error), nullptr) << error;
    EXPECT_EQ(PixbufLibrary::Shared(&error), PixbufLibrary::Shared(&error));  // loaded once
}

}  // namespace
}  // namespace qrp::pack::pictures
