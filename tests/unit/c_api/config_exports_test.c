/* The configuration editing exports called from C: results, messages (and
 * the old message freed), lists handed to the caller, and file contents. */
#define _POSIX_C_SOURCE 200809L

#include <quorreportprint.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Runs the configuration exports against copies of fixture files and, at the end, the dataset call
   that takes a field type. Each test copies its fixture into the scratch directory, calls the
   exports on the copy, then compares results, messages and the file's text. The CHECK macros count
   a failure and carry on, so one run reports them all, and main turns the count into the exit
   status. main must set the two directory pointers before a test runs, since copy_fixture builds
   its paths from them. */
static int failures = 0;
static const char *fixtures;
static const char *scratch;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

/* Both arguments are held in locals so that each is evaluated once, although the failure branch
   uses them again. A null actual value counts as a failure; the expected one must not be null. */
#define CHECK_STR(actual, expected)                                                 \
    do {                                                                            \
        const char *a_ = (actual), *e_ = (expected);                                \
        if (!a_ || strcmp(a_, e_) != 0) {                                           \
            fprintf(stderr, "%s:%d: got \"%s\", want \"%s\"\n", __FILE__, __LINE__, \
                    a_ ? a_ : "(null)", e_);                                        \
            failures++;                                                             \
        }                                                                           \
    } while (0)

/* Returns the whole file as a string the caller frees, or NULL when it cannot be opened. Binary
   mode keeps line endings as they are, which the before and after comparison relies on. */
static char *read_file(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* One byte more than the file, for the terminator that strstr and strcmp need. */
    char *text = malloc((size_t)size + 1);
    size_t got = fread(text, 1, (size_t)size, f);
    text[got] = '\0';
    fclose(f);
    return text;
}

/* Copies fixture name into the scratch directory; returns the copy's path. */
static char *copy_fixture(const char *name) {
    char from[4096], *to = malloc(4096);
    snprintf(from, sizeof from, "%s/%s", fixtures, name);
    snprintf(to, 4096, "%s/%s", scratch, name);
    char *text = read_file(from);
    FILE *f = fopen(to, "wb");
    if (!text || !f) {
        fprintf(stderr, "cannot copy %s to %s\n", from, to);
        exit(2);
    }
    fputs(text, f);
    fclose(f);
    free(text);
    return to;
}

static void test_list_and_rename(void) {
    char *path = copy_fixture("account.xml");
    /* On the heap because the export frees the message it finds; a string literal here would end
       in free. */
    char *msg = strdup("old message");
    QrpStrings *list = NULL, *map = NULL;

    CHECK(GetConfigFieldList(path, &list, &map, &msg));
    CHECK_STR(msg, "");
    CHECK(qrp_strings_count(list) == 2);
    /* The first character of an entry is the field's Visible flag and the rest its title, so "1姓名"
       is a visible field. The map goes from field name to title and is looked up below with "dept"
       in lower case. */
    CHECK_STR(qrp_strings_get(list, 0), "1姓名");
    CHECK_STR(qrp_strings_get(list, 1), "0部门");
    CHECK_STR(qrp_strings_value(map, "dept"), "部门");

    QrpStrings *titles = qrp_strings_new();
    qrp_strings_add(titles, "DEPT=科室");
    CHECK(SetConfigFieldTitle(path, titles, &msg));
    CHECK_STR(msg, "");
    qrp_strings_clear(titles);
    /* SetConfigFieldTitle takes field names as keys, SetConfigIndexTitle takes positions counted
       from 1: "1=员工" retitles NAME, the first field. */
    qrp_strings_add(titles, "1=员工");
    CHECK(SetConfigIndexTitle(path, titles, &msg));
    /* One digit per field in file order: "01" hides NAME and shows DEPT, as the two lines looked
       for below confirm. */
    CHECK(SetConfigFieldList(path, "01", &msg));

    char *text = read_file(path);
    CHECK(text &&
          strstr(text, "<DataField Field=\"NAME\" Title=\"员工\" Visible=\"0\" Length=\"30\"/>"));
    CHECK(text &&
          strstr(text, "<DataField Field=\"DEPT\" Title=\"科室\" Visible=\"1\" Length=\"30\"/>"));
    free(text);

    /* The lists passed in are reused, cleared first. */
    QrpStrings *same = list;
    CHECK(GetConfigFieldList(path, &list, &map, &msg));
    CHECK(list == same);
    CHECK_STR(qrp_strings_get(list, 0), "0员工");
    CHECK(qrp_strings_count(list) == 2);

    qrp_strings_free(titles);
    qrp_strings_free(list);
    qrp_strings_free(map);
    qrp_free(msg);
    free(path);
}

