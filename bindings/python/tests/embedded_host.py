"""A host of the embedded preview for the tests: a plain X11 window made
through libX11, the list sample shown in it, then printed through the print
event the library handed back. Run with DISPLAY, QT_QPA_PLATFORM=xcb,
QRP_PRINTERS=pdf and QRP_PDF_DIR set; prints "printed" when done.

    python3 embedded_host.py SAMPLES_DIR"""

import ctypes
import ctypes.util
import sys

import quorreportprint as qrp

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]


def main(samples):
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 640, 480,
                                     0, 0, 0xffffff)
    x11.XMapWindow(display, window)
    x11.XFlush(display)

    rows = qrp.DataSet.from_csv(f"{samples}/list/data.csv")
    event = qrp.show_no_form_report(window, f"{samples}/blank.rav",
                                    f"{samples}/list/report.xml",
                                    f"{samples}/list/settings.xml", rows,
                                    width=640, height=480)
    assert event, "the preview was shown without a print event"
    del rows  # the binding keeps what the shown preview reads
    closes = []
    qrp.set_preview_closed(lambda: closes.append(qrp.preview_shown()))
    qrp.process_events(300)
    assert qrp.preview_shown()
    event()
    qrp.process_events(100)
    print("printed")
    assert qrp.close_preview()
    assert closes == [False], closes  # told once, with the preview gone
    assert not qrp.close_preview()
    qrp.set_preview_closed(None)
    print("closed")


if __name__ == "__main__":
    main(sys.argv[1])
