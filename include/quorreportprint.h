/* QuorReportPrint: report printing, preview and configuration for host
 * applications. The C interface of libquorreportprint.so.
 *
 * Texts are UTF-8; NULL stands for the empty text. A "text out" argument is
 * the address of the caller's char *: on entry NULL or a string from the C
 * allocator; when the library writes it, it frees the old value with free()
 * and stores a malloc()ed copy, which the caller frees (free or qrp_free). */
#ifndef QUORREPORTPRINT_H
#define QUORREPORTPRINT_H

#include <stddef.h>
#include <stdbool.h>
#include <stdint.h>

/* The version of this header; qrp_version() gives the version of the library
 * loaded at run time as "MAJOR.MINOR.PATCH". */
#define QRP_VERSION_MAJOR 0
#define QRP_VERSION_MINOR 1
#define QRP_VERSION_PATCH 0
#define QRP_VERSION_STRING "0.1.0"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QrpStrings QrpStrings; /* string list, lines "name=value" */
typedef struct QrpDataSet QrpDataSet; /* dataset */

const char *qrp_version(void);
void qrp_free(void *p);

/* String lists. A line's name and value split at its first "=". */
QrpStrings *qrp_strings_new(void);
void qrp_strings_free(QrpStrings *list);
void qrp_strings_add(QrpStrings *list, const char *line);
void qrp_strings_clear(QrpStrings *list);
int qrp_strings_count(const QrpStrings *list);
/* The whole line, NULL out of range. */
const char *qrp_strings_get(const QrpStrings *list, int index);
/* The value of the named line, NULL if none. */
const char *qrp_strings_value(const QrpStrings *list, const char *name);

/* Datasets: typed fields, rows appended as texts (dates as ISO 8601), or
 * opened from a CSV file or an SQLite query. */
typedef enum {
    QRP_FIELD_STRING,
    QRP_FIELD_INTEGER,
    QRP_FIELD_FLOAT,
    QRP_FIELD_CURRENCY,
    QRP_FIELD_DATETIME,
    QRP_FIELD_BOOLEAN
} QrpFieldType;
QrpDataSet *qrp_dataset_new(void);
int qrp_dataset_add_field(QrpDataSet *ds, const char *name, QrpFieldType type); /* 0 ok */
/* One text per field, NULL = null; 0 ok. */
int qrp_dataset_append(QrpDataSet *ds, const char *const *values);
/* The header row names the fields; NULL and a message on error. */
QrpDataSet *qrp_dataset_open_csv(const char *path, char **msg);
/* The same in a named encoding: NULL, "" or "auto" reads a file that is
 * valid UTF-8 (with or without byte order mark) as UTF-8 and any other as
 * GB18030 (which GBK and GB2312 files are); "UTF-8", "GB18030", "GBK" or any
 * name iconv knows fixes it. A file not in its encoding is refused with a
 * message naming the first bad line. Numbers may carry thousands separators
 * ("1,234.50", quoted); a column with a cell that is not a number is text,
 * with a warning through the log naming the cell. */
QrpDataSet *qrp_dataset_open_csv_ex(const char *path, const char *encoding, char **msg);
QrpDataSet *qrp_dataset_open_sqlite(const char *database, const char *query, char **msg);
void qrp_dataset_free(QrpDataSet *ds);

/* Datasets: state, current record and sort. A dataset made by
 * qrp_dataset_new starts inactive (the report job opens it); one opened from
 * CSV or SQLite starts active on its first record. Positions count from 0 in
 * the dataset's current order. The sort takes a sort expression such as
 * "NAME ASC ,DATE DESC " (field names, optionally in [brackets], each followed
 * by ASC or DESC, joined by ","): stable, numbers by value, nulls lowest; it
 * keeps the current record. An empty expression restores the order of
 * insertion. Functions returning int answer 0 for success, non-zero for an
 * error (-1 for a NULL dataset); a NULL dataset has 0 fields. */
