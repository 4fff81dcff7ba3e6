/* QuorReportPrint: report printing, preview and configuration for host
 * applications. The C interface of libquorreportprint.so.
 *
 * Texts are UTF-8; NULL stands for the empty text. A "text out" argument is
 * the address of the caller's char *: on entry NULL or a string from the C
 * allocator; when the library writes it, it frees the old value with free()
 * and stores a malloc()ed copy, which the caller frees (free or qrp_free). */
#ifndef QUORREPORTPRINT_H
#define QUORREPORTPRINT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QrpStrings QrpStrings; /* string list, lines "name=value" */
typedef struct QrpDataSet QrpDataSet; /* dataset */

void qrp_free(void *p);

/* String lists. A line's name and value split at its first "=". */
QrpStrings *qrp_strings_new(void);
void qrp_strings_free(QrpStrings *list);
void qrp_strings_add(QrpStrings *list, const char *line);
void qrp_strings_clear(QrpStrings *list);
int qrp_strings_count(const QrpStrings *list);
const char *qrp_strings_get(const QrpStrings *list, int index);          /* whole line, NULL out of range */
const char *qrp_strings_value(const QrpStrings *list, const char *name); /* value of the named line, NULL if none */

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
int qrp_dataset_append(QrpDataSet *ds, const char *const *values); /* one text per field, NULL = null; 0 ok */
QrpDataSet *qrp_dataset_open_csv(const char *path, char **msg);  /* header row = field names; NULL + message on error */
QrpDataSet *qrp_dataset_open_sqlite(const char *database, const char *query, char **msg);
void qrp_dataset_free(QrpDataSet *ds);

/* Configuration editing exports. */
bool SetConfigFieldTitle(const char *ConfigFile, QrpStrings *Titles, char **Msg);
bool SetConfigIndexTitle(const char *ConfigFile, QrpStrings *Titles, char **Msg);
bool GetConfigFieldList(const char *ConfigFile, QrpStrings **List, QrpStrings **Map, char **Msg);
bool SetConfigFieldList(const char *ConfigFile, const char *States, char **Msg);
bool ConfigAdjustPos(const char *ConfigFile, int32_t Reserved);

#ifdef __cplusplus
}
#endif

#endif /* QUORREPORTPRINT_H */
