// What a view's page would reach the desktop with that WebKit only asks for on a person's click:
// the engine's answer stops WebKit's own (a fullscreen window, a print dialog) and is logged, a
// cause the page repeats once. The page's own asks are the end-to-end tests' (DesktopEdgeTest).
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "cef/engine/browser/DesktopGlue.h"
#include "cef/engine/runtime/EngineLog.h"

using namespace cef_engine;

namespace {

int loggedLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : logRecentLines()) n += line.find(text) != std::string::npos;
    return n;
}

// Counts what reaches the signal's end, where WebKit's own answer would run.
gboolean reachedWebKit(WebKitWebView*, gpointer count) {
    ++*static_cast<int*>(count);
    return TRUE;
}

gboolean reachedWebKitPrint(WebKitWebView*, WebKitPrintOperation*, gpointer count) {
    ++*static_cast<int*>(count);
    return TRUE;
}

}  // namespace

TEST(CefDesktopGlue, FullscreenAndPrintingNeverReachWebKitsOwnAnswer) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    GtkWidget* window = gtk_offscreen_window_new();
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    int reached = 0;
    {
        DesktopGlue glue(view);
        g_signal_connect(view, "enter-fullscreen", G_CALLBACK(reachedWebKit), &reached);
        g_signal_connect(view, "leave-fullscreen", G_CALLBACK(reachedWebKit), &reached);
        g_signal_connect(view, "print", G_CALLBACK(reachedWebKitPrint), &reached);
        for (int round = 0; round < 2; ++round) {
            for (const char* signal : {"enter-fullscreen", "leave-fullscreen"}) {
                gboolean handled = FALSE;
                g_signal_emit_by_name(view, signal, &handled);
                EXPECT_TRUE(handled) << signal;
            }
            WebKitPrintOperation* print = webkit_print_operation_new(view);
            gboolean handled = FALSE;
            g_signal_emit_by_name(view, "print", print, &handled);
            EXPECT_TRUE(handled);
            g_object_unref(print);
        }
    }
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(loggedLines("the page's fullscreen stays within its view"), 1);
    EXPECT_EQ(loggedLines("the page's printing refused"), 1);
    gtk_widget_destroy(window);
}