int qrp_dataset_field_count(const QrpDataSet *ds);
/* NULL out of range. */
const char *qrp_dataset_field_name(const QrpDataSet *ds, int index);
/* A QrpFieldType, -1 out of range. */
int qrp_dataset_field_type(const QrpDataSet *ds, int index);
/* -1 for NULL or a host cursor. */
int qrp_dataset_record_count(const QrpDataSet *ds);
bool qrp_dataset_active(const QrpDataSet *ds);
int qrp_dataset_open(QrpDataSet *ds, char **msg);
void qrp_dataset_close(QrpDataSet *ds);
/* The current record; the record count at the end; -1 for NULL. */
int qrp_dataset_position(const QrpDataSet *ds);
/* Not for host cursors. */
int qrp_dataset_move_to(QrpDataSet *ds, int position);
/* A host cursor cannot be sorted: an error. */
int qrp_dataset_sort(QrpDataSet *ds, const char *expression, char **msg);
/* The fields of the sort joined by ";" ("NAME;DATE"), "" when unsorted. */
const char *qrp_dataset_index_field_names(const QrpDataSet *ds);
/* The plain text of a field of a record ("" for null), valid until the next
 * call on this dataset; NULL out of range. Not for host cursors. */
const char *qrp_dataset_text(QrpDataSet *ds, int position, int field);

/* A dataset over a cursor of the host. The library reads the fields once,
 * moves with first/next and asks eof and the current record's values as
 * texts (NULL = null; dates ISO 8601; the text stays valid until the next
 * move). Such a dataset reads forward only and cannot be sorted. release, if
 * not NULL, is called once by qrp_dataset_free. */
typedef struct QrpCursor {
    void *object;
    int (*field_count)(void *object);
    const char *(*field_name)(void *object, int index);
    QrpFieldType (*field_type)(void *object, int index);
    int (*first)(void *object); /* 0 ok */
    int (*next)(void *object);  /* 0 ok */
    bool (*eof)(void *object);
    const char *(*value)(void *object, int index);
    void (*release)(void *object);
} QrpCursor;
/* NULL when the cursor or a callback other than release is missing. */
QrpDataSet *qrp_dataset_new_cursor(const QrpCursor *cursor);

/* A first report configuration for the fields of a dataset, to print at
 * once and edit afterwards: kind "list" (NULL or "") or "account"; one
 * column per field, titled with its name and as wide as its widest value;
 * numbers right-aligned with "#,##0" (integers) or "#,##0.00" (amounts,
 * which a list's totals row sums), dates "yyyy-mm-dd"; title NULL or "" takes
 * the configuration's file name. settings_file, unless NULL or "", gets an
 * entry for the configuration with the defaults (A4, automatic scale): a new
 * file, or an entry added to an existing one. An existing configuration (or
 * entry) is replaced only when overwrite is true. Reads every row once; the
 * dataset ends on its first record. 0 ok, else -1 and a message. */
int qrp_new_report(QrpDataSet *data, const char *config_file, const char *settings_file,
                   const char *title, const char *kind, bool overwrite, char **msg);

/* Configuration editing exports. */
bool SetConfigFieldTitle(const char *ConfigFile, QrpStrings *Titles, char **Msg);
bool SetConfigIndexTitle(const char *ConfigFile, QrpStrings *Titles, char **Msg);
bool GetConfigFieldList(const char *ConfigFile, QrpStrings **List, QrpStrings **Map, char **Msg);
bool SetConfigFieldList(const char *ConfigFile, const char *States, char **Msg);
bool ConfigAdjustPos(const char *ConfigFile, int32_t Reserved);

/* Print exports. Each call is one request: the template project file, the
 * report configuration, the printer settings file, the dataset (may be NULL)
 * and the parameter and picture lists (may be NULL). True when the report was
 * printed; on failure Msg holds the reason ("@cancel@" when the user cancelled
 * the page setup). Offsets are millimetres (clamped to -200..200); Orientation
 * 0 portrait, 1 landscape, other values keep the printer's; Options may hold
 * a line "SortFields=0NAME;1DATE". */
bool PrintReport(const char *TemplateFile, const char *ConfigFile, const char *SettingsFile,
                 bool Preview, bool ShowSetup, int32_t Reserved, QrpDataSet *DataSet,
                 QrpStrings *Params, char **Msg, QrpStrings *Pictures);
