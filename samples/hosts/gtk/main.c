/* A GTK 3 host of the embedded preview: a report chooser and a print button
 * above a drawing area whose native X11 window receives the preview. GTK's
 * main loop is GLib's, which the library's windows share: the host needs no
 * call of its own to keep the preview alive.
 *
 *   samples/hosts/run-gtk-host.sh              build and run
 *   qrp_gtk_host [--samples DIR] [--report N] [--resize WxH]
 *                [--screenshot FILE] [--print] [--destroy-area] [--quit]
 *
 * The options after --report script a run for the test suite: resize the
 * window, save a screenshot of it, call the print event, destroy the area
 * that holds the preview and call the event again, and quit. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorreportprint.h"

typedef struct {
    const char *title, *templ, *config, *settings, *data;
} SampleReport;

static const SampleReport kReports[] = {
    {"列表报表 (list)", "blank.rav", "list/report.xml", "list/settings.xml", "list/data.csv"},
    {"账页报表 (account)", "blank.rav", "account/report.xml", "account/settings.xml",
     "account/data.csv"},
    {"模板报表 (model)", "model/orders.rav", "model/orders.xml", "model/printers.xml",
     "model/orders.csv"},
};
enum { kReportCount = sizeof kReports / sizeof kReports[0] };

typedef struct {
    const char *samples;
    GtkWidget *window, *area, *print, *status;
    QrpEvent event;
    QrpDataSet *data; /* read again by the shown preview's job: kept until replaced */
    /* the scripted run */
    int resize_w, resize_h;
    const char *screenshot;
    gboolean print_once, destroy_area, quit;
    int shots; /* screenshots tried */
} Host;

static char *Sample(const Host *h, const char *name) {
    return g_build_filename(h->samples, name, NULL);
}

static void SetStatus(Host *h, const char *text) {
    gtk_label_set_text(GTK_LABEL(h->status), text ? text : "");
}

static void ShowReport(Host *h, int index) {
    if (index < 0 || index >= kReportCount)
        return;
    const SampleReport *r = &kReports[index];
    char *templ = Sample(h, r->templ), *config = Sample(h, r->config),
         *settings = Sample(h, r->settings), *csv = Sample(h, r->data);
    char *msg = NULL;
    QrpDataSet *data = qrp_dataset_open_csv(csv, &msg);
    if (!data) {
        SetStatus(h, msg);
    } else {
        GdkWindow *native = gtk_widget_get_window(h->area);
        QrpControl control = {NULL, gdk_x11_window_get_xid(native),
                              gtk_widget_get_allocated_width(h->area),
                              gtk_widget_get_allocated_height(h->area)};
        QrpEvent event = {NULL, NULL};
        const bool shown = ShowNoFormReport(&control, templ, config, settings, data, NULL, &event,
                                            &msg, NULL, NULL, 0, 0, -1, false, 0);
        /* The previous preview and its job are gone: its dataset may go. */
        qrp_dataset_free(h->data);
        h->data = data;
        h->event = event;
        gtk_widget_set_sensitive(h->print, shown && event.code != NULL);
        SetStatus(h, shown ? r->title : msg);
        printf("shown %d %s\n", shown, shown ? "" : (msg ? msg : ""));
        fflush(stdout);
    }
    free(msg);
    g_free(templ);
    g_free(config);
    g_free(settings);
    g_free(csv);
}

static void Print(Host *h) {
    /* Does nothing once the preview is gone. */
    if (h->event.code)
        h->event.code(h->event.object, h);
}

static void OnChanged(GtkComboBox *box, gpointer user) {
    ShowReport(user, gtk_combo_box_get_active(box));
}

static void OnPrint(GtkButton *button, gpointer user) {
    (void)button;
    Print(user);
}

/* Until a preview covers it, the area shows a colour of its own, so that a
 * screenshot tells whether the preview fills it. */
static gboolean OnDraw(GtkWidget *area, cairo_t *cr, gpointer user) {
    (void)area;
    (void)user;
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    return FALSE;
}

/* Pixels of the area still in the area's own colour: not covered yet. */
static long Uncovered(GdkPixbuf *shot, int ax, int ay, int aw, int ah) {
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar *pixels = gdk_pixbuf_get_pixels(shot);
    long count = 0;
    for (int y = ay; y < ay + ah && y < gdk_pixbuf_get_height(shot); ++y) {
        for (int x = ax; x < ax + aw && x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar *p = pixels + y * stride + x * channels;
            count += p[0] < 40 && p[1] < 40 && p[2] > 200;
        }
    }
    return count;
}

/* Saves the window as the screen shows it; false while the preview has not
 * covered the area yet (it paints in its own time). */