static void test_refusals_keep_the_file(void) {
    char *path = copy_fixture("custom.xml");
    char *before = read_file(path);
    char *msg = NULL;

    QrpStrings *titles = qrp_strings_new();
    /* NOTE is known and XYZ is not. The message names XYZ alone, yet the whole call is refused:
       the comparison further down shows that NOTE's title was not written either. */
    qrp_strings_add(titles, "NOTE=说明");
    qrp_strings_add(titles, "XYZ=其他");
    CHECK(!SetConfigFieldTitle(path, titles, &msg));
    CHECK_STR(msg, "有部分字段没有找到匹配的项目:\n\r  字段名:XYZ！");

    /* A character that is no flag is refused with its own message, apart from the one for a list
       of the wrong length, which "10" brings out. */
    CHECK(!SetConfigFieldList(path, "1a1111", &msg));
    CHECK_STR(msg, "更新状态列表存在不合法元素！");
    CHECK(!SetConfigFieldList(path, "10", &msg));
    CHECK_STR(msg, "配置文件中报表的字段数目与更新状态列表不一致！");
    CHECK(!SetConfigFieldList(path, NULL, &msg));
    CHECK_STR(msg, "需要更新的字段状态列表为空！");
    CHECK(!SetConfigIndexTitle(path, NULL, &msg));
    CHECK_STR(msg, "需要更新的字段名称列表为空！");

    /* Read after the refused calls on this path and before the calls with other paths, so one
       comparison covers all of those refusals. */
    char *after = read_file(path);
    CHECK(after && before && strcmp(after, before) == 0);
    free(after);

    CHECK(!SetConfigFieldList(NULL, "1", &msg));
    CHECK_STR(msg, "配置文件不存在！");
    CHECK(!SetConfigFieldList(scratch, "1", &msg)); /* a directory */
    CHECK_STR(msg, "配置文件不存在！");
    CHECK(!SetConfigFieldList(path, "1", NULL)); /* no message variable */

    QrpStrings *list = NULL, *map = NULL;
    CHECK(!GetConfigFieldList("/nonexistent/report.xml", &list, &map, &msg));
    /* A failed call leaves the caller's null list pointers null, so there is nothing to free. */
    CHECK(list == NULL && map == NULL);

    /* Answers true even for a null path or a negative offset. */
    CHECK(ConfigAdjustPos(NULL, 0));
    CHECK(ConfigAdjustPos(path, -7));

    qrp_strings_free(titles);
    free(msg);
    free(before);
    free(path);
}

/* A C host may pass any int for an enumeration: a field type that is none
 * is refused with a cause and a code, not read as one. */
static void test_a_field_type_that_is_none(void) {
    QrpDataSet *ds = qrp_dataset_new();
    CHECK(qrp_dataset_add_field(ds, "A", (QrpFieldType)-2) != 0);
    CHECK(qrp_last_error_code() == QRP_ERROR_INVALID_ARGUMENT);
    CHECK(strstr(qrp_last_error(), "A") != NULL);
    CHECK(qrp_dataset_add_field(ds, "B", (QrpFieldType)1000) != 0);
    /* Neither refused call left a field behind; the valid one after it shows that the dataset is
       still usable. */
    CHECK(qrp_dataset_field_count(ds) == 0);
    CHECK(qrp_dataset_add_field(ds, "C", QRP_FIELD_BOOLEAN) == 0);
    qrp_dataset_free(ds);
}

int main(int argc, char **argv) {
    /* Exit status 2 means the test could not be set up, 1 that a check failed. A scratch directory
       left by an earlier run is accepted. */
    if (argc != 3) {
        fprintf(stderr, "usage: %s FIXTURE_DIR SCRATCH_DIR\n", argv[0]);
        return 2;
    }
    fixtures = argv[1];
    scratch = argv[2];
    if (mkdir(scratch, 0755) != 0 && errno != EEXIST) {
        perror(scratch);
        return 2;
    }
    test_list_and_rename();
    test_refusals_keep_the_file();
    test_a_field_type_that_is_none();
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures ? 1 : 0;
}