bool PrintReportEx(const char *TemplateFile, const char *ConfigFile, const char *SettingsFile,
                   bool Preview, bool ShowSetup, int32_t Reserved, QrpDataSet *DataSet,
                   QrpStrings *Params, double OffsetX, double OffsetY, int32_t Orientation,
                   char **Msg, QrpStrings *Pictures, QrpStrings *Options);

/* The embedded preview. ShowNoFormReport shows the report's pages inside a
 * window of the host and returns at once; the preview stays until the next
 * ShowNoFormReport call, until the user closes it (Escape, x, Alt+C) or until
 * the host destroys the control. At most one exists. The job keeps DataSet,
 * Params and Pictures by reference while the preview is shown: the host keeps
 * them alive until then (a page setup from the preview re-reads them).
 *
 * An event is a function and the object it acts on. On return of a call that
 * showed the preview, *PrintEvent prints the previewed report when called as
 * code(object, sender) (with the page setup dialog first when ShowSetup was
 * true); object is a handle, not a pointer, checked on every call, so a call
 * after the preview is gone does nothing. When the run did not show the
 * preview the event comes back as passed; when the request stopped before it
 * (no printer, a failed Prepare, an error) it is not written. Call it on the
 * thread that made the request. */
typedef struct QrpEvent {
    void (*code)(void *object, void *sender);
    void *object;
} QrpEvent;

/* The host's control that receives the preview: a QWidget * of a Qt host
 * (widget), else a native X11 window id (window), with the control's client
 * size at the call. The preview fills the control and follows its resizes. */
typedef struct QrpControl {
    void *widget;         /* QWidget * of a Qt host, or NULL */
    unsigned long window; /* else a native X11 window id */
    int width, height;    /* the control's client size at the call */
} QrpControl;

bool ShowNoFormReport(const QrpControl *HostControl, const char *TemplateFile,
                      const char *ConfigFile, const char *SettingsFile, QrpDataSet *DataSet,
                      QrpStrings *Params, QrpEvent *PrintEvent, char **Msg, QrpStrings *Pictures,
                      QrpStrings *Options, double OffsetX, double OffsetY, int32_t Orientation,
                      bool ShowSetup, int32_t Reserved);

/* Runs the library's pending window events for at most max_ms milliseconds
 * (0: only what is pending now) and returns. A Qt host's own event loop and
 * a GLib main loop (GTK) drive the preview by themselves; a host with any
 * other loop calls this from it, often (every 10 to 20 ms, or when idle),
 * while an embedded preview is shown. Does nothing before a window opened. */
void qrp_process_events(int max_ms);

/* The embedded preview's close. qrp_set_preview_closed registers a function
 * that is called, with its context word, each time the shown embedded
 * preview closes because its user closed it (Escape, 关闭, Alt+C) or the host
 * called qrp_close_preview; not when the next ShowNoFormReport replaces it
 * or the host destroys the control that holds it. It runs on the thread of
 * the windows, once the preview is gone (qrp_preview_shown is false there),
 * and may call the library. NULL registers none. qrp_close_preview closes the
 * shown embedded preview and its job, as its user would; false when none is
 * shown or when called on another thread than the windows'.
 * qrp_preview_shown tells whether an embedded preview is shown. */
typedef void (*QrpPreviewClosed)(void *context);
void qrp_set_preview_closed(QrpPreviewClosed closed, void *context);
bool qrp_close_preview(void);
bool qrp_preview_shown(void);

/* Diagnostics. The exports answer with short messages for the end user;
 * qrp_last_error gives the precise cause of the last failed request on the
 * calling thread (file, line and reason, or the component and what it
 * refers to), "" when none failed; the text stays valid until the next
 * request on this thread fails. qrp_set_log receives warnings (what would
 * print silently wrong: a field the dataset lacks, a printer or font that is
 * replaced, a missing file) and errors, one line each; NULL restores the
 * default, which writes them to standard error when the environment
 * variable QRP_LOG is "stderr". The lines of a call reach the callback on
 * the calling thread when the call has done its work and released its
 * locks, just before it returns: the callback may call any function here,
 * an export included, and must not throw. */
enum { QRP_LOG_WARNING = 1, QRP_LOG_ERROR = 2 };
const char *qrp_last_error(void);
void qrp_set_log(void (*log)(void *ctx, int level, const char *text), void *ctx);

/* Error codes. Beside its text, the last failure on the calling thread has a
 * code a program can branch on: qrp_last_error_code() gives it (QRP_OK when
 * nothing failed yet), set by every failing export and every failing qrp_*
 * call together with qrp_last_error(). The numbers never change; later
 * versions may add codes, so treat an unknown one like QRP_ERROR_INTERNAL.
 * qrp_error_name gives a code's name ("QRP_ERROR_DATA"), "QRP_ERROR_UNKNOWN"
 * for a number that is no code; the text is static. */
typedef enum {
    QRP_OK = 0,
    QRP_ERROR_INTERNAL = 1,         /* a fault of the library itself */
    QRP_ERROR_OUT_OF_MEMORY = 2,    /* memory ran out */
    QRP_ERROR_INVALID_ARGUMENT = 3, /* a NULL, out-of-range or ill-formed argument */
    QRP_ERROR_FILE_MISSING = 4,     /* a named file does not exist */
    QRP_ERROR_IO = 5,               /* reading or writing a file failed */
    QRP_ERROR_XML_MALFORMED = 6,    /* a configuration, settings or template file is not XML */
    QRP_ERROR_TEMPLATE = 7,         /* a template or configuration the report cannot use */
    QRP_ERROR_DATA = 8,             /* a dataset, field, value, CSV file or query is wrong */
    QRP_ERROR_LIMIT = 9,            /* a bound on rows, pages, sizes or memory was reached */
    QRP_ERROR_NO_PRINTER = 10,      /* no printer is installed, or it is not ready */
    QRP_ERROR_PRINT_FAILED = 11,    /* the print system refused or lost the job */
    QRP_ERROR_CANCELLED = 12,       /* the user cancelled */
    QRP_ERROR_NO_WINDOW = 13        /* no window can be opened (no display, no plugin) */
} QrpErrorCode;
int qrp_last_error_code(void);
const char *qrp_error_name(int code);

/* Printer check: the printers named in a printer settings file ("Printer" /
 * "DriverName" of each report entry) until one is ready. */
bool CheckPrinter(const char *SettingsFile, char **Msg);

/* Export to a file for servers and batch hosts: the report generated as the
 * print exports generate it (same builders, settings, scale, sort order,
 * parameters, pictures, warnings and qrp_last_error), written through the
 * atomic writer (the file appears whole or not at all). It never touches
 * the printer device, never opens a window and does not wait for other
 * requests: any number of threads may export at once, each call with a
 * job of its own. A dataset must not be shared by two calls at once.
 *   format "pdf":  one PDF document at path.
 *   format "png":  one image per page; path holds one "%d" for the page
 *                  number (page-%d.png), else the number goes before the
 *                  extension.
 *   format "xlsx": an Excel workbook (list reports as a table of typed
 *                  cells, other reports as their texts on a grid).
 * options, name=value lines: SortFields=... as PrintReportEx takes it;
 * Dpi=N for PNG (default 96); Orientation=0|1, OffsetX=mm, OffsetY=mm in
 * place of the stored orientation and offsets, as PrintReportEx takes them.
 * Answers true, or false with the message in *msg (msg may be NULL). */
typedef struct QrpExportRequest {
    size_t size;                 /* sizeof(QrpExportRequest), so the struct can grow */
    const char *template_file;
    const char *config_file;
    const char *settings_file;   /* NULL or missing: default print settings */
    QrpDataSet *dataset;
    QrpStrings *params;          /* NULL: none */
    QrpStrings *pictures;        /* NULL: none */
    QrpStrings *options;         /* NULL: none; the options of PrintReportEx (SortFields=...) */
    const char *format;          /* "pdf", "png" or "xlsx" */
    const char *path;            /* the file; for "png" a pattern with one %d for the page number */
} QrpExportRequest;
bool qrp_export(const QrpExportRequest *request, char **msg);

#ifdef __cplusplus
}
#endif

#endif /* QUORREPORTPRINT_H */
