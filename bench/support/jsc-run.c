/* Runs one script file in a bare JavaScriptCore context (the engine of the
 * desktop program's web view) and prints what the script passes to print().
 * The script also gets now(), a monotonic clock, and cpu(), the processor
 * time of the calling thread, both in milliseconds. */
#include <jsc/jsc.h>
#include <stdio.h>
#include <time.h>

static double now_ms(void) { return (double)g_get_monotonic_time() / 1000.0; }

static double cpu_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void print_text(const char* text) {
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    gchar* source = NULL;
    gsize length = 0;
    GError* error = NULL;
    if (!g_file_get_contents(argv[1], &source, &length, &error)) {
        fprintf(stderr, "%s\n", error->message);
        return 2;
    }
    JSCContext* context = jsc_context_new();
    JSCValue* now = jsc_value_new_function(context, "now", G_CALLBACK(now_ms), NULL, NULL, G_TYPE_DOUBLE, 0);
    jsc_context_set_value(context, "now", now);
    JSCValue* cpu = jsc_value_new_function(context, "cpu", G_CALLBACK(cpu_ms), NULL, NULL, G_TYPE_DOUBLE, 0);
    jsc_context_set_value(context, "cpu", cpu);
    JSCValue* print =
        jsc_value_new_function(context, "print", G_CALLBACK(print_text), NULL, NULL, G_TYPE_NONE, 1, G_TYPE_STRING);
    jsc_context_set_value(context, "print", print);
    JSCValue* result = jsc_context_evaluate_with_source_uri(context, source, (gssize)length, argv[1], 1);
    JSCException* exception = jsc_context_get_exception(context);
    int status = 0;
    if (exception) {
        gchar* report = jsc_exception_report(exception);
        fprintf(stderr, "%s\n", report);
        g_free(report);
        status = 1;
    }
    g_object_unref(result);
    g_object_unref(print);
    g_object_unref(cpu);
    g_object_unref(now);
    g_object_unref(context);
    g_free(source);
    return status;
}
