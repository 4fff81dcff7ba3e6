/* A host program built out of tree against an installed QuorReportPrint:
 * checks the library's version against the header it was built with, lists
 * the columns of the list sample and prints the sample on the printer the
 * environment gives (QRP_PRINTERS=pdf for the built-in PDF printer).
 *
 *   consumer SAMPLES_DIR */
#include <quorreportprint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char *what, char *msg) {
    fprintf(stderr, "consumer: %s: %s\n", what, msg ? msg : "(no message)");
    free(msg);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: consumer SAMPLES_DIR\n");
        return 2;
    }
    if (strcmp(qrp_version(), QRP_VERSION_STRING) != 0) {
        fprintf(stderr, "consumer: library %s, header %s\n", qrp_version(), QRP_VERSION_STRING);
        return 1;
    }
    char blank[4096], config[4096], settings[4096], data[4096];
    snprintf(blank, sizeof blank, "%s/blank.rav", argv[1]);
    snprintf(config, sizeof config, "%s/list/report.xml", argv[1]);
    snprintf(settings, sizeof settings, "%s/list/settings.xml", argv[1]);
    snprintf(data, sizeof data, "%s/list/data.csv", argv[1]);

    char *msg = NULL;
    QrpStrings *list = NULL, *map = NULL;
    if (!GetConfigFieldList(config, &list, &map, &msg))
        return fail("GetConfigFieldList", msg);
    printf("columns: %d\n", qrp_strings_count(list));
    for (int i = 0; i < qrp_strings_count(list); i++)
        printf("  %s\n", qrp_strings_get(list, i));
    qrp_strings_free(list);
    qrp_strings_free(map);

    QrpDataSet *rows = qrp_dataset_open_csv(data, &msg);
    if (!rows)
        return fail("qrp_dataset_open_csv", msg);
    QrpStrings *params = qrp_strings_new();
    qrp_strings_add(params, "Operator=张三");
    bool printed = PrintReport(blank, config, settings, false, false, 0, rows, params, &msg, NULL);
    qrp_strings_free(params);
    qrp_dataset_free(rows);
    if (!printed)
        return fail("PrintReport", msg);
    printf("printed, library %s\n", qrp_version());
    free(msg);
    return 0;
}
