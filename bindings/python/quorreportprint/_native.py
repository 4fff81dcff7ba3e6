"""Loading libquorreportprint and declaring its C functions for ctypes."""

import ctypes
import ctypes.util
import os

SONAME = "libquorreportprint.so.1"

c_bool_p = ctypes.POINTER(ctypes.c_bool)


class QrpCursor(ctypes.Structure):
    """struct QrpCursor: a host cursor as a table of callbacks."""


FIELD_COUNT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
FIELD_NAME = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
FIELD_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int)
MOVE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
EOF_ = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_void_p)
VALUE = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int)
RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)

QrpCursor._fields_ = [
    ("object", ctypes.c_void_p),
    ("field_count", FIELD_COUNT),
    ("field_name", FIELD_NAME),
    ("field_type", FIELD_TYPE),
    ("first", MOVE),
    ("next", MOVE),
    ("eof", EOF_),
    ("value", VALUE),
    ("release", RELEASE),
]

class QrpEvent(ctypes.Structure):
    """struct QrpEvent: a function and the object it acts on."""

    _fields_ = [
        ("code", ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)),
        ("object", ctypes.c_void_p),
    ]


class QrpControl(ctypes.Structure):
    """struct QrpControl: the host's control that receives the preview."""

    _fields_ = [
        ("widget", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
    ]


class QrpExportRequest(ctypes.Structure):
    """struct QrpExportRequest: what qrp_export writes, and where."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("template_file", ctypes.c_char_p),
        ("config_file", ctypes.c_char_p),
        ("settings_file", ctypes.c_char_p),
        ("dataset", ctypes.c_void_p),
        ("params", ctypes.c_void_p),
        ("pictures", ctypes.c_void_p),
        ("options", ctypes.c_void_p),
        ("format", ctypes.c_char_p),
        ("path", ctypes.c_char_p),
    ]


PREVIEW_CLOSED = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
LOG = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)

_P = ctypes.c_void_p
_S = ctypes.c_char_p
_B = ctypes.c_bool
_I = ctypes.c_int
_I32 = ctypes.c_int32
_D = ctypes.c_double
_MSG = ctypes.POINTER(ctypes.c_void_p)

# name: (result, argument types)
_PROTOTYPES = {
    "qrp_version": (_S, []),
    "qrp_free": (None, [_P]),
    "qrp_strings_new": (_P, []),
    "qrp_strings_free": (None, [_P]),
    "qrp_strings_add": (None, [_P, _S]),
    "qrp_strings_clear": (None, [_P]),
    "qrp_strings_count": (_I, [_P]),
    "qrp_strings_get": (_S, [_P, _I]),
    "qrp_strings_value": (_S, [_P, _S]),
    "qrp_dataset_new": (_P, []),
    "qrp_dataset_add_field": (_I, [_P, _S, _I]),
    "qrp_dataset_append": (_I, [_P, ctypes.POINTER(_S)]),
    "qrp_dataset_open_csv": (_P, [_S, _MSG]),
    "qrp_dataset_open_sqlite": (_P, [_S, _S, _MSG]),
    "qrp_dataset_free": (None, [_P]),
    "qrp_dataset_field_count": (_I, [_P]),
    "qrp_dataset_field_name": (_S, [_P, _I]),
    "qrp_dataset_field_type": (_I, [_P, _I]),
    "qrp_dataset_record_count": (_I, [_P]),
    "qrp_dataset_active": (_B, [_P]),
    "qrp_dataset_open": (_I, [_P, _MSG]),
    "qrp_dataset_close": (None, [_P]),
    "qrp_dataset_position": (_I, [_P]),
    "qrp_dataset_move_to": (_I, [_P, _I]),
    "qrp_dataset_sort": (_I, [_P, _S, _MSG]),
    "qrp_dataset_index_field_names": (_S, [_P]),
    "qrp_dataset_text": (_S, [_P, _I, _I]),
    "qrp_dataset_new_cursor": (_P, [ctypes.POINTER(QrpCursor)]),
    "SetConfigFieldTitle": (_B, [_S, _P, _MSG]),
    "SetConfigIndexTitle": (_B, [_S, _P, _MSG]),
    "GetConfigFieldList": (_B, [_S, ctypes.POINTER(_P), ctypes.POINTER(_P), _MSG]),
    "SetConfigFieldList": (_B, [_S, _S, _MSG]),
    "ConfigAdjustPos": (_B, [_S, _I32]),
    "PrintReport": (_B, [_S, _S, _S, _B, _B, _I32, _P, _P, _MSG, _P]),
    "PrintReportEx": (_B, [_S, _S, _S, _B, _B, _I32, _P, _P, _D, _D, _I32, _MSG, _P, _P]),
    "CheckPrinter": (_B, [_S, _MSG]),
    "qrp_export": (_B, [ctypes.POINTER(QrpExportRequest), _MSG]),
    "qrp_new_report": (_I, [_P, _S, _S, _S, _S, _B, _MSG]),
    "ShowNoFormReport": (_B, [ctypes.POINTER(QrpControl), _S, _S, _S, _P, _P,
                              ctypes.POINTER(QrpEvent), _MSG, _P, _P, _D, _D, _I32, _B, _I32]),
    "qrp_process_events": (None, [_I]),
    "qrp_set_preview_closed": (None, [PREVIEW_CLOSED, _P]),
    "qrp_close_preview": (_B, []),
    "qrp_preview_shown": (_B, []),
    "qrp_last_error": (_S, []),
    "qrp_last_error_code": (_I, []),
    "qrp_error_name": (_S, [_I]),
    "qrp_set_log": (None, [LOG, _P]),
}



def _candidates():
    explicit = os.environ.get("QUORREPORTPRINT_LIBRARY")
    if explicit:
        return [explicit]
    found = ctypes.util.find_library("quorreportprint")
    return [SONAME] + ([found] if found and found != SONAME else [])


def load():
    """The library: $QUORREPORTPRINT_LIBRARY (a path), else the soname as the
    dynamic loader finds it (LD_LIBRARY_PATH, the system's library folders)."""
    errors = []
    for name in _candidates():
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as err:
            errors.append(str(err))
    else:
        raise OSError(
            "libquorreportprint not found (set QUORREPORTPRINT_LIBRARY to its path): "
            + "; ".join(errors)
        )
    for name, (restype, argtypes) in _PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib
