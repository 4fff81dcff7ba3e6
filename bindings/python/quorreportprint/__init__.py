"""QuorReportPrint for Python: report printing, export and configuration over
the C interface of libquorreportprint (ctypes, no compiled extension).

    import quorreportprint as qrp
    rows = qrp.DataSet.from_csv("samples/list/data.csv")
    qrp.print_report("samples/blank.rav", "samples/list/report.xml",
                     "samples/list/settings.xml", rows, params={"Operator": "张三"})

Every function that the library answers with false raises QrpError carrying
the library's message (Chinese, as the library writes it), its precise cause
and its code (an ErrorCode a program can branch on).
"""

import ctypes
import datetime
import decimal
import enum
import threading
from collections.abc import Mapping

from . import _native

__all__ = [
    "QrpError",
    "ErrorCode",
    "Cancelled",
    "FieldType",
    "Strings",
    "DataSet",
    "print_report",
    "print_report_ex",
    "export",
    "check_printer",
    "new_report",
    "set_config_field_title",
    "set_config_index_title",
    "get_config_field_list",
    "set_config_field_list",
    "config_adjust_pos",
    "library_version",
    "Event",
    "show_no_form_report",
    "process_events",
    "set_preview_closed",
    "close_preview",
    "preview_shown",
    "set_log",
    "LOG_WARNING",
    "LOG_ERROR",
]

__version__ = "0.1.0"

_lib = None
_lib_lock = threading.Lock()


def _library():
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _native.load()
        return _lib


def library_version():
    """The version of the loaded library, "MAJOR.MINOR.PATCH"."""
    return _library().qrp_version().decode()


class ErrorCode(enum.IntEnum):
    """The codes of qrp_last_error_code (the C interface's QRP_* codes)."""

    OK = 0
    INTERNAL = 1
    OUT_OF_MEMORY = 2
    INVALID_ARGUMENT = 3
    FILE_MISSING = 4
    IO = 5
    XML_MALFORMED = 6
    TEMPLATE = 7
    DATA = 8
    LIMIT = 9
    NO_PRINTER = 10
    PRINT_FAILED = 11
    CANCELLED = 12
    NO_WINDOW = 13


class QrpError(Exception):
    """A call the library answered with false.

    message: the library's message ("" when it gave none);
    function: the C function that failed;
    cause: the library's diagnostic of the last error, when it offers one;
    code: the failure's ErrorCode (an int for a code newer than this
    binding), None when the binding itself refused the call."""

    def __init__(self, message, function=None, cause=None, code=None):
        self.message = message
        self.function = function
        self.cause = cause
        self.code = code
        text = message or (f"{function} failed" if function else "failed")
        if cause and cause != message:
            text = f"{text} ({cause})"
        super().__init__(text)


class Cancelled(QrpError):
    """The user cancelled the page setup before printing ("@cancel@")."""


CANCEL_MESSAGE = "@cancel@"


def _text(value):
    if value is None:
        return None
    if isinstance(value, bytes):
        return value
    return str(value).encode("utf-8")


def _decode(raw):
    return None if raw is None else raw.decode("utf-8", errors="replace")


class _Message:
    """A char ** message argument; the library stores malloc()ed texts."""

    def __init__(self):
        self.ptr = ctypes.c_void_p()

    def ref(self):
        return ctypes.byref(self.ptr)

    def take(self):
        """The message (None when the library left it NULL), freed."""
        if not self.ptr.value:
            return None
        text = ctypes.string_at(self.ptr.value).decode("utf-8", errors="replace")
        _library().qrp_free(self.ptr)
        self.ptr = ctypes.c_void_p()
        return text

    def __del__(self):
        if self.ptr.value and _lib is not None:
            _lib.qrp_free(self.ptr)


def _last_error():
    return _decode(_library().qrp_last_error()) or None


def _last_error_code():
    code = _library().qrp_last_error_code()
    try:
        return ErrorCode(code)
    except ValueError:
        return code


def _raise(function, message):
    """Raises the error of a failed call, with the cause and code the
    library recorded for it (every failing call records them)."""
    message = message or ""
    cause, code = _last_error(), _last_error_code()
    if message == CANCEL_MESSAGE:
        raise Cancelled(message, function, cause, code)
    raise QrpError(message, function, cause, code)


class Strings:
    """A QrpStrings list of "name=value" lines.

    Strings(["A=1", "B=2"]), Strings({"A": 1, "B": 2}) or Strings() and add().
    A line's name and value split at its first "="."""

    def __init__(self, lines=None):
        self._handle = _library().qrp_strings_new()
        if not self._handle:
            raise MemoryError("qrp_strings_new")
        self._owned = True
        if lines is not None:
            self.extend(lines)

    @classmethod
    def _adopt(cls, handle):
        self = cls.__new__(cls)
        self._handle = handle
        self._owned = True
        return self

    @classmethod
    def of(cls, value):
        """value as a Strings: a Strings itself, a mapping, lines, or None."""
        if value is None or isinstance(value, Strings):
            return value
        return cls(value)

    @property
    def handle(self):
        if not self._handle:
            raise ValueError("the list is closed")
        return self._handle

    def add(self, line):
        _library().qrp_strings_add(self.handle, _text(line))

    def extend(self, lines):
        if isinstance(lines, Mapping):
            for name, value in lines.items():
                self.add(f"{name}={'' if value is None else value}")
        else:
            for line in lines:
                self.add(line)

    def clear(self):
        _library().qrp_strings_clear(self.handle)

    def __len__(self):
        return _library().qrp_strings_count(self.handle)

    def __getitem__(self, index):
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError(index)
        return _decode(_library().qrp_strings_get(self.handle, index))

    def __iter__(self):
        for i in range(len(self)):
            yield self[i]

    def value(self, name, default=None):
        """The value of the first line of that name (A to Z without case)."""
        raw = _library().qrp_strings_value(self.handle, _text(name))
        return default if raw is None else _decode(raw)

    def to_dict(self):
        """Lines with an "=" as a dict, the first line of a name winning."""
        out = {}
        for line in self:
            name, sep, value = line.partition("=")
            if sep and name not in out:
                out[name] = value
        return out

    def close(self):
        if self._handle and self._owned:
            _library().qrp_strings_free(self._handle)
        self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) and _lib is not None:
            self.close()

    def __repr__(self):
        return f"Strings({list(self)!r})" if self._handle else "Strings(<closed>)"


class FieldType(enum.IntEnum):
    STRING = 0
    INTEGER = 1
    FLOAT = 2
    CURRENCY = 3
    DATETIME = 4
    BOOLEAN = 5


def _type_of(value):
    if isinstance(value, bool):
        return FieldType.BOOLEAN
    if isinstance(value, int):
        return FieldType.INTEGER
    if isinstance(value, float):
        return FieldType.FLOAT
    if isinstance(value, decimal.Decimal):
        return FieldType.CURRENCY
    if isinstance(value, (datetime.date, datetime.datetime)):
        return FieldType.DATETIME
    return FieldType.STRING


def _value_text(value):
    """A Python value as the library reads a field's text; None is null."""
    if value is None:
        return None
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, float):
        return repr(value).encode()
    if isinstance(value, datetime.datetime):
        return value.replace(tzinfo=None).isoformat(timespec="seconds").encode()
    if isinstance(value, datetime.date):
        return value.isoformat().encode()
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    return str(value).encode("utf-8")


class _DbApiCursor:
    """The callbacks of a QrpCursor over a DB-API cursor that has executed its
    query. It reads forward: the library may ask for the first record as
    often as it likes until it has moved past it."""

    def __init__(self, cursor, types):
        if cursor.description is None:
            raise ValueError("the cursor has no result set (execute a query first)")
        self.cursor = cursor
        self.names = [_text(d[0]) for d in cursor.description]
        self.row = cursor.fetchone()
        self.moved = False
        types = dict(types or {})
        self.types = []
        for i, d in enumerate(cursor.description):
            given = types.get(d[0])
            if given is None:
                given = _type_of(self.row[i]) if self.row is not None else FieldType.STRING
            self.types.append(int(given))
        self.texts = []  # buffers of the current record, valid until the next move
        self.name_buffers = [ctypes.create_string_buffer(n) for n in self.names]
        self.error = None
        self.struct = _native.QrpCursor(
            None,
            _native.FIELD_COUNT(self._guard(lambda _o: len(self.names), -1)),
            _native.FIELD_NAME(self._guard(lambda _o, i: ctypes.addressof(self.name_buffers[i]),
                                           None)),
            _native.FIELD_TYPE(self._guard(lambda _o, i: self.types[i], 0)),
            _native.MOVE(self._guard(self._first, -1)),
            _native.MOVE(self._guard(self._next, -1)),
            _native.EOF_(self._guard(lambda _o: self.row is None, True)),
            _native.VALUE(self._guard(self._value, None)),
            _native.RELEASE(),
        )

    def _guard(self, fn, failed):
        def call(*args):
            try:
                return fn(*args)
            except BaseException as err:  # never into the library's frames
                if self.error is None:
                    self.error = err
                return failed

        return call

    def _buffer(self, raw):
        buf = ctypes.create_string_buffer(raw)
        self.texts.append(buf)
        return ctypes.addressof(buf)

    def _first(self, _o):
        if self.moved:
            raise RuntimeError("a DB-API cursor cannot go back to its first record")
        return 0

    def _next(self, _o):
        self.moved = True
        self.texts = []
        self.row = self.cursor.fetchone()
        return 0

    def _value(self, _o, index):
        raw = _value_text(self.row[index])
        return None if raw is None else self._buffer(raw)


class DataSet:
    """A QrpDataSet: rows of typed fields.

    DataSet.from_rows(fields, rows), DataSet.from_csv(path),
    DataSet.from_sqlite(database, query), DataSet.from_cursor(dbapi_cursor)."""

    def __init__(self, handle, keep=None):
        if not handle:
            raise MemoryError("no dataset")
        self._handle = handle
        self._keep = keep

    @classmethod
    def from_rows(cls, fields, rows=()):
        """fields: names (typed from the first row's values) or (name, FieldType)
        pairs; rows: sequences of Python values (None is null; numbers, dates,
        booleans and texts)."""
        rows = list(rows)
        specs = []
        for i, field in enumerate(fields):
            if isinstance(field, (tuple, list)):
                specs.append((field[0], FieldType(field[1])))
            else:
                first = next((r[i] for r in rows if len(r) > i and r[i] is not None), None)
                specs.append((field, _type_of(first)))
        lib = _library()
        self = cls(lib.qrp_dataset_new())
        for name, ftype in specs:
            if lib.qrp_dataset_add_field(self._handle, _text(name), int(ftype)) != 0:
                self.close()
                _raise("qrp_dataset_add_field", f"cannot add the field {name!r}")
        for number, row in enumerate(rows, 1):
            if len(row) != len(specs):
                self.close()
                raise ValueError(f"row {number} has {len(row)} values for {len(specs)} fields")
            values = (ctypes.c_char_p * len(specs))(*[_value_text(v) for v in row])
            if lib.qrp_dataset_append(self._handle, values) != 0:
                self.close()
                _raise("qrp_dataset_append", f"row {number} does not fit the field types: {row!r}")
        return self

    @classmethod
    def from_csv(cls, path):
        msg = _Message()
        handle = _library().qrp_dataset_open_csv(_text(str(path)), msg.ref())
        if not handle:
            _raise("qrp_dataset_open_csv", msg.take())
        return cls(handle)

    @classmethod
    def from_sqlite(cls, database, query):
        msg = _Message()
        handle = _library().qrp_dataset_open_sqlite(_text(str(database)), _text(query), msg.ref())
        if not handle:
            _raise("qrp_dataset_open_sqlite", msg.take())
        return cls(handle)

    @classmethod
    def from_cursor(cls, cursor, types=None):
        """A DB-API cursor that has executed its query, read forward by the
        library through the cursor callbacks. Field types come from types
        ({name: FieldType}) or the first row's values. Such a dataset cannot
        be sorted and is read once."""
        adapter = _DbApiCursor(cursor, types)
        handle = _library().qrp_dataset_new_cursor(ctypes.byref(adapter.struct))
        if not handle:
            _raise("qrp_dataset_new_cursor", "the cursor was refused")
        return cls(handle, keep=adapter)

    @property
    def handle(self):
        if not self._handle:
            raise ValueError("the dataset is closed")
        return self._handle

    def callback_error(self):
        """The first exception raised by a DB-API cursor while the library read it."""
        return self._keep.error if self._keep is not None else None

    @property
    def fields(self):
        lib = _library()
        return [
            (_decode(lib.qrp_dataset_field_name(self.handle, i)),
             FieldType(lib.qrp_dataset_field_type(self.handle, i)))
            for i in range(lib.qrp_dataset_field_count(self.handle))
        ]

    @property
    def record_count(self):
        """The number of records; -1 for a cursor, which cannot tell."""
        return _library().qrp_dataset_record_count(self.handle)

    @property
    def active(self):
        return bool(_library().qrp_dataset_active(self.handle))

    @property
    def position(self):
        return _library().qrp_dataset_position(self.handle)

    def open(self):
        msg = _Message()
        if _library().qrp_dataset_open(self.handle, msg.ref()) != 0:
            _raise("qrp_dataset_open", msg.take())

    def move_to(self, position):
        if _library().qrp_dataset_move_to(self.handle, position) != 0:
            _raise("qrp_dataset_move_to", f"cannot move to record {position}")

    def sort(self, expression):
        """Sorts stably by "NAME ASC ,DATE DESC "; "" restores the order of insertion."""
        msg = _Message()
        if _library().qrp_dataset_sort(self.handle, _text(expression), msg.ref()) != 0:
            _raise("qrp_dataset_sort", msg.take())

    @property
    def index_field_names(self):
        return _decode(_library().qrp_dataset_index_field_names(self.handle))

    def text(self, position, field):
        """The plain text of a field of a record ("" for null)."""
        raw = _library().qrp_dataset_text(self.handle, position, field)
        if raw is None:
            raise IndexError((position, field))
        return _decode(raw)

    def rows(self):
        """Every record as a list of texts, in the current order."""
        count = self.record_count
        if count < 0:
            raise ValueError("a cursor dataset cannot be read back")
        n = len(self.fields)
        return [[self.text(r, f) for f in range(n)] for r in range(count)]

    def close(self):
        if self._handle:
            _library().qrp_dataset_free(self._handle)
        self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) and _lib is not None:
            self.close()


