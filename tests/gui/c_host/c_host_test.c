/* A plain C host of the library, with no toolkit of its own but Xlib: what
 * hosts ported from Windows do to the library, one case per run.
 *
 *   c_host_test foreign-widget SAMPLES SCRATCH
 *       a widget pointer that is no Qt 6 widget (an LCL or GTK handle) is
 *       refused with a cause that says to pass the X11 window;
 *   c_host_test unmasked SAMPLES SCRATCH
 *       with invalid operation, division by zero and overflow unmasked (as
 *       Delphi and Free Pascal programs run): two prints, an embedded preview
 *       in an X11 window, a print through its event and its close; the
 *       host's environment is unchanged after each.
 *
 * Prints what failed and exits 1; exits 0 when every check held. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dirent.h>
#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorreportprint.h"

static int failures = 0;

#define CHECK(cond, ...)                                  \
    do {                                                  \
        if (!(cond)) {                                    \
            fprintf(stderr, "FAILED %s: ", #cond);        \
            fprintf(stderr, __VA_ARGS__);                 \
            fprintf(stderr, " (line %d)\n", __LINE__);    \
            ++failures;                                   \
        }                                                 \
    } while (0)

typedef struct {
    char templ[1024], config[1024], settings[1024], data[1024], pdf_dir[1024];
} Files;

static void Copy(const char *from, const char *to) {
    FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
    if (!in || !out) {
        fprintf(stderr, "cannot copy %s to %s\n", from, to);
        exit(2);
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        fwrite(buffer, 1, n, out);
    fclose(in);
    fclose(out);
}

/* The list sample with rows enough for a report of many pages. */
static Files Prepare(const char *samples, const char *scratch, int rows) {
    Files f;
    snprintf(f.templ, sizeof f.templ, "%s/blank.rav", samples);
    snprintf(f.config, sizeof f.config, "%s/list/report.xml", samples);
    snprintf(f.settings, sizeof f.settings, "%s/settings.xml", scratch);
    snprintf(f.data, sizeof f.data, "%s/rows.csv", scratch);
    snprintf(f.pdf_dir, sizeof f.pdf_dir, "%s/pdf", scratch);
    char from[1100];
    snprintf(from, sizeof from, "%s/list/settings.xml", samples);
    Copy(from, f.settings);
    FILE *csv = fopen(f.data, "w");
    if (!csv)
        exit(2);
    fprintf(csv, "CODE,AMOUNT,YEARSUM,NOTE\n");
    double sum = 0;
    for (int i = 1; i <= rows; ++i) {
        const double amount = (i * 37 % 2900) + 0.25 * (i % 4);
        sum += amount;
        fprintf(csv, "A%05d,%.2f,%.2f,第%d笔\n", i, amount, sum, i);
    }
    fclose(csv);
    return f;
}

static int PdfCount(const char *dir) {
    DIR *d = opendir(dir);
    int count = 0;
    if (!d)
        return 0;
    for (struct dirent *e; (e = readdir(d));) {
        const size_t n = strlen(e->d_name);
        count += n > 4 && strcmp(e->d_name + n - 4, ".pdf") == 0;
    }
    closedir(d);
    return count;
}

static int ForeignWidget(const Files *f) {
    /* What an LCL program holds as a handle: memory of another toolkit. */
    static long gtk_widget[64];
    QrpControl control = {gtk_widget, 0, 640, 480};
    QrpEvent event = {NULL, NULL};
    char *msg = NULL;
    QrpDataSet *data = qrp_dataset_open_csv(f->data, &msg);
    CHECK(data != NULL, "%s", msg ? msg : "");
    const bool shown = ShowNoFormReport(&control, f->templ, f->config, f->settings, data, NULL,
                                        &event, &msg, NULL, NULL, 0, 0, 0, false, 0);
    CHECK(!shown, "the foreign widget was taken");
    CHECK(msg && strcmp(msg, "报表打印控件调用出错！") == 0, "message %s", msg ? msg : "(none)");
    CHECK(strstr(qrp_last_error(), "X11") && strstr(qrp_last_error(), "QrpControl.window"),
          "cause %s", qrp_last_error());
    CHECK(!qrp_preview_shown(), "a preview is shown");
    free(msg);
    qrp_dataset_free(data);
    return failures ? 1 : 0;
}