static gboolean SaveScreenshot(Host *h, gboolean last_try) {
    GdkWindow *top = gtk_widget_get_window(h->window);
    int x = 0, y = 0;
    gdk_window_get_origin(top, &x, &y);
    const int w = gdk_window_get_width(top), ht = gdk_window_get_height(top);
    /* From the screen: the preview is another client's window inside ours. */
    GdkPixbuf *shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, ht);
    if (!shot)
        return FALSE;
    int ax = 0, ay = 0;
    gtk_widget_translate_coordinates(h->area, h->window, 0, 0, &ax, &ay);
    const int aw = gtk_widget_get_allocated_width(h->area),
              ah = gtk_widget_get_allocated_height(h->area);
    if (!last_try && Uncovered(shot, ax, ay, aw, ah) > (long)aw * ah / 200) {
        g_object_unref(shot);
        return FALSE;
    }
    const gboolean saved = gdk_pixbuf_save(shot, h->screenshot, "png", NULL, NULL);
    g_object_unref(shot);
    printf("screenshot %s area %d %d %d %d\n", saved ? "saved" : "failed", ax, ay, aw, ah);
    fflush(stdout);
    return TRUE;
}

static gboolean Finish(gpointer user) {
    Host *h = user;
    if (h->quit)
        gtk_main_quit();
    return G_SOURCE_REMOVE;
}

/* The preview went with the area: its old event does nothing now. */
static gboolean AfterDestroy(gpointer user) {
    Host *h = user;
    Print(h);
    printf("printed after destroy\n");
    fflush(stdout);
    return Finish(h);
}

static gboolean Scripted(gpointer user) {
    Host *h = user;
    if (h->screenshot && !SaveScreenshot(h, ++h->shots >= 40)) {
        g_timeout_add(250, Scripted, h); /* the preview has not painted yet */
        return G_SOURCE_REMOVE;
    }
    if (h->print_once) {
        Print(h);
        printf("printed\n");
        fflush(stdout);
    }
    if (h->destroy_area) {
        gtk_widget_destroy(h->area);
        h->area = NULL;
        g_timeout_add(500, AfterDestroy, h);
        return G_SOURCE_REMOVE;
    }
    return Finish(h);
}

static gboolean Resized(gpointer user) {
    Host *h = user;
    gtk_window_resize(GTK_WINDOW(h->window), h->resize_w, h->resize_h);
    g_timeout_add(700, Scripted, h);
    return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
    Host h = {0};
    h.samples = QRP_SAMPLES_DIR;
    int report = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i], *next = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(arg, "--samples") && next)
            h.samples = argv[++i];
        else if (!strcmp(arg, "--report") && next)
            report = atoi(argv[++i]);
        else if (!strcmp(arg, "--resize") && next)
            sscanf(argv[++i], "%dx%d", &h.resize_w, &h.resize_h);
        else if (!strcmp(arg, "--screenshot") && next)
            h.screenshot = argv[++i];
        else if (!strcmp(arg, "--print"))
            h.print_once = TRUE;
        else if (!strcmp(arg, "--destroy-area"))
            h.destroy_area = TRUE;
        else if (!strcmp(arg, "--quit"))
            h.quit = TRUE;
    }

    /* The preview is an X11 window: GTK must draw on X11 as well. */
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    h.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(h.window), "QuorReportPrint — GTK 宿主示例");
    gtk_window_set_default_size(GTK_WINDOW(h.window), 900, 600);
    g_signal_connect(h.window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget *chooser = gtk_combo_box_text_new();
    for (int i = 0; i < kReportCount; ++i)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(chooser), kReports[i].title);
    h.print = gtk_button_new_with_label("打印...");
    gtk_widget_set_sensitive(h.print, FALSE);
    h.status = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(bar), chooser, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), h.print, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), h.status, FALSE, FALSE, 0);
    h.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(h.area, 320, 240);
    g_signal_connect(h.area, "draw", G_CALLBACK(OnDraw), NULL);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), h.area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(h.window), box);
    g_signal_connect(h.print, "clicked", G_CALLBACK(OnPrint), &h);
    gtk_widget_show_all(h.window);

    /* The preview goes into the area's own X window, which must exist on
     * the server before the library parents into it. */
    gdk_window_ensure_native(gtk_widget_get_window(h.area));
    gdk_display_sync(gtk_widget_get_display(h.area));
    while (gtk_events_pending())
        gtk_main_iteration();
    g_signal_connect(chooser, "changed", G_CALLBACK(OnChanged), &h);
    gtk_combo_box_set_active(GTK_COMBO_BOX(chooser), report);

    if (h.resize_w > 0 && h.resize_h > 0)
        g_timeout_add(700, Resized, &h);
    else if (h.screenshot || h.print_once || h.destroy_area || h.quit)
        g_timeout_add(700, Scripted, &h);
    gtk_main();
    qrp_dataset_free(h.data);
    return 0;
}