def _handle_of(obj):
    return None if obj is None else obj.handle


def _check_cursor(function, dataset, message):
    err = dataset.callback_error() if dataset is not None else None
    if err is not None:
        raise QrpError(message or "", function, _last_error(), _last_error_code()) from err


def print_report(template, config, settings, dataset=None, params=None, pictures=None,
                 preview=False, show_setup=False):
    """PrintReport: prints (or previews) one report; orientation and offsets
    come from the settings file. params and pictures: mappings or lines
    ("NAME=VALUE", "COMPONENT=IMAGEFILE"). Raises QrpError, Cancelled."""
    params = Strings.of(params)
    pictures = Strings.of(pictures)
    msg = _Message()
    ok = _library().PrintReport(
        _text(str(template)), _text(str(config)), _text(str(settings)), preview, show_setup, 0,
        _handle_of(dataset), _handle_of(params), msg.ref(), _handle_of(pictures))
    text = msg.take()
    _check_cursor("PrintReport", dataset, text)
    if not ok:
        _raise("PrintReport", text)


def print_report_ex(template, config, settings, dataset=None, params=None, pictures=None,
                    offset_x=0.0, offset_y=0.0, orientation=-1, sort_fields=None,
                    options=None, preview=False, show_setup=False):
    """PrintReportEx: as print_report, with the offsets (mm, clamped to
    -200..200) and orientation (0 portrait, 1 landscape, other values keep the
    printer's) of the caller, and a sort string ("0NAME;1DATE") as
    sort_fields or as the SortFields line of options."""
    params = Strings.of(params)
    pictures = Strings.of(pictures)
    options = Strings.of(options)
    if sort_fields is not None:
        options = options if options is not None else Strings()
        options.add(f"SortFields={sort_fields}")
    msg = _Message()
    ok = _library().PrintReportEx(
        _text(str(template)), _text(str(config)), _text(str(settings)), preview, show_setup, 0,
        _handle_of(dataset), _handle_of(params), float(offset_x), float(offset_y),
        int(orientation), msg.ref(), _handle_of(pictures), _handle_of(options))
    text = msg.take()
    _check_cursor("PrintReportEx", dataset, text)
    if not ok:
        _raise("PrintReportEx", text)