/* What a host's environment consists of for its code: which exceptions
 * trap, and the rounding. */
typedef struct {
    int traps, rounding;
} HostEnv;

static HostEnv Env(void) {
    HostEnv e = {fegetexcept(), fegetround()};
    return e;
}

#define CHECK_ENV(want, step)                                                          \
    do {                                                                               \
        HostEnv now = Env();                                                           \
        CHECK(now.traps == want.traps && now.rounding == want.rounding,                \
              "after %s: traps %#x rounding %#x, the host had %#x %#x", step, now.traps, \
              now.rounding, want.traps, want.rounding);                                \
    } while (0)

static int closes = 0;
static void Closed(void *context) {
    (void)context;
    ++closes;
}

static int Unmasked(const Files *f) {
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X server (DISPLAY)\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0,
                                        0, 0xffffff);
    XMapWindow(display, window);
    XSync(display, False);

    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    const HostEnv host = Env();
    char *msg = NULL;

    QrpDataSet *data = qrp_dataset_open_csv(f->data, &msg);
    CHECK(data != NULL, "%s", msg ? msg : "");
    CHECK_ENV(host, "opening the CSV file");
    for (int i = 0; i < 2; ++i) {
        const bool printed = PrintReport(f->templ, f->config, f->settings, false, false, 0, data,
                                         NULL, &msg, NULL);
        CHECK(printed, "print %d: %s (%s)", i + 1, msg ? msg : "", qrp_last_error());
        CHECK_ENV(host, "a print");
    }
    CHECK(PdfCount(f->pdf_dir) == 2, "%d documents after two prints", PdfCount(f->pdf_dir));

    qrp_set_preview_closed(Closed, NULL);
    QrpControl control = {NULL, window, 800, 600};
    QrpEvent event = {NULL, NULL};
    const bool shown = ShowNoFormReport(&control, f->templ, f->config, f->settings, data, NULL,
                                        &event, &msg, NULL, NULL, 0, 0, 0, false, 0);
    CHECK(shown, "preview: %s (%s)", msg ? msg : "", qrp_last_error());
    CHECK_ENV(host, "showing the preview");
    for (int i = 0; i < 20; ++i) {
        qrp_process_events(10);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
    }
    CHECK_ENV(host, "the preview's events");
    CHECK(qrp_preview_shown(), "the preview is not shown");
    if (shown && event.code) {
        event.code(event.object, NULL);
        CHECK_ENV(host, "printing through the preview's event");
        CHECK(PdfCount(f->pdf_dir) == 3, "%d documents after the event", PdfCount(f->pdf_dir));
    }
    CHECK(qrp_close_preview(), "nothing to close");
    CHECK_ENV(host, "closing the preview");
    CHECK(closes == 1, "told %d times of the close", closes);
    qrp_process_events(0);
    CHECK(!qrp_preview_shown(), "the preview is still shown");

    free(msg);
    qrp_dataset_free(data);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return failures ? 1 : 0;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s foreign-widget|unmasked SAMPLES SCRATCH\n", argv[0]);
        return 2;
    }
    const Files f = Prepare(argv[2], argv[3], 3000);
    setenv("QRP_PRINTERS", "pdf", 1);
    setenv("QRP_PDF_DIR", f.pdf_dir, 1);
    if (strcmp(argv[1], "foreign-widget") == 0)
        return ForeignWidget(&f);
    if (strcmp(argv[1], "unmasked") == 0)
        return Unmasked(&f);
    fprintf(stderr, "unknown case %s\n", argv[1]);
    return 2;
}
