// Waits on the X server for a top-level window called NAME to be mapped and
// prints the wall clock of that moment in ms. Blocks on events: no polling.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

// Watches the X root window for top-level windows being mapped and compares each one's WM_NAME
// with the argument. The time is taken before the name is fetched, so the extra round trip to the
// server does not count in the printed figure. The property value has no terminator, so lengths
// must agree before the bytes are compared: "App" does not match "App2".
static int named(xcb_connection_t *c, xcb_window_t w, const char *name)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), NULL);
    int ok = 0;
    if (r) {
        int len = xcb_get_property_value_length(r);
        ok = len == (int)strlen(name) && memcmp(xcb_get_property_value(r), name, len) == 0;
        free(r);
    }
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: map_wait NAME\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "map_wait: no display\n");
        return 1;
    }
    xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, s->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    // The server answers in order, so this reply proves the event mask is in force before "ready"
    // is printed.
    xcb_get_input_focus_reply_t *sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL);
    free(sync);
    puts("ready");
    fflush(stdout);
    xcb_generic_event_t *e;
    while ((e = xcb_wait_for_event(c))) {
        // The top bit only marks events sent by another client.
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            xcb_window_t w = ((xcb_map_notify_event_t *)e)->window;
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            if (named(c, w, argv[1])) {
                printf("%lld\n", (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
                return 0;
            }
        }
        free(e);
    }
    return 1;
}