def export(template, config, settings, path, format=None, dataset=None, params=None,
           pictures=None, sort_fields=None, options=None, dpi=None):
    """qrp_export: writes the report to a file instead of a printer, as
    print_report generates it. format "pdf", "png" (path a pattern with one
    "%d" for the page number) or "xlsx"; None takes it from path's extension.
    Never touches the printer and waits for no other request: threads may
    export at once (the library runs without the GIL), each with datasets of
    its own. sort_fields and dpi (PNG) become lines of options, which also
    takes Orientation=, OffsetX= and OffsetY= as print_report_ex's arguments.
    Raises QrpError."""
    path = str(path)
    if format is None:
        format = path.rsplit(".", 1)[-1].lower() if "." in path else ""
    params = Strings.of(params)
    pictures = Strings.of(pictures)
    options = Strings.of(options)
    extra = []
    if sort_fields is not None:
        extra.append(f"SortFields={sort_fields}")
    if dpi is not None:
        extra.append(f"Dpi={dpi}")
    if extra:
        options = options if options is not None else Strings()
        options.extend(extra)
    request = _native.QrpExportRequest(
        ctypes.sizeof(_native.QrpExportRequest), _text(str(template)), _text(str(config)),
        None if settings is None else _text(str(settings)), _handle_of(dataset),
        _handle_of(params), _handle_of(pictures), _handle_of(options), _text(format),
        _text(path))
    msg = _Message()
    ok = _library().qrp_export(ctypes.byref(request), msg.ref())
    text = msg.take()
    _check_cursor("qrp_export", dataset, text)
    if not ok:
        _raise("qrp_export", text)


def check_printer(settings):
    """CheckPrinter: returns when a printer that the settings file names is
    ready; raises QrpError with the status of the last one checked."""
    msg = _Message()
    if not _library().CheckPrinter(_text(str(settings)), msg.ref()):
        _raise("CheckPrinter", msg.take())


def new_report(data, config, settings=None, title=None, kind="list", overwrite=False):
    """qrp_new_report: writes a first report configuration for the fields of
    a DataSet (one column per field as wide as its widest value, numbers
    right-aligned and formatted, dates yyyy-mm-dd, a totals row over the
    amounts) and, when settings is given, its entry with the defaults (A4,
    automatic scale). kind is "list" or "account"; title defaults to the
    configuration's file name. An existing configuration is replaced only
    with overwrite=True. Raises QrpError."""
    msg = _Message()
    if _library().qrp_new_report(data.handle, _text(str(config)),
                                 _text(None if settings is None else str(settings)),
                                 _text(title), _text(kind), bool(overwrite), msg.ref()) != 0:
        _raise("qrp_new_report", msg.take())


def set_config_field_title(config, titles):
    """Renames columns by dataset field: {FIELD: TITLE} or "FIELD=TITLE" lines."""
    msg = _Message()
    with Strings(titles) as lines:
        if not _library().SetConfigFieldTitle(_text(str(config)), lines.handle, msg.ref()):
            _raise("SetConfigFieldTitle", msg.take())


def set_config_index_title(config, titles):
    """Renames columns by number (from 1): {N: TITLE} or "N=TITLE" lines."""
    msg = _Message()
    with Strings(titles) as lines:
        if not _library().SetConfigIndexTitle(_text(str(config)), lines.handle, msg.ref()):
            _raise("SetConfigIndexTitle", msg.take())


def get_config_field_list(config):
    """The columns: ([(shown, title), ...], {FIELD: TITLE})."""
    lib = _library()
    msg = _Message()
    list_handle, map_handle = ctypes.c_void_p(), ctypes.c_void_p()
    ok = lib.GetConfigFieldList(_text(str(config)), ctypes.byref(list_handle),
                                ctypes.byref(map_handle), msg.ref())
    lines = Strings._adopt(list_handle.value) if list_handle.value else None
    fields = Strings._adopt(map_handle.value) if map_handle.value else None
    try:
        if not ok:
            _raise("GetConfigFieldList", msg.take())
        columns = [(line[:1] == "1", line[1:]) for line in lines]
        return columns, fields.to_dict()
    finally:
        for s in (lines, fields):
            if s is not None:
                s.close()


def set_config_field_list(config, states):
    """Shows or hides every column: "101" or a sequence of booleans."""
    if not isinstance(states, str):
        states = "".join("1" if s else "0" for s in states)
    msg = _Message()
    if not _library().SetConfigFieldList(_text(str(config)), _text(states), msg.ref()):
        _raise("SetConfigFieldList", msg.take())


def config_adjust_pos(config):
    """ConfigAdjustPos: accepted for compatibility; does nothing."""
    return bool(_library().ConfigAdjustPos(_text(str(config)), 0))


class Event:
    """The print event of an embedded preview (QrpEvent): calling it prints
    the previewed report as the preview's own print button does. A call after
    the preview is gone does nothing."""

    def __init__(self, struct):
        self._struct = struct

    def __call__(self, sender=None):
        code = self._struct.code
        if code:
            code(self._struct.object, sender)

    def __bool__(self):
        return bool(self._struct.code)


# What the shown embedded preview's job reads again (dataset, lists): kept
# alive until the next show_no_form_report call replaces the preview.
_embedded_keep = None


def show_no_form_report(window, template, config, settings, dataset=None, params=None,
                        pictures=None, options=None, offset_x=0.0, offset_y=0.0,
                        orientation=-1, show_setup=False, width=0, height=0, widget=None):
    """ShowNoFormReport: shows the report inside a window of the host and
    returns its print Event. window: the native X11 window id of the host's
    control (Tk: widget.winfo_id(); GTK: GdkX11.X11Window.get_xid(); Qt:
    int(widget.winId())), width and height its client size; or widget, the
    address of a QWidget of a Qt host using the library's own Qt. A host
    whose loop is neither Qt's nor GLib's calls process_events() often while
    the preview is shown. Raises QrpError."""
    global _embedded_keep
    params = Strings.of(params)
    pictures = Strings.of(pictures)
    options = Strings.of(options)
    control = _native.QrpControl(widget, int(window or 0), int(width), int(height))
    event = _native.QrpEvent()
    msg = _Message()
    ok = _library().ShowNoFormReport(
        ctypes.byref(control), _text(str(template)), _text(str(config)), _text(str(settings)),
        _handle_of(dataset), _handle_of(params), ctypes.byref(event), msg.ref(),
        _handle_of(pictures), _handle_of(options), float(offset_x), float(offset_y),
        int(orientation), show_setup, 0)
    text = msg.take()
    _check_cursor("ShowNoFormReport", dataset, text)
    if not ok:
        _raise("ShowNoFormReport", text)
    # The earlier preview and its job are gone now; this one reads these.
    _embedded_keep = (dataset, params, pictures, options)
    return Event(event)


def process_events(max_ms=0):
    """Runs the library's pending window events for at most max_ms ms."""
    _library().qrp_process_events(int(max_ms))


_preview_closed_callback = None


def set_preview_closed(function):
    """qrp_set_preview_closed: function() is called each time the shown
    embedded preview closes because its user closed it (Escape, 关闭, Alt+C)
    or close_preview() was called; not when the next show_no_form_report
    replaces it or the host destroys its window. None: no function. An
    exception raised by the function is dropped."""
    global _preview_closed_callback
    if function is None:
        _library().qrp_set_preview_closed(_native.PREVIEW_CLOSED(), None)
        _preview_closed_callback = None
        return

    def call(_ctx):
        try:
            function()
        except Exception:  # never into the library's frames
            pass

    callback = _native.PREVIEW_CLOSED(call)
    _library().qrp_set_preview_closed(callback, None)
    _preview_closed_callback = callback  # kept alive while the library holds it


def close_preview():
    """qrp_close_preview: closes the shown embedded preview as its user would;
    False when none is shown."""
    return bool(_library().qrp_close_preview())


def preview_shown():
    """qrp_preview_shown: True while an embedded preview is shown."""
    return bool(_library().qrp_preview_shown())


LOG_WARNING = 1
LOG_ERROR = 2
_log_callback = None


def set_log(function):
    """qrp_set_log: function(level, text) receives the library's warnings
    (LOG_WARNING) and errors (LOG_ERROR) as they happen, one line each; None
    restores the default (standard error when QRP_LOG is "stderr"). An
    exception raised by the function is dropped."""
    global _log_callback
    if function is None:
        _library().qrp_set_log(_native.LOG(), None)
        _log_callback = None
        return

    def call(_ctx, level, text):
        try:
            function(level, _decode(text))
        except Exception:  # never into the library's frames
            pass

    callback = _native.LOG(call)
    _library().qrp_set_log(callback, None)
    _log_callback = callback  # kept alive while the library holds it
